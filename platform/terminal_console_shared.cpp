// The half of the console that is the same on every host: the program's
// four ANSI sequences, the output buffer, the shadow of the screen, the
// byte rules of a line and the editing of a line on a terminal. Flush, the
// bytes and keys read and the terminal's settings are the host's own.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#include "platform/run_error.h"
#include "platform/terminal_console.h"

namespace rollshear {
namespace {

// ESC [ row ; column H, built in place: the walk moves the cursor for every
// record. Each number has room for every int.
class CursorSequence {
 public:
  CursorSequence(int column, int row) {
    char* end = std::to_chars(bytes_.data() + 2, bytes_.data() + 2 + kNumberRoom, row).ptr;
    *end = ';';
    char* const columnStart = end + 1;
    end = std::to_chars(columnStart, columnStart + kNumberRoom, column).ptr;
    *end = 'H';
    length_ = static_cast<std::size_t>(end + 1 - bytes_.data());
  }
  std::string_view view() const { return {bytes_.data(), length_}; }

 private:
  static constexpr std::ptrdiff_t kNumberRoom = 12;
  std::array<char, 2 + 2 * (kNumberRoom + 1)> bytes_{'\x1b', '['};
  std::size_t length_;
};

}  // namespace

TerminalConsole::~TerminalConsole() {
  try {
    Flush();
  } catch (const RunError&) {
    // The screen is gone; nothing is left to tell it.
  }
  RestoreTerminal();
}

// The shadow learns of each piece of output before it is buffered: a flush
// that draws the shadow anew stands for all that is buffered.
void TerminalConsole::Append(std::string_view bytes) {
  output_.append(bytes);
  if (output_.size() > kFlushThreshold) Flush();
}

void TerminalConsole::ClearScreen() {
  if (shadow_) shadow_->Clear();
  Append("\x1b[2J\x1b[H");
}

void TerminalConsole::MoveCursor(int column, int row) {
  if (shadow_) shadow_->MoveCursor(column, row);
  Append(CursorSequence(column, row).view());
}

void TerminalConsole::Write(std::string_view text) {
  if (shadow_) shadow_->Write(text);
  Append(text);
}

void TerminalConsole::LineBreak() {
  if (shadow_) shadow_->LineBreak();
  Append("\n");
  FlushScreenWhenDue();
}

void TerminalConsole::WriteLineAt(int column, int row, std::string_view text) {
  WriteLinesAt(column, row, std::span<const std::string_view>(&text, 1));
}

void TerminalConsole::WriteLinesAt(int column, int row, std::span<const std::string_view> texts) {
  if (shadow_) {
    for (std::string_view text : texts) {
      shadow_->MoveCursor(column, row);
      shadow_->Write(text);
      shadow_->LineBreak();
    }
  }
  AppendLinesAt(CursorSequence(column, row).view(), texts);
  FlushScreenWhenDue();
}

void TerminalConsole::AppendLinesAt(std::string_view cursor, std::span<const std::string_view> texts) {
  std::size_t bytes = 0;
  for (std::string_view text : texts) bytes += cursor.size() + text.size() + 1;
  const std::size_t at = output_.size();
  output_.resize(at + bytes);
  char* end = output_.data() + at;
  for (std::string_view text : texts) {
    end = std::copy(cursor.begin(), cursor.end(), end);
    end = std::copy(text.begin(), text.end(), end);
    *end++ = '\n';
  }
  if (output_.size() > kFlushThreshold) Flush();
}

void TerminalConsole::FlushScreenWhenDue() {
  if (!outputIsScreen_) return;
  const auto sinceFlush = std::chrono::steady_clock::now() - lastFlush_;
  if (sinceFlush >= std::chrono::milliseconds(kScreenFlushIntervalMs)) Flush();
}

std::optional<std::string> TerminalConsole::ReadLineOfBytes() {
  Flush();
  std::string line;
  bool anyByte = false;
  bool endedByNewline = false;
  while (std::optional<std::uint8_t> byte = NextByte()) {
    anyByte = true;
    if (*byte == '\n') {
      endedByNewline = true;
      break;
    }
    // One byte beyond the limit is kept, so that a "\r" there can still be
    // told from a long line's character; the cut below drops it either way.
    if (line.size() <= kMaxLineLength) line.push_back(static_cast<char>(*byte));
  }
  if (!anyByte) return std::nullopt;
  if (endedByNewline && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  return line;
}

std::optional<char> TerminalConsole::ReadTerminalKey() {
  for (;;) {
    std::optional<TerminalKey> key = NextTerminalKey();
    if (!key) return std::nullopt;
    if (key->kind == TerminalKey::Kind::kByte) return static_cast<char>(key->byte);
  }
}

std::optional<std::string> TerminalConsole::EditTerminalLine() {
  // The line is echoed where the screen's cursor stands.
  const int column = shadow_->cursorColumn();
  const int row = shadow_->cursorRow();
  LineEditor editor;
  int shownLength = 0;
  Flush();
  for (;;) {
    std::optional<TerminalKey> key = NextTerminalKey();
    if (!key) return std::nullopt;
    switch (editor.Apply(*key)) {
      case LineEditor::Outcome::kEndOfInput:
        return std::nullopt;
      case LineEditor::Outcome::kEntered:
        // Enter's echo, as the terminal gave it.
        LineBreak();
        Flush();
        return editor.line();
      case LineEditor::Outcome::kEditing:
        EchoLine(editor, column, row, shownLength);
        Flush();
        break;
    }
  }
}

// Draws the line's visible part from (column, row) to the right margin,
// blanks over what it showed before and no longer does, and puts the
// cursor at its place in the line.
void TerminalConsole::EchoLine(const LineEditor& editor, int column, int row, int& shownLength) {
  const int margin = std::min(ScreenShadow::kColumns, Size().value_or(kProgramScreen).columns);
  const LineEditor::View view = editor.Visible(std::max(1, margin + 1 - column));
  MoveCursor(column, row);
  Write(view.text);
  if (view.columns < shownLength) Write(std::string(static_cast<std::size_t>(shownLength - view.columns), ' '));
  shownLength = view.columns;
  MoveCursor(column + view.cursorColumn, row);
}

}  // namespace rollshear
