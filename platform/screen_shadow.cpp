#include "platform/screen_shadow.h"

#include <algorithm>
#include <utility>

#include "platform/utf8.h"

namespace rollshear {
namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string CursorTo(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

void ScreenShadow::Clear() {
  for (Row& row : cells_) row.fill(" ");
  column_ = 1;
  row_ = 1;
  wrapPending_ = false;
  changes_.cleared = true;
  changes_.rows.set();
}

void ScreenShadow::MarkLost() {
  changes_.cleared = true;
  changes_.rows.set();
}

ScreenShadow::Changes ScreenShadow::TakeChanges() { return std::exchange(changes_, Changes{}); }

void ScreenShadow::MoveCursor(int column, int row) {
  column_ = std::clamp(column, 1, kColumns);
  row_ = std::clamp(row, 1, kRows);
  wrapPending_ = false;
}

void ScreenShadow::Write(std::string_view text) {
  for (char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '\n') {
      LineBreak();
    } else if (byte == '\r') {
      column_ = 1;
      wrapPending_ = false;
    } else if (IsUtf8Continuation(value)) {
      // The rest of the character just written, in the cell left of the cursor.
      const int written = wrapPending_ ? column_ : column_ - 1;
      if (written >= 1) cells_[row_ - 1][written - 1].push_back(byte);
      changes_.rows.set(static_cast<std::size_t>(row_ - 1));
    } else if (!IsControl(value)) {
      PutCharacter(byte);
    }
  }
}

void ScreenShadow::PutCharacter(char lead) {
  if (wrapPending_) {
    column_ = 1;
    NextRow();
    wrapPending_ = false;
  }
  cells_[row_ - 1][column_ - 1] = std::string(1, lead);
  changes_.rows.set(static_cast<std::size_t>(row_ - 1));
  if (column_ == kColumns) {
    wrapPending_ = true;
  } else {
    ++column_;
  }
}

// The terminal turns "\n" into a carriage return and a line feed.
void ScreenShadow::LineBreak() {
  column_ = 1;
  wrapPending_ = false;
  NextRow();
}

void ScreenShadow::NextRow() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // The bottom row: the screen scrolls up and the top row is gone, as on
  // the terminal. (A terminal taller than 25 rows does not scroll there; the
  // program never writes below row 25, so only a line break after its last
  // row could tell the two apart.)
  std::rotate(cells_.begin(), cells_.begin() + 1, cells_.end());
  cells_.back().fill(" ");
  changes_.rows.set();
}

std::string ScreenShadow::ShownRow(int row, int columns) const {
  const Row& cells = cells_[row - 1];
  const int width = std::min(columns, kColumns);
  int end = width;
  while (end > 0 && cells[end - 1] == " ") --end;
  std::string text;
  for (int column = 0; column < end; ++column) text += cells[column];
  return text;
}

std::string ScreenShadow::RowText(int row) const { return ShownRow(row, kColumns); }

std::string ScreenShadow::Repaint(ScreenSize terminal) const {
  std::string bytes = "\x1b[2J";
  const int rows = std::min(terminal.rows, kRows);
  for (int row = 1; row <= rows; ++row) {
    const std::string text = ShownRow(row, terminal.columns);
    if (!text.empty()) bytes += CursorTo(1, row) + text;
  }
  return bytes + CursorTo(std::min(column_, terminal.columns), std::min(row_, terminal.rows));
}

}  // namespace rollshear
