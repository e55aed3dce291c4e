/*
 * Applies decoded keys to a UTF-8 line and its cursor, and works out which part of the line a
 * given width shows. Control bytes branch off to their own handler, while other bytes are gathered
 * until they make a whole character, which is then inserted at the cursor. Moves and deletions
 * step by character boundaries, so the cursor's byte offset does not land inside a character.
 */
#include "platform/line_editor.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/utf8.h"

namespace rollshear {
namespace {

constexpr std::uint8_t kCtrlA = 0x01;
constexpr std::uint8_t kCtrlD = 0x04;
constexpr std::uint8_t kCtrlE = 0x05;
constexpr std::uint8_t kCtrlH = 0x08;
constexpr std::uint8_t kCtrlU = 0x15;
constexpr std::uint8_t kDel = 0x7F;

// Counts the bytes in [from, to) that start a character: "aé" is three bytes but counts as 2.
int CharacterCount(const std::string& text, std::size_t from, std::size_t to) {
  return static_cast<int>(std::count_if(text.begin() + static_cast<std::ptrdiff_t>(from),
                                        text.begin() + static_cast<std::ptrdiff_t>(to),
                                        [](char byte) { return !IsUtf8Continuation(static_cast<std::uint8_t>(byte)); }));
}

}  // namespace

LineEditor::Outcome LineEditor::Apply(const TerminalKey& key) {
  // Any key but a further byte cuts a character short: its first bytes
  // are dropped.
  if (key.kind != TerminalKey::Kind::kByte) partial_.clear();
  switch (key.kind) {
    case TerminalKey::Kind::kLeft:
      cursor_ = PreviousBoundary(cursor_);
      break;
    case TerminalKey::Kind::kRight:
      cursor_ = NextBoundary(cursor_);
      break;
    case TerminalKey::Kind::kHome:
      cursor_ = 0;
      break;
    case TerminalKey::Kind::kEnd:
      cursor_ = line_.size();
      break;
    case TerminalKey::Kind::kDelete:
      DeleteAtCursor();
      break;
    case TerminalKey::Kind::kByte:
      if (key.byte < 0x20 || key.byte == kDel) return ApplyControl(key.byte);
      Type(key.byte);
      break;
  }
  return Outcome::kEditing;
}

LineEditor::Outcome LineEditor::ApplyControl(std::uint8_t byte) {
  // A control byte is itself a byte key, so Apply has not cleared the unfinished character.
  partial_.clear();
  switch (byte) {
    // "\r" when the terminal does not turn Enter into "\n".
    case '\n':
    case '\r':
      return Outcome::kEntered;
    case kDel:
    case kCtrlH:
      DeleteBeforeCursor();
      break;
    case kCtrlU:
      line_.erase(0, cursor_);
      cursor_ = 0;
      break;
    case kCtrlA:
      cursor_ = 0;
      break;
    case kCtrlE:
      cursor_ = line_.size();
      break;
    case kCtrlD:
      if (line_.empty()) return Outcome::kEndOfInput;
      DeleteAtCursor();
      break;
    default:
      break;
  }
  return Outcome::kEditing;
}

void LineEditor::Type(std::uint8_t byte) {
  // A continuation byte with no first byte before it leads no character
  // and is dropped below.
  if (IsUtf8Continuation(byte)) {
    partial_.push_back(static_cast<char>(byte));
  } else {
    partial_.assign(1, static_cast<char>(byte));
  }
  // For "é", 0xC3 calls for two bytes and waits in partial_; 0xA9 completes it and the pair is
  // inserted.
  const std::size_t length = Utf8Length(static_cast<std::uint8_t>(partial_[0]));
  if (length == 0) {
    partial_.clear();
  } else if (partial_.size() == length) {
    Insert(partial_);
    partial_.clear();
  }
}

void LineEditor::Insert(const std::string& character) {
  // The limit is in bytes and refuses the character whole, so the line never ends in half of one.
  if (line_.size() + character.size() > kMaxLineLength) return;
  line_.insert(cursor_, character);
  cursor_ += character.size();
}

std::size_t LineEditor::PreviousBoundary(std::size_t position) const {
  // Position 0 is returned unchanged, so Backspace at the start erases nothing.
  while (position > 0) {
    --position;
    if (!IsUtf8Continuation(static_cast<std::uint8_t>(line_[position]))) break;
  }
  return position;
}

std::size_t LineEditor::NextBoundary(std::size_t position) const {
  // At the end there is nothing to step over, so Delete there erases zero bytes.
  if (position == line_.size()) return position;
  ++position;
  while (position < line_.size() && IsUtf8Continuation(static_cast<std::uint8_t>(line_[position]))) ++position;
  return position;
}

void LineEditor::DeleteBeforeCursor() {
  const std::size_t start = PreviousBoundary(cursor_);
  line_.erase(start, cursor_ - start);
  cursor_ = start;
}

void LineEditor::DeleteAtCursor() { line_.erase(cursor_, NextBoundary(cursor_) - cursor_); }

LineEditor::View LineEditor::Visible(int width) const {
  // The cursor stays within the columns: at most width - 1 characters
  // before it are shown.
  const int beforeCursor = CharacterCount(line_, 0, cursor_);
  // With 12 characters before the cursor and a width of 10, 12 - 9 = 3 are hidden and the cursor
  // stands in column 9.
  const int hidden = std::max(0, beforeCursor - (width - 1));
  std::size_t start = 0;
  for (int skipped = 0; skipped < hidden; ++skipped) start = NextBoundary(start);
  std::size_t end = start;
  int shown = 0;
  for (; shown < width && end < line_.size(); ++shown) end = NextBoundary(end);
  return View{line_.substr(start, end - start), shown, beforeCursor - hidden};
}

}  // namespace rollshear
