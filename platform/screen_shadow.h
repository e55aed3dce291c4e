// What the program has drawn on its 80x25 terminal screen, cell by cell, so
// that the console can draw it again when the terminal lost it: the window
// was resized, or the program was stopped and the shell wrote over it.
// It follows the console's four kinds of output as a VT100 shows them:
// a clear homes the cursor, positions are clamped to the screen, text that
// reaches the right margin wraps before its next character, and a line
// break on the bottom row scrolls the screen up.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace rollshear {

class ScreenShadow {
 public:
  static constexpr int kColumns = kProgramScreen.columns;
  static constexpr int kRows = kProgramScreen.rows;

  // A cleared screen: the program clears it before it draws anything.
  ScreenShadow() { Clear(); }

  void Clear();
  void MoveCursor(int column, int row);
  // Control bytes other than "\n" and "\r" draw nothing, as on a terminal.
  void Write(std::string_view text);
  void LineBreak();

  // The bytes that draw the screen anew on a terminal of |terminal| size:
  // what does not fit there is left out, the cursor put back where it was.
  std::string Repaint(ScreenSize terminal) const;

  // The screen shown was lost (a console's window changed its size): the
  // next changes are the whole screen, drawn on a window cleared first.
  void MarkLost();

  // What changed since the last call: whether the screen was cleared, and
  // which rows (row 1 first) may differ from what they were.
  struct Changes {
    bool cleared = false;
    std::bitset<kRows> rows;
  };
  Changes TakeChanges();

  // Row |row| (from 1) as shown, blanks at its end left out.
  std::string RowText(int row) const;
  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }

 private:
  // The UTF-8 bytes of the character in a cell; a blank cell holds " ".
  using Cell = std::string;
  using Row = std::array<Cell, kColumns>;

  // Row |row| cut to |columns|, blanks at its end left out.
  std::string ShownRow(int row, int columns) const;
  void PutCharacter(char lead);
  void NextRow();

  std::array<Row, kRows> cells_;
  int column_ = 1;
  int row_ = 1;
  // Text reached the right margin: the next character goes on the next row.
  bool wrapPending_ = false;
  Changes changes_;
};

}  // namespace rollshear
