/*
 * Serves lines and keys from one script through a shared read position, so each call goes on where
 * the last one stopped.
 */
#include "tests/support/scripted_console.h"

namespace rollshear::testing {

std::optional<std::string> ScriptedConsole::ReadLine() {
  if (position_ >= input_.size()) return std::nullopt;
  std::size_t end = input_.find('\n', position_);
  std::string line = input_.substr(position_, end == std::string::npos ? std::string::npos : end - position_);
  position_ = end == std::string::npos ? input_.size() : end + 1;
  // The "\r" goes before the cut, so it takes no place in kMaxLineLength.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  return line;
}

std::optional<char> ScriptedConsole::ReadKey() {
  if (position_ >= input_.size()) return std::nullopt;
  return input_[position_++];
}

}  // namespace rollshear::testing
