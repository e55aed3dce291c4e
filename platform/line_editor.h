// The line a user types at a terminal or a Windows console, edited as in a
// shell: the keys come from the console (decoded from the terminal's escape
// sequences, or from the Windows console's key events), the console echoes
// what View shows. Text is UTF-8; the cursor moves by whole characters, and
// each character takes one column.
#pragma once

#include <cstdint>
#include <string>

namespace rollshear {

// A key as the console hands it over: a byte typed (Enter, Ctrl keys and
// Backspace among them; a character beyond ASCII as its UTF-8 bytes, one
// key each), or an editing key. All other keys are dropped whole.
struct TerminalKey {
  enum class Kind { kByte, kLeft, kRight, kHome, kEnd, kDelete };
  Kind kind = Kind::kByte;
  std::uint8_t byte = 0;
};

class LineEditor {
 public:
  enum class Outcome { kEditing, kEntered, kEndOfInput };

  // Left, Right, Home (or Ctrl-A), End (Ctrl-E), Delete, Backspace (DEL or
  // Ctrl-H) and Ctrl-U (the line before the cursor) edit; Enter ends the
  // line; Ctrl-D ends the input on an empty line, as the terminal's own
  // line discipline made it, and deletes elsewhere. Other control bytes are
  // dropped, and so is a character that would take the line beyond
  // kMaxLineLength bytes.
  Outcome Apply(const TerminalKey& key);

  const std::string& line() const { return line_; }

  // What |width| columns show of the line: the characters from the first
  // shown one, how many columns they take, and the cursor's column among
  // them (from 0). The line scrolls sideways so that the cursor always has
  // a column.
  struct View {
    std::string text;
    int columns;
    int cursorColumn;
  };
  View Visible(int width) const;

 private:
  Outcome ApplyControl(std::uint8_t byte);
  void Type(std::uint8_t byte);
  void Insert(const std::string& character);
  std::size_t PreviousBoundary(std::size_t position) const;
  std::size_t NextBoundary(std::size_t position) const;
  void DeleteBeforeCursor();
  void DeleteAtCursor();

  std::string line_;
  // A byte offset into line_, always at the start of a character.
  std::size_t cursor_ = 0;
  // The first bytes of a character whose further bytes are still to come.
  std::string partial_;
};

}  // namespace rollshear
