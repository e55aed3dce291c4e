#include "tests/support/vt_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstdio>

namespace rollshear::testing {
namespace {

constexpr std::string_view kClear = "\x1b[2J";

// The upper half of code page 437 (0x80 to 0xFF) as Unicode code points.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string HexByte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

bool IsPrintable(std::uint8_t byte) { return byte >= 0x20 && byte != 0x7F; }

}  // namespace

VtScreen::VtScreen() { Clear(); }

void VtScreen::Clear() {
  for (Line& line : grid_) line.fill(' ');
}

void VtScreen::NextRow() {
  column_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  std::rotate(grid_.begin(), grid_.begin() + 1, grid_.end());
  grid_.back().fill(' ');
}

void VtScreen::Put(char c) {
  if (column_ > kColumns) NextRow();
  grid_[row_ - 1][column_ - 1] = c;
  ++column_;
}

std::size_t VtScreen::FeedEscape(std::string_view bytes, std::size_t pos) {
  // pos is at ESC. Only CSI sequences of digits and ";" are written.
  std::size_t end = pos + 1;
  if (end >= bytes.size() || bytes[end] != '[') {
    problems_.push_back("lone ESC at byte " + std::to_string(pos));
    return 1;
  }
  ++end;
  while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
  if (end >= bytes.size()) {
    problems_.push_back("unfinished sequence at byte " + std::to_string(pos));
    return bytes.size() - pos;
  }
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
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VtScreen::TextAt(int column, int row, std::size_t length) const {
  const Line& line = grid_.at(static_cast<std::size_t>(row - 1));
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
      AppendUtf8(out, kCp437High[byte - 0x80]);
    } else if (IsPrintable(byte)) {
      out += c;
    } else {
      out += HexByte(byte);
    }
  }
  return out;
}

}  // namespace rollshear::testing
