/*
 * Replays console output onto a grid of characters. Feed sends printable bytes to Put, "\n" to
 * NextRow and ESC to FeedEscape; all three work on one cursor, which counts from 1 while the grid
 * counts from 0. What the model cannot interpret is noted with its place or text and replay goes
 * on, so one bad byte does not hide the rest of the screen.
 */
#include "tests/support/vt_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstdio>

#include "survey/text_display.h"

namespace rollshear::testing {
namespace {

constexpr std::string_view kClear = "\x1b[2J";

std::string HexByte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

bool IsPrintable(std::uint8_t byte) { return byte >= 0x20 && byte != 0x7F; }

}  // namespace

VtScreen::VtScreen() { Clear(); }

// Leaves the cursor where it is. The constructor needs this call because grid_ has no initial
// value of its own.
void VtScreen::Clear() {
  for (Line& line : grid_) line.fill(' ');
}

void VtScreen::NextRow() {
  column_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // On the last row the cursor stays and the text moves up: the rotation brings the old top row to
  // the bottom, where it is blanked.
  std::rotate(grid_.begin(), grid_.begin() + 1, grid_.end());
  grid_.back().fill(' ');
}

void VtScreen::Put(char c) {
  // The wrap waits for the next byte. After 80 bytes column_ is 81 on the same row, so a "\n" then
  // moves down one row, not two.
  if (column_ > kColumns) NextRow();
  grid_[row_ - 1][column_ - 1] = c;
  ++column_;
}

std::size_t VtScreen::FeedEscape(std::string_view bytes, std::size_t pos) {
  // pos is at ESC. Only CSI sequences of digits and ";" are written.
  std::size_t end = pos + 1;
  if (end >= bytes.size() || bytes[end] != '[') {
    problems_.push_back("lone ESC at byte " + std::to_string(pos));
    // Uses up the ESC alone; Feed then treats the byte after it as ordinary output.
    return 1;
  }
  ++end;
  while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
  if (end >= bytes.size()) {
    problems_.push_back("unfinished sequence at byte " + std::to_string(pos));
    // Nothing is carried over to the next Feed, so a sequence has to arrive whole in one call.
    return bytes.size() - pos;
  }
  // For "\x1b[5;10H" at pos 0, end is 6, the parameters are "5;10" and used is 7.
  const std::string_view parameters = bytes.substr(pos + 2, end - pos - 2);
  const char final = bytes[end];
  const std::size_t used = end - pos + 1;
  if (final == 'J' && parameters == "2") {
    Clear();
  } else if (final == 'H' && parameters.empty()) {
    column_ = 1;
    row_ = 1;
  } else if (final == 'H' && parameters.find(';') != std::string_view::npos) {
    const std::size_t semicolon = parameters.find(';');
    const int row = std::atoi(std::string(parameters.substr(0, semicolon)).c_str());
    const int column = std::atoi(std::string(parameters.substr(semicolon + 1)).c_str());
    // A missing number reads as 0, so ESC[;5H lands on row 1 and is noted as a problem.
    row_ = std::clamp(row, 1, kRows);
    column_ = std::clamp(column, 1, kColumns);
    if (row != row_ || column != column_) {
      problems_.push_back("move off the screen: " + std::string(bytes.substr(pos + 1, used - 1)));
    }
  } else {
    problems_.push_back("unknown sequence ESC" + std::string(bytes.substr(pos + 1, used - 1)));
  }
  return used;
}

void VtScreen::Feed(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[pos]);
    if (byte == 0x1B) {
      pos += FeedEscape(bytes, pos);
      continue;
    }
    if (byte == '\n') {
      NextRow();
    } else if (IsPrintable(byte)) {
      Put(bytes[pos]);
    } else {
      problems_.push_back("control byte " + HexByte(byte) + " at byte " + std::to_string(pos));
    }
    ++pos;
  }
}

std::string VtScreen::Row(int row) const {
  const Line& line = grid_.at(static_cast<std::size_t>(row - 1));
  std::string text(line.begin(), line.end());
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VtScreen::TextAt(int column, int row, std::size_t length) const {
  const Line& line = grid_.at(static_cast<std::size_t>(row - 1));
  // Column 81 gives start 80, the end of the row, and so an empty string.
  const auto start = static_cast<std::size_t>(std::clamp(column, 1, kColumns + 1) - 1);
  return std::string(line.begin() + static_cast<std::ptrdiff_t>(start),
                     line.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(kColumns, start + length)));
}

std::string VtScreen::Dump() const {
  std::string out;
  for (int row = 1; row <= kRows; ++row) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d|", row);
    out += number + Cp437ToUtf8(Row(row)) + "\n";
  }
  out += "cursor at (" + std::to_string(column_) + ", " + std::to_string(row_) + ")\n";
  return out;
}

std::string_view OutputBeforeClear(std::string_view output, int n) {
  std::size_t pos = 0;
  for (int seen = 0; seen < n; ++seen) {
    // Starting one byte past the last match keeps the same clear from being counted twice.
    const std::size_t found = output.find(kClear, seen == 0 ? 0 : pos + 1);
    if (found == std::string_view::npos) return output;
    pos = found;
  }
  return output.substr(0, pos);
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x80) {
      out += Cp437CharToUtf8(byte);
    } else if (IsPrintable(byte)) {
      out += c;
    } else {
      out += HexByte(byte);
    }
  }
  return out;
}

}  // namespace rollshear::testing
