/*
 * Turns a data directory typed in DOS form into a path prefix for this host, and compares two
 * directories as text alone, without asking the file system.
 */
#include "platform/host_paths.h"

namespace rollshear {

std::string HostPathPrefix(std::string_view dataDirectory) {
  if (!IsDosFormDirectory(dataDirectory)) return std::string(dataDirectory);
  std::string_view rest = dataDirectory;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  std::string path(rest);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool SameHostDirectory(std::string_view a, std::string_view b) {
  const auto comparable = [](std::string_view path) {
    std::string directory(path);
    // An empty path becomes "/" too, so it equals the root.
    if (!directory.ends_with('/')) directory += '/';
    return directory;
  };
  return comparable(a) == comparable(b);
}

}  // namespace rollshear
