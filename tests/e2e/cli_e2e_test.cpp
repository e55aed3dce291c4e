// The command lines of both built programs: rollshear's --help and
// --version (answered before anything touches the terminal) and its usage
// errors, rollshear-tool's --version and every way of asking for help, and
// a standard output that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/program_command.h"
#include "tests/support/program_runner.h"
#include "tests/support/terminal_program.h"
#include "programs/version.h"

namespace rollshear::testing {
namespace {

// Both paths come from macros that the build must define as strings. The tests run these programs
// as child processes, through Start, RunOnFullDisk or the support runners, and judge them by exit
// status, stdout and stderr. Many expected texts are compared whole, so a change of wording in a
// program's messages has to be made here too.
const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;
const std::string kVersionText(kVersion);

// What both programs return for a usage error. The tool also returns it for a directory that does
// not exist and for a standard output that cannot be written, where rollshear returns 107.
constexpr int kUsage = 2;
// Each name must have its own line in the tool's help and its own help text. The list is not all
// the tool accepts: backups, levels and rebuild are run further down without being in it.
const std::vector<std::string> kToolCommands = {"check", "preview", "restore", "complete", "dump", "sample"};

// The escape byte starts terminal control sequences, so finding one in captured output is taken as
// the sign that a screen was drawn.
bool HasEscape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

// |program| with |arguments| and no input, in |workingDirectory|.
ProgramRun Start(const std::string& program, std::vector<std::string> arguments,
               const std::string& workingDirectory = "") {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.workingDirectory = workingDirectory;
  return RunProgram(program, options);
}

// A shell word for |text|.
std::string Quoted(const std::string& text) {
  // Between single quotes the shell takes every character as it stands except the quote itself, so
  // each quote closes the string, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'. An empty text gives '', which still reaches the program as an empty argument
  // instead of vanishing.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// |program| with |arguments|, its standard output on /dev/full.
ProgramRun RunOnFullDisk(const std::string& program, const std::vector<std::string>& arguments) {
  // With exec the program takes the shell's place, so the status that comes back is the program's
  // own. ProgramCommand may give more than one word, and each is quoted by itself to stay a
  // separate argument.
  std::string command = "exec";
  for (const std::string& word : ProgramCommand(program)) command.append(" ").append(Quoted(word));
  for (const std::string& word : arguments) command.append(" ").append(Quoted(word));
  // The redirection is added outside the quoted words, so the shell acts on it. Opening /dev/full
  // works but writing to it fails as on a full disk, and since only stdout is redirected the error
  // message can still be read from stderr.
  return Start("/bin/sh", {"-c", command + " >/dev/full"});
}

// ---------------------------------------------------------------------------
// rollshear
// ---------------------------------------------------------------------------

TEST(RollShearArguments, HelpAndVersionAnswerOnStdoutWithNoScreenAndNoInput) {
  // The whole text has to match, so 1.2.3 passes and 1.2.3-rc does not. The expected version lines
  // below are built from this text, so the test ends here if its form is wrong.
  ASSERT_TRUE(std::regex_match(kVersionText, std::regex(R"(\d+\.\d+\.\d+)"))) << kVersionText;
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> pieces;  // each in stdout
    std::string whole;               // all of stdout, when not empty
  };
  const std::vector<Case> cases = {
      {{"--help"},
       {"usage: rollshear\n", "rollshear --help | --version", "PAF", "NAME2.DAT", "--version", "man rollshear",
        "rollshear-tool --help"},
       ""},
      {{"--version"}, {}, "rollshear " + kVersionText + "\n"},
      {{"-h"}, {"usage: rollshear\n", "-h, --help"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // A new directory for each case, used as the working directory, so that anything found in it
    // afterwards was written by this run.
    ScratchDirectory work;
    const ProgramRun run = Start(kProgram, c.arguments, work.path());
    EXPECT_FALSE(run.timedOut) << "it waited for input";
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(HasEscape(run.output)) << "a screen was drawn:\n" << run.output;
    if (!c.whole.empty()) {
      EXPECT_EQ(run.output, c.whole);
    }
    for (const std::string& piece : c.pieces) EXPECT_TRUE(Contains(run.output, piece)) << piece << " in\n" << run.output;
    // For the help cases, where whole is empty, this ties the usage line to the very start of
    // stdout; the search for pieces would accept it anywhere.
    EXPECT_TRUE(run.output.starts_with(c.whole.empty() ? "usage: rollshear\n" : c.whole)) << run.output;
    EXPECT_TRUE(DirectoryEntries(work.path()).empty()) << "files were written";
  }
}

// One line each, with the option meant where one is near, and where the
// options are told.
TEST(RollShearArguments, AnyOtherArgumentIsAUsageErrorBeforeAnyScreen) {
  // The leading quote closes the one opened in each row, so "x" followed by this text reads as the
  // quoted argument and then the explanation.
  const std::string operand = "\": the program asks for the folder of the data files on its screen.";
  // The rows also fix which complaint wins. An operand is reported whether it stands before or
  // after --help, so neither order prints the help. Of two options the first is kept and the
  // second is named as the extra one. After "--" even --help is an operand. Near names are found
  // across letter case, swapped letters and an added =value.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-x"}, "rollshear: unknown option \"-x\"."},
      {{"--hlep"}, "rollshear: unknown option \"--hlep\": did you mean '--help'?"},
      {{"-V"}, "rollshear: unknown option \"-V\": did you mean '--version'?"},
      {{"--HELP"}, "rollshear: unknown option \"--HELP\": did you mean '--help'?"},
      {{"--help=yes"}, "rollshear: unknown option \"--help=yes\": did you mean '--help'?"},
      {{"C:\\PAF\\"}, "rollshear: unexpected argument \"C:\\PAF\\" + operand},
      {{""}, "rollshear: unexpected argument \"" + operand},
      {{"x", "--help"}, "rollshear: unexpected argument \"x" + operand},
      {{"--help", "x"}, "rollshear: unexpected argument \"x" + operand},
      {{"--", "--help"}, "rollshear: unexpected argument \"--help" + operand},
      {{"--", "-"}, "rollshear: unexpected argument \"-" + operand},
      {{"--version", "--help"}, "rollshear: unexpected argument \"--help\" after --version."},
      {{"-h", "-x"}, "rollshear: unexpected argument \"-x\" after -h."},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ScratchDirectory work;
    const ProgramRun run = Start(kProgram, arguments, work.path());
    EXPECT_FALSE(run.timedOut) << "it waited for input";
    EXPECT_EQ(run.exitStatus, kUsage) << run.errors;
    EXPECT_EQ(run.output, "") << "a screen or the help went to stdout";
    // The whole of stderr is compared, so a second line or a missing hint fails as well.
    EXPECT_EQ(run.errors, message + " Try 'rollshear --help'.\n");
    EXPECT_TRUE(DirectoryEntries(work.path()).empty()) << "files were written";
  }
}

// The other side of the tests above: without arguments, or with the "--"
// that ends the options alone, the screens start, escape sequences and
// all, and with no input the run stops at the first key (run-time error
// 106).
TEST(RollShearArguments, WithoutArgumentsTheScreensStart) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = Start(kProgram, arguments);
    EXPECT_FALSE(run.timedOut);
    // The exit status is the number of the run-time error in the message.
    EXPECT_EQ(run.exitStatus, 106) << run.errors;
    EXPECT_TRUE(HasEscape(run.output)) << run.output;
    EXPECT_TRUE(Contains(run.output, "ROLL SHEAR")) << run.output;
    EXPECT_EQ(run.errors, "Runtime error 106: keyboard read failed, end of input; nothing was changed\n");
  }
}

// A screen that cannot be written stops the program before the run, with
// nothing changed: as the screen, not as the keyboard, whatever it waits for.
TEST(RollShearArguments, AScreenThatCannotBeWrittenStopsBeforeTheRun) {
  // There is no input here either, so a program that overlooked the failed write would go on to
  // the keyboard and end with 106 instead of 107.
  const ProgramRun run = RunOnFullDisk(kProgram, {});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 107) << run.errors;
  EXPECT_EQ(run.errors, "Runtime error 107: screen write failed; nothing was changed\n");
}

TEST(RollShearArguments, OnATerminalHelpAndVersionLeaveTheTerminalAsItWas) {
  // The list holds character pointers; copying each into a std::string makes the == below compare
  // text and not addresses.
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    ScratchDirectory home;
    // Home and state directory both lie in the scratch directory, which keeps the run away from
    // those of whoever runs the tests.
    TerminalProgram program(kProgram, {.arguments = {option}, .home = home.path(), .stateHome = home / "state"});
    const TerminalRun run = program.RunToEnd();
    EXPECT_FALSE(run.timedOut) << "it waited for a key:\n" << run.terminal;
    EXPECT_EQ(run.exitStatus, 0) << run.terminal;
    // Only the text before the line end is looked for, because a terminal usually turns a newline
    // into a carriage return and a newline.
    EXPECT_TRUE(Contains(run.terminal, option == "--help" ? "usage: rollshear" : "rollshear " + kVersionText))
        << run.terminal;
    EXPECT_FALSE(HasEscape(run.terminal)) << "the screen was touched:\n" << run.terminal;
    EXPECT_TRUE(run.settingsKept) << "the terminal's settings changed";
  }
}

TEST(RollShearArguments, AStandardOutputThatCannotBeWrittenIsAnError) {
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const ProgramRun run = RunOnFullDisk(kProgram, {option});
    EXPECT_FALSE(run.timedOut);
    // The same status as for a screen that cannot be written, but the message is that of a plain
    // command and not a run-time error.
    EXPECT_EQ(run.exitStatus, 107) << run.errors;
    EXPECT_EQ(run.errors, "rollshear: standard output could not be written\n");
  }
}

// ---------------------------------------------------------------------------
// rollshear-tool
// ---------------------------------------------------------------------------

TEST(ToolArguments, VersionAndTheToolsHelpAnswerOnStdout) {
  const ProgramRun version = Start(kTool, {"--version"});
  EXPECT_EQ(version.exitStatus, 0) << version.errors;
  EXPECT_EQ(version.errors, "");
  EXPECT_EQ(version.output, "rollshear-tool " + kVersionText + "\n");

  // This output is also the reference for the loop at the end, where the other ways of asking must
  // give the same text.
  const ProgramRun help = Start(kTool, {"--help"});
  EXPECT_EQ(help.exitStatus, 0) << help.errors;
  EXPECT_EQ(help.errors, "");
  for (const std::string piece : {"companion of rollshear", "PAF", "rollshear-tool --help | --version",
                                 "rollshear-tool help COMMAND", "man rollshear-tool"}) {
    EXPECT_TRUE(Contains(help.output, piece)) << piece << " in\n" << help.output;
  }
  for (const std::string& command : kToolCommands) {
    // The line break and two spaces before the name, and the space after it, make this match an
    // entry in the list of commands, not the same word in running text.
    EXPECT_TRUE(Contains(help.output, "\n  " + command + " ")) << command << " in\n" << help.output;
  }
  // Asking twice, as in help --help, is no error: the repeated request gives the same help.
  for (const std::vector<std::string>& same : std::vector<std::vector<std::string>>{
           {"-h"}, {"help"}, {"help", "--help"}, {"help", "-h"}, {"--help", "-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(same));
    const ProgramRun run = Start(kTool, same);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, help.output);
  }
}

TEST(ToolArguments, EveryWayOfAskingForACommandsHelpGivesItAndDoesNothingElse) {
  ScratchDirectory work;
  const std::string fresh = work / "fresh";  // sample and restore would write here
  for (const std::string& command : kToolCommands) {
    SCOPED_TRACE(command);
    // The ways below are compared with this output, so a failure here ends the test before they
    // are tried.
    const ProgramRun reference = Start(kTool, {command, "--help"});
    ASSERT_EQ(reference.exitStatus, 0) << reference.errors;
    EXPECT_TRUE(reference.output.starts_with("usage: rollshear-tool " + command + " ")) << reference.output;
    EXPECT_TRUE(reference.output.ends_with("\nThe manual: man rollshear-tool.\n")) << reference.output;
    // After a command's name, -h or --help wins over operands and even over an unknown option, on
    // either side of it. A leading "--" ends only the tool's own options, so the -h after the
    // command still belongs to the command.
    const std::vector<std::vector<std::string>> ways = {
        {"help", command},       {"--help", command},         {"-h", command},
        {command, "-h"},         {command, fresh, "-h"},      {command, "-h", fresh},
        {command, fresh, "--help"}, {command, "--bogus", "-h"}, {"--", command, "-h"},
    };
    for (const std::vector<std::string>& way : ways) {
      SCOPED_TRACE(::testing::PrintToString(way));
      const ProgramRun run = Start(kTool, way, work.path());
      EXPECT_EQ(run.exitStatus, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(run.output, reference.output);
      // The directory is shared by all commands and ways, so a file left by one run makes the
      // later checks fail too; the first failure is the one to look at.
      EXPECT_TRUE(DirectoryEntries(work.path()).empty()) << "the command ran";
    }
  }
}

// One line each, with the name meant where one is near, and where the
// names are told.
TEST(ToolArguments, WrongWaysOfAskingAreUsageErrors) {
  // Unlike rollshear, the tool reports an unknown word with a dash, such as -v, as an unknown
  // command. A wrong command name is reported before its arguments are looked at, as restor x
  // shows. After "--" the nearest name for --help is the command help, since options no longer
  // count there.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--version", "x"}, "rollshear-tool: unexpected argument \"x\" after --version."},
      {{"--version", "--help"}, "rollshear-tool: unexpected argument \"--help\" after --version."},
      {{"help", "frobnicate"}, "rollshear-tool: unknown command \"frobnicate\"."},
      {{"help", "check", "x"}, "rollshear-tool: unexpected argument \"x\" after check."},
      {{"restor", "x"}, "rollshear-tool: unknown command \"restor\": did you mean 'restore'?"},
      {{"help", "rebiuld"}, "rollshear-tool: unknown command \"rebiuld\": did you mean 'rebuild'?"},
      {{"-v"}, "rollshear-tool: unknown command \"-v\": did you mean '--version'?"},
      {{"version"}, "rollshear-tool: unknown command \"version\": did you mean '--version'?"},
      {{"-help"}, "rollshear-tool: unknown command \"-help\": did you mean '--help'?"},
      // After "--" the word is a command's name, never the tool's option.
      {{"--", "--help"}, "rollshear-tool: unknown command \"--help\": did you mean 'help'?"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = Start(kTool, arguments);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, kUsage) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, message + " Try 'rollshear-tool --help'.\n");
  }
}

// Every command gives its results on stdout and what it could not do, a
// refusal or an error, on stderr, where a pipe or a file that takes the
// results does not hide it: each command here cannot do what it is asked.
TEST(ToolArguments, WhatACommandCannotDoGoesToStderrAndItsResultsToStdout) {
  // The rows below share this state directory and run in order. Those for restore and backups
  // expect no backup in it, so a row that makes one would have to come after them.
  ScratchDirectory work, state;
  const std::string set = work / "set";
  const std::string unfinished = work / "unfinished";
  for (const std::string& directory : {set, unfinished}) {
    ASSERT_EQ(Start(kTool, {"sample", directory, "--individuals", "20", "--names", "30"}).exitStatus, 0);
  }
  // The leftover temporary file makes this set look like one whose run was cut short; the preview,
  // levels and rebuild rows are refused because of it, while the other set stays whole.
  WriteFileBytes(unfinished + "/name2.tmp", Bytes(21, ' '));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errors;  // the start of stderr
    std::string output;  // all of stdout
  };
  const std::string preview = "Preview of a run on " + unfinished + "/ (nothing was written)\nChoices: ";
  // An output that does not end in a line break is only the start of one line whose rest is not
  // fixed here, as for dump. That row also needs 99 to lie beyond the last marriage of the small
  // sample. The first row is the contrast: a command that succeeds and leaves stderr empty.
  const std::vector<Case> cases = {
      {{"check", set}, 0, "", ""},
      {{"check", work / "missing"}, kUsage, "rollshear-tool check: no such directory: ", ""},
      {{"restore", set}, 1, "There is no backup of " + set + "/.\n", ""},
      {{"restore", set, "--list"}, 1, "There is no backup of " + set + "/.\n", ""},
      {{"backups"}, 1, "There are no backups in " + state.path() + "/rollshear/backups/.\n", ""},
      {{"backups", set}, 1, "There is no backup of " + set + "/.\n", ""},
      {{"complete", set}, 1, "", ""},
      {{"sample", set}, 1, set + " holds a data set already", ""},
      {{"dump", set, "marriages", "--from", "99"}, 1, "There is no record 99: the last record of MARR2.DAT is ",
       "MARR2.DAT (" + set + "/marr2.dat): "},
      {{"preview", unfinished}, 1, "The run would stop: NAME2.TMP is there", preview + "no place edits\n"},
      {{"levels", unfinished}, 1, "The places cannot be read as a run would read them: NAME2.TMP is there",
       "Levels of the places in " + unfinished + "/ (nothing was written)\n"},
      {{"rebuild", unfinished}, ExitStatus(ErrorCode::kUnfinishedRun), ReportHeading(ErrorCode::kUnfinishedRun),
       unfinished + "/: not rebuilt, status " + std::to_string(ExitStatus(ErrorCode::kUnfinishedRun)) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ProgramRun run = RunWithStateHome(kTool, c.arguments, state.path());
    EXPECT_EQ(run.exitStatus, c.status) << run.errors;
    // The successful row is judged here alone; its errors and output fields are not used.
    if (c.status == 0) {
      EXPECT_EQ(run.errors, "");
      EXPECT_TRUE(Contains(run.output, ": clean, no problems found\n")) << run.output;
      continue;
    }
    // Every text starts with an empty one, so for the complete row, which gives no expected
    // message, this is the check that something was reported.
    EXPECT_FALSE(run.errors.empty());
    EXPECT_TRUE(run.errors.starts_with(c.errors)) << run.errors;
    if (c.output.empty() || c.output.ends_with("\n")) {
      EXPECT_EQ(run.output, c.output);
    } else {
      EXPECT_TRUE(run.output.starts_with(c.output)) << run.output;
      // Exactly one line break means that the heading was printed and no record followed it.
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << "the heading alone: " << run.output;
    }
  }
}

TEST(ToolArguments, AStandardOutputThatCannotBeWrittenIsAnError) {
  ScratchDirectory data;
  // Enough names to make the dump overflow the output buffer, so its write fails while records are
  // still being printed. Output that fits in the buffer can fail as late as the final flush, and
  // both moments have to end in the same error.
  const ProgramRun made = Start(kTool, {"sample", data.path(), "--names", "400"});
  ASSERT_EQ(made.exitStatus, 0) << made.errors;
  // The dump is larger than the output's buffer, the others fit in it.
  const std::vector<std::vector<std::string>> cases = {
      {"--version"}, {"--help"}, {"check", "--help"}, {"dump", data.path(), "names"}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = RunOnFullDisk(kTool, arguments);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, kUsage) << run.errors;
    EXPECT_EQ(run.errors, "rollshear-tool: standard output could not be written\n");
  }
}

}  // namespace
}  // namespace rollshear::testing
