// The text console of an 80-column screen. Output is ANSI/VT100 on every
// kind of stdout: ESC[2J ESC[H clears, ESC[row;colH moves the cursor, and a
// line break is "\n". Scripts and tests rely on exactly these sequences.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rollshear {

// The most characters a line read from the keyboard keeps.
inline constexpr std::size_t kMaxLineLength = 255;

// A screen's size in character cells.
struct ScreenSize {
  int columns;
  int rows;
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// The screen the program draws: every screen fits in it.
inline constexpr ScreenSize kProgramScreen{80, 25};

class Console {
 public:
  virtual ~Console() = default;

  // Writes fail with RunError (console write failed).
  virtual void ClearScreen() = 0;
  // Screen positions are (column, row), from (1, 1) at the top left.
  virtual void MoveCursor(int column, int row) = 0;
  virtual void Write(std::string_view text) = 0;
  virtual void LineBreak() = 0;
  // MoveCursor, Write and LineBreak in one call, which a console may make
  // cheaper: the walk's progress writes a line for every record.
  virtual void WriteLineAt(int column, int row, std::string_view text) {
    MoveCursor(column, row);
    Write(text);
    LineBreak();
  }
  // WriteLineAt for each of |texts| in turn, all at one place: the walk by
  // blocks tells the numbers of a block's records at once.
  virtual void WriteLinesAt(int column, int row, std::span<const std::string_view> texts) {
    for (std::string_view text : texts) WriteLineAt(column, row, text);
  }

  // One line, echoed, without its line ending and cut to kMaxLineLength;
  // nullopt at end of input.
  virtual std::optional<std::string> ReadLine() = 0;
  // One key, not echoed. Function and cursor keys never arrive: the console
  // drops their sequences whole. nullopt at end of input.
  virtual std::optional<char> ReadKey() = 0;

  // Hands what was written to the screen.
  virtual void Flush() = 0;

  // From now on a request to end the program from the user's terminal
  // (Ctrl-C, a closed window) ends a read instead, as the end of input, for
  // the program to tell what it must before it ends with the request
  // (platform/signal_hold.h). Nothing where the console is no terminal.
  virtual void CatchRequestsToEnd() {}

  // The size of the terminal or console window a user types at and reads
  // the screen in; nullopt when input or output is no terminal (keys from a
  // script, a screen into a file) or the size cannot be told.
  virtual std::optional<ScreenSize> Size() const { return std::nullopt; }
};

// Writes |text| preceded by blanks up to |width| columns; a longer text is
// written whole.
void WriteRightAligned(Console& console, std::string_view text, int width);
void WriteRightAligned(Console& console, long long number, int width);
void WriteAt(Console& console, int column, int row, std::string_view text);

// The guarded reads: end of input is a run-time error.
std::string ReadLineGuarded(Console& console);
char ReadKeyGuarded(Console& console);

}  // namespace rollshear
