#include "app/startup_screens.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "paf/name_text.h"
#include "platform/host_paths.h"
#include "platform/text_wrap.h"

namespace rollshear {
namespace {

// Column comes before row, the order WriteLineAt takes them in.
struct ScreenLine {
  int column;
  int row;
  const char* text;
};

constexpr std::array<ScreenLine, 4> kTitleScreen = {{
    {36, 5, "ROLL SHEAR"},
    {31, 6, "Version 2.1, 5 Dec 1994"},
    {20, 10, "Removes unused names from PAF NAME2.DAT file"},
    {28, 14, "Press <ENTER> to continue"},
}};
constexpr const ScreenLine& kTitlePrompt = kTitleScreen.back();

constexpr ScreenLine kNotFound = {22, 12, "Data Files not found in "};

// Written from (27, 5) on, one line after the other.
constexpr std::array<const char*, 7> kWarningLines = {
    "*****  WARNING  *****",
    "",
    "ROLL SHEAR may give unpredictable results on data that fails the FRCHK.",
    "",
    "ROLL SHEAR makes pointer modifications to the INDIV2.DAT and MARR2.dat",
    "files.  The NAME2.DAT file is completely restructured.  Be sure you ",
    "have a good current backup of your PAF data files before proceding.",
};

constexpr const char* kWarningPrompt = "Press <^P>rocede to continue or <Q>uit to terminate";
constexpr const char* kDirectoryPrompt = "Enter drive:\\path\\  of PAF data files ";

void ShowTitleScreen(Console& console) {
  for (const ScreenLine& line : kTitleScreen) console.WriteLineAt(line.column, line.row, line.text);
  // A whole line is read and dropped, so text typed before Enter cannot answer the warning's key
  // prompt.
  ReadLineGuarded(console);
}

char ShowWarningScreen(Console& console) {
  console.ClearScreen();
  console.MoveCursor(27, 5);
  for (const char* line : kWarningLines) {
    console.Write(line);
    console.LineBreak();
  }
  // Placed by position, not by where the text ended: the seven warning lines fill rows 5 to 11.
  WriteAt(console, 14, 14, kWarningPrompt);
  char key;
  do {
    // Folding the case lets "q" quit too; other keys are swallowed without redrawing the screen.
    key = UpperCaseChar(ReadKeyGuarded(console));
  } while (key != 'Q' && key != kProceedKey);
  return key;
}

std::string AskDataDirectory(Console& console) {
  std::string line;
  // Only a line of no characters asks again; a line of spaces is taken as a directory.
  while (line.empty()) {
    console.ClearScreen();
    WriteAt(console, 10, 5, kDirectoryPrompt);
    line = ReadLineGuarded(console);
  }
  return line;
}

std::string SizeWords(ScreenSize size) {
  return std::to_string(size.columns) + " columns by " + std::to_string(size.rows) + " rows";
}

}  // namespace

// The title screen is drawn over it without a clear: the text runs on over
// the rows below it, and must end before the title's prompt, so a directory
// too long for that (a line holds 255 bytes) is shown without its middle.
void ShowDataFilesNotFound(Console& console, const std::string& dataDirectory) {
  constexpr int kRowsUpToThePrompt = kTitlePrompt.row - kNotFound.row;
  constexpr std::size_t kRoom = kProgramScreen.columns * kRowsUpToThePrompt - (kNotFound.column - 1) -
                                std::string_view(kNotFound.text).size();
  console.ClearScreen();
  console.WriteLineAt(kNotFound.column, kNotFound.row,
                      std::string(kNotFound.text) + FittedInTheMiddle(dataDirectory, kRoom));
}

bool AcceptScreenSize(Console& console) {
  const std::optional<ScreenSize> size = console.Size();
  if (!size || (size->columns >= kProgramScreen.columns && size->rows >= kProgramScreen.rows)) return true;
  // Plain lines from the top, broken at blanks within the window: a
  // position beyond a small window is not there, and a word the terminal
  // breaks is hard to read. The last column stays free: a line that fills
  // its row makes some consoles break the row again at the line feed.
  console.ClearScreen();
  const auto width = static_cast<std::size_t>(std::max(size->columns - 1, 1));
  for (const std::string& sentence :
       {"This window is " + SizeWords(*size) + "; ROLL SHEAR's screens take " + SizeWords(kProgramScreen) + ".",
        std::string("Make the window larger (or its font smaller), then press a key to go on; Q quits.")}) {
    for (const std::string& line : WrappedLines(sentence, width)) {
      console.Write(line);
      console.LineBreak();
    }
  }
  return UpperCaseChar(ReadKeyGuarded(console)) != 'Q';
}

// The order matters, since each rule works on the result of the one before: "C:PAF" becomes
// "C:PAF\" and then "C:\PAF\". The cut after each rule keeps the text within kMaxLineLength, even
// if that drops the "\" just added.
void NormaliseDataDirectory(std::string& dataDirectory) {
  auto cut = [&dataDirectory] {
    if (dataDirectory.size() > kMaxLineLength) dataDirectory.resize(kMaxLineLength);
  };
  if (dataDirectory.size() == 1) dataDirectory += ':';
  cut();
  // More than two characters are required here and below, so "C:" stays as it is, empty text is
  // left alone, and back() and index 2 exist when read.
  if (dataDirectory.size() > 2 && dataDirectory.back() != '\\') dataDirectory += '\\';
  cut();
  if (dataDirectory.size() > 2 && dataDirectory[2] != '\\') dataDirectory.insert(2, 1, '\\');
  cut();
}

std::string TakeDataDirectory(const std::string& typed, const std::string& home) {
  if (!IsDosFormDirectory(typed)) return NormaliseHostDirectory(typed, home);
  std::string directory = typed;
  NormaliseDataDirectory(directory);
  return directory;
}

void ShowStartupScreens(Console& console, const std::string& home, std::string& dataDirectory, char& choiceKey) {
  ShowTitleScreen(console);
  choiceKey = ShowWarningScreen(console);
  // After "Q" |dataDirectory| keeps the value the caller gave it.
  if (choiceKey == 'Q') return;
  dataDirectory = TakeDataDirectory(AskDataDirectory(console), home);
}

}  // namespace rollshear
