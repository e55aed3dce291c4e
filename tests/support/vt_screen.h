// A model of the 80x25 text screen that the program's output paints, for
// tests that look at a screen the way the user would. It understands exactly
// the sequences the console writes: ESC[2J (clear), ESC[H (home),
// ESC[row;colH (move), "\n" (to column 1 of the next row, scrolling past the
// last row) and printable bytes. Anything else is noted in problems(), so a
// test can also tell that the program wrote nothing it should not.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace rollshear::testing {

class VtScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  VtScreen();

  void Feed(std::string_view bytes);

  // Row 1 to 25 as bytes, trailing blanks trimmed.
  std::string Row(int row) const;
  // |length| bytes from (column, row) on, cut at the end of the row.
  std::string TextAt(int column, int row, std::size_t length) const;
  // The cursor; column 81 means the row is full and the next byte wraps.
  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }

  // Every row, numbered, for failure messages (CP437 shown as UTF-8).
  std::string Dump() const;
  // Sequences and bytes the model does not know, in the order met.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  using Line = std::array<char, kColumns>;

  // Handles the sequence after ESC at |bytes|[pos]; returns the bytes used.
  std::size_t FeedEscape(std::string_view bytes, std::size_t pos);
  void Clear();
  void Put(char c);
  void NextRow();

  std::array<Line, kRows> grid_;
  int column_ = 1;
  int row_ = 1;
  std::vector<std::string> problems_;
};

// The output written before the |n|-th clear of the screen (1-based), or all
// of it when there are fewer clears: replaying it shows the screen that the
// clear is about to wipe.
std::string_view OutputBeforeClear(std::string_view output, int n);

// Code page 437 bytes as UTF-8, for messages; control bytes become "\xNN".
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace rollshear::testing
