/*
 * Checks the startup dialogue from typed keys to drawn screens, and the rules that turn a typed
 * directory into the one the run uses. The dialogue tests feed a ScriptedConsole its whole input
 * in advance and compare its output, terminal sequences included, so a change of one blank or one
 * cursor move in a screen fails them. Most also check that the script was used up, which catches a
 * prompt that reads too little.
 */
#include "app/startup_screens.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/run_error.h"
#include "tests/support/scripted_console.h"

namespace rollshear {
namespace {

using testing::ScriptedConsole;

// The rules run in order and look only at lengths and positions, not at whether a drive is there.
// "PAF" is longer than two characters, so it gets its trailing "\", and as its third character is
// "F" another goes in before it: "PA\F\". "C" becomes "C:" and is then too short for the other two
// rules; "ab\" already has a "\" in both places.
TEST(NormaliseDataDirectoryTest, TheThreeRules) {
  struct Case {
    const char* typed;
    const char* normalised;
  } cases[] = {
      {"C", "C:"},         {"C:", "C:"},           {"C:\\", "C:\\"},   {"C:\\PAF", "C:\\PAF\\"},
      {"C:PAF", "C:\\PAF\\"}, {"PAF", "PA\\F\\"},   {"C:\\PAF\\", "C:\\PAF\\"}, {"ab\\", "ab\\"},
  };
  for (const Case& c : cases) {
    std::string directory = c.typed;
    NormaliseDataDirectory(directory);
    EXPECT_EQ(directory, c.normalised) << "typed " << c.typed;
  }
}

TEST(NormaliseDataDirectoryTest, EveryRuleCutsTo255Characters) {
  std::string directory = "C:\\" + std::string(252, 'x');  // 255 characters, no trailing "\"
  NormaliseDataDirectory(directory);
  // The appended "\" is cut off again at once.
  EXPECT_EQ(directory, "C:\\" + std::string(252, 'x'));
  // 255 characters again, but with no "\" after the drive. The trailing "\" is added and cut off,
  // then the "\" put in at the third place pushes the last "x" past the limit: 253 of them become
  // 252.
  directory = "C:" + std::string(253, 'x');
  NormaliseDataDirectory(directory);
  EXPECT_EQ(directory, "C:\\" + std::string(252, 'x'));
}

// On Windows only a drive form follows the DOS rules: "\" is a separator
// of the host's there, and a missing one is added as the host writes it.
TEST(TakeDataDirectoryTest, DosFormAndHostPaths) {
  // Both columns are given for each input, but a build checks only its own. Off Windows a leading
  // "\" is enough for the DOS form, so "\PAF" becomes "\PAF\" and then "\P\AF\", the third rule
  // splitting the name. "PAF" alone has no such mark and is a host path, unlike in the test of the
  // three rules above.
  struct Case {
    const char* typed;
    const char* posix;
    const char* windows;
  } cases[] = {
      {"C", "C:", "C:"},
      {"C:PAF", "C:\\PAF\\", "C:\\PAF\\"},
      {"\\PAF", "\\P\\AF\\", "\\PAF\\"},
      {"\\\\server\\share\\PAF", "\\\\\\server\\share\\PAF\\", "\\\\server\\share\\PAF\\"},
      {"PAF", "PAF/", "PAF\\"},
      {"/data/paf", "/data/paf/", "/data/paf/"},
      {"~/paf", "/home/ann/paf/", "/home/ann/paf/"},
      {"  ", "  /", "  \\"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(TakeDataDirectory(c.typed, "/home/ann"), c.windows) << "typed " << c.typed;
#else
    EXPECT_EQ(TakeDataDirectory(c.typed, "/home/ann"), c.posix) << "typed " << c.typed;
#endif
  }
}

// The starting values are ones the dialogue does not give in these cases, so a test can tell an
// untouched field from a written one. Tests name only |console| when they make a run, which leaves
// the other two at these defaults.
struct StartupRun {
  std::string directory = "unchanged";
  char choiceKey = ' ';
  ScriptedConsole console;
};

void RunStartup(StartupRun& run) { ShowStartupScreens(run.console, "/home/ann", run.directory, run.choiceKey); }

// A line of blanks is a directory of the host's, with its separator added.
#ifdef _WIN32
constexpr const char* kBlanksTaken = "   \\";
#else
constexpr const char* kBlanksTaken = "   /";
#endif

TEST(ShowStartupScreensTest, OnlyQOrCtrlPLeaveTheWarningScreen) {
  // The first line answers the title screen, whatever it holds. In "\npP xq" the letter P is not
  // Ctrl-P, so four keys are passed over before "q" counts as "Q". When adding a case, keep a
  // digit or a letter from A to F from directly following \x10: the compiler would read it as part
  // of the escape.
  struct Case {
    std::string input;
    char choiceKey;
    std::string directory;
  } cases[] = {
      {"\nQ", 'Q', "unchanged"},
      {"anything typed\nq", 'Q', "unchanged"},
      {"\npP xq", 'Q', "unchanged"},
      {"\n\x10/data\n", kProceedKey, "/data/"},
      {"\n7\x1b\x10\n\n   \n", kProceedKey, kBlanksTaken},
      {"\n\x10\nC:PAF\n", kProceedKey, "C:\\PAF\\"},
  };
  for (const Case& c : cases) {
    StartupRun run{.console = ScriptedConsole(c.input)};
    RunStartup(run);
    EXPECT_EQ(run.choiceKey, c.choiceKey) << "input " << c.input;
    EXPECT_EQ(run.directory, c.directory) << "input " << c.input;
    EXPECT_TRUE(run.console.inputUsed()) << "input " << c.input;
  }
}

TEST(ShowStartupScreensTest, EmptyLinesAskAgainWithAClearedScreen) {
  StartupRun run{.console = ScriptedConsole("\n\x10\n\n/x\n")};
  RunStartup(run);
  // The clear sequence is part of the text searched for, so each match proves a cleared screen as
  // well as a prompt. The position reads row 5, column 10, the reverse of the order WriteAt takes
  // them in.
  const std::string prompt = "\x1b[2J\x1b[H\x1b[5;10HEnter drive:\\path\\  of PAF data files ";
  const std::string& out = run.console.output();
  std::size_t first = out.find(prompt);
  ASSERT_NE(first, std::string::npos);
  std::size_t second = out.find(prompt, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(out.find(prompt, second + 1), std::string::npos) << "three prompts for two empty lines";
}

TEST(ShowStartupScreensTest, ScreensAreDrawnAtTheirPositions) {
  StartupRun run{.console = ScriptedConsole("\nQ")};
  RunStartup(run);
  // Lines of the title end with a line break and the last prompt does not, so the cursor stays
  // behind it. Only the first warning line is positioned; the later ones start where the line
  // break leaves the cursor.
  const std::string expected =
      "\x1b[5;36HROLL SHEAR\n\x1b[6;31HVersion 2.1, 5 Dec 1994\n"
      "\x1b[10;20HRemoves unused names from PAF NAME2.DAT file\n\x1b[14;28HPress <ENTER> to continue\n"
      "\x1b[2J\x1b[H\x1b[5;27H*****  WARNING  *****\n\n"
      "ROLL SHEAR may give unpredictable results on data that fails the FRCHK.\n\n"
      "ROLL SHEAR makes pointer modifications to the INDIV2.DAT and MARR2.dat\n"
      "files.  The NAME2.DAT file is completely restructured.  Be sure you \n"
      "have a good current backup of your PAF data files before proceding.\n"
      "\x1b[14;14HPress <^P>rocede to continue or <Q>uit to terminate";
  EXPECT_EQ(run.console.output(), expected);
}

TEST(ShowStartupScreensTest, EndOfInputAtAKeyPromptIsARunTimeError) {
  // The inputs run out at different points of the dialogue. The warning screen loops until it gets
  // Q or Ctrl-P and the directory prompt until a line is not empty, so without the error "\nxyz"
  // and "\n\x10" could keep them asking for ever.
  for (const char* input : {"", "\n", "\nxyz", "\n\x10"}) {
    StartupRun run{.console = ScriptedConsole(input)};
    try {
      RunStartup(run);
      // Without this a run that throws nothing would pass.
      ADD_FAILURE() << "no error for input " << input;
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::kConsoleReadFailed) << "input " << input;
    }
  }
}

// The note in lines broken at blanks, each shorter than the window.
TEST(AcceptScreenSizeTest, ASmallTerminalIsToldBeforeAnyScreenAndQQuits) {
  // Wrapping is to 78 columns here, one less than the window. The first line takes 77, and " 25"
  // would bring it to 80, so it breaks before the 25.
  const std::string warning =
      "\x1b[2J\x1b[HThis window is 79 columns by 25 rows; ROLL SHEAR's screens take 80 columns by\n"
      "25 rows.\n"
      "Make the window larger (or its font smaller), then press a key to go on; Q\n"
      "quits.\n";
  // One side too small is enough for the warning, and either size at its exact limit is not. In
  // the window of 6 columns the text is cut to 5, so a longer word is split: "window" gives
  // "windo" and "w", and the next word joins the rest as "w is".
  const struct {
    const char* name;
    std::optional<ScreenSize> size;
    std::string keys;
    bool goesOn;
    std::string shown;
  } cases[] = {
      {"no terminal", std::nullopt, "", true, ""},
      {"the program's size", ScreenSize{80, 25}, "", true, ""},
      {"larger", ScreenSize{200, 60}, "", true, ""},
      {"one column short, a key", ScreenSize{79, 25}, "x", true, warning},
      {"one column short, q", ScreenSize{79, 25}, "q", false, warning},
      {"one row short", ScreenSize{80, 24}, "\n", true,
       "\x1b[2J\x1b[HThis window is 80 columns by 24 rows; ROLL SHEAR's screens take 80 columns by\n"
       "25 rows.\n"
       "Make the window larger (or its font smaller), then press a key to go on; Q\n"
       "quits.\n"},
      {"wide but short", ScreenSize{120, 20}, "x", true,
       "\x1b[2J\x1b[HThis window is 120 columns by 20 rows; ROLL SHEAR's screens take 80 columns by 25 rows.\n"
       "Make the window larger (or its font smaller), then press a key to go on; Q quits.\n"},
      {"70 by 20", ScreenSize{70, 20}, "x", true,
       "\x1b[2J\x1b[HThis window is 70 columns by 20 rows; ROLL SHEAR's screens take 80\n"
       "columns by 25 rows.\n"
       "Make the window larger (or its font smaller), then press a key to go\n"
       "on; Q quits.\n"},
      // A line as wide as the window is broken: the last column stays free.
      {"66 by 20", ScreenSize{66, 20}, "x", true,
       "\x1b[2J\x1b[HThis window is 66 columns by 20 rows; ROLL SHEAR's screens take\n"
       "80 columns by 25 rows.\n"
       "Make the window larger (or its font smaller), then press a key to\n"
       "go on; Q quits.\n"},
      {"narrower than a word", ScreenSize{6, 10}, "x", true,
       "\x1b[2J\x1b[HThis\nwindo\nw is\n6\ncolum\nns by\n10\nrows;\nROLL\nSHEAR\n's\nscree\nns\ntake\n80\n"
       "colum\nns by\n25\nrows.\nMake\nthe\nwindo\nw\nlarge\nr (or\nits\nfont\nsmall\ner),\nthen\npress\n"
       "a key\nto go\non; Q\nquits\n.\n"},
  };
  for (const auto& c : cases) {
    ScriptedConsole console(c.keys);
    // Without a size set the console stands for output that is no terminal, which must go on
    // without a word or a key read.
    if (c.size) console.SetSize(*c.size);
    EXPECT_EQ(AcceptScreenSize(console), c.goesOn) << c.name;
    EXPECT_EQ(console.output(), c.shown) << c.name;
    EXPECT_TRUE(console.inputUsed()) << c.name << ": one key, and only where the warning is shown";
  }
}

// The message runs on from row 12 at most to the end of row 13: the title
// screen's prompt, drawn over it at row 14, stays whole.
TEST(DataFilesNotFoundTest, TheMessageEndsBeforeTheTitlesPrompt) {
  const std::string fits = "/" + std::string(114, 'a');  // 24 + 115 columns: rows 12 and 13
  const std::string longest = "/" + std::string(120, 'a') + "/" + std::string(133, 'b');
  // The room is two rows of 80, less the 21 columns before the message and its 24 characters: 115.
  // One character more and 56 are kept at each end around the three dots, 56 + 3 + 56 = 115. The
  // last case shows that characters are counted and not bytes: "/café" is 5 of its 56, though the
  // "é" takes two bytes.
  const struct {
    std::string directory;
    std::string shown;
  } cases[] = {
      {"C:\\NOPE\\", "C:\\NOPE\\"},
      {fits, fits},
      {fits + "b", "/" + std::string(55, 'a') + "..." + std::string(55, 'a') + "b"},
      {longest, "/" + std::string(55, 'a') + "..." + std::string(56, 'b')},
      {"/caf\xC3\xA9" + std::string(200, 'x') + "/\xC3\xA9t\xC3\xA9/", "/caf\xC3\xA9" + std::string(51, 'x') + "..." +
                                                                       std::string(51, 'x') + "/\xC3\xA9t\xC3\xA9/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    ScriptedConsole console;
    ShowDataFilesNotFound(console, c.directory);
    EXPECT_EQ(console.output(), "\x1b[2J\x1b[H\x1b[12;22HData Files not found in " + c.shown + "\n");
  }
}

}  // namespace
}  // namespace rollshear
