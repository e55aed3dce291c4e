/*
 * Adds padding, positioned output and reads that throw at end of input, using only the virtual
 * calls of Console.
 */
#include "platform/console.h"

#include "platform/run_error.h"

namespace rollshear {

// The test must come before the subtraction, which is unsigned and would wrap for a longer text.
// "42" in width 5 gets three blanks.
void WriteRightAligned(Console& console, std::string_view text, int width) {
  if (static_cast<int>(text.size()) < width) console.Write(std::string(width - text.size(), ' '));
  console.Write(text);
}

// A minus sign takes one of the columns.
void WriteRightAligned(Console& console, long long number, int width) {
  WriteRightAligned(console, std::to_string(number), width);
}

void WriteAt(Console& console, int column, int row, std::string_view text) {
  console.MoveCursor(column, row);
  console.Write(text);
}

// An empty line is valid input and comes back as an empty string.
std::string ReadLineGuarded(Console& console) {
  std::optional<std::string> line = console.ReadLine();
  if (!line) throw RunError(ErrorCode::kConsoleReadFailed, "keyboard read failed, end of input");
  return *line;
}

char ReadKeyGuarded(Console& console) {
  std::optional<char> key = console.ReadKey();
  if (!key) throw RunError(ErrorCode::kConsoleReadFailed, "keyboard read failed, end of input");
  return *key;
}

}  // namespace rollshear
