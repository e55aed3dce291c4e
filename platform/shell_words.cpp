/*
 * Quotes text as one shell word in a single pass over its bytes; PathWord picks the host's form
 * and, on Windows, first turns the slashes and trims the end.
 */
#include "platform/shell_words.h"

#include <algorithm>

namespace rollshear {

std::string PosixShellWord(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string WindowsShellWord(std::string_view word) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      // The run's backslashes are already copied, so as many again are added, plus one for the
      // quote: two before a quote become five.
      quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, '\\');
  return quoted + "\"";
}

#ifdef _WIN32

std::string ShownPath(std::string_view path) {
  std::string shown(path);
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

std::string PathWord(std::string_view directory) {
  std::string shown = ShownPath(directory);
  const bool root = shown == "\\" || (shown.size() == 3 && shown[1] == ':');
  if (!root && shown.size() > 1 && shown.back() == '\\') shown.pop_back();
  return WindowsShellWord(shown);
}

#else

std::string ShownPath(std::string_view path) { return std::string(path); }

std::string PathWord(std::string_view directory) { return PosixShellWord(directory); }

#endif

}  // namespace rollshear
