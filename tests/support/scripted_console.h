// A console for in-process tests: keys and lines come from a script, and
// everything written is kept as the same ANSI bytes a terminal would get.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/console.h"

namespace rollshear::testing {

class ScriptedConsole : public Console {
 public:
  // |input| is read as from a pipe: a key is one byte, a line ends at "\n".
  explicit ScriptedConsole(std::string input = {}) : input_(std::move(input)) {}

  void ClearScreen() override { output_ += "\x1b[2J\x1b[H"; }
  void MoveCursor(int column, int row) override {
    output_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  }
  void Write(std::string_view text) override { output_ += text; }
  void LineBreak() override { output_ += "\n"; }
  std::optional<std::string> ReadLine() override;
  std::optional<char> ReadKey() override;
  void Flush() override {}
  // Nothing, as for pipes, unless the test gives a terminal's size.
  std::optional<ScreenSize> Size() const override { return size_; }
  void SetSize(ScreenSize size) { size_ = size; }

  const std::string& output() const { return output_; }
  // Whether the whole script was read.
  bool inputUsed() const { return position_ == input_.size(); }

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::string output_;
  std::optional<ScreenSize> size_;
};

}  // namespace rollshear::testing
