// A console that shows nothing and has no input: the screen of a run made
// on in-memory copies of the files.
#pragma once

#include "platform/console.h"

namespace rollshear {

class NullConsole : public Console {
 public:
  void ClearScreen() override {}
  void MoveCursor(int, int) override {}
  void Write(std::string_view) override {}
  void LineBreak() override {}
  std::optional<std::string> ReadLine() override { return std::nullopt; }
  std::optional<char> ReadKey() override { return std::nullopt; }
  void Flush() override {}
};

}  // namespace rollshear
