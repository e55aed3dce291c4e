// Paths as the Windows services hand them back: "/" for every separator.
#pragma once

#include <algorithm>
#include <string>

namespace rollshear {

inline std::string WithForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A trailing separator goes, except the one of a drive's root ("C:/").
inline std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
  return path;
}

}  // namespace rollshear
