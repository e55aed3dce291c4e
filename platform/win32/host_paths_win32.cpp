#include <algorithm>

#include "platform/host_paths.h"

namespace rollshear {

// Windows takes "/" and "\" alike; the program splits paths at "/" (file
// names, the backup's folders), so the prefix holds "/" only. A share's
// "\\server\share\" becomes "//server/share/", which Windows reads the same.
std::string HostPathPrefix(std::string_view dataDirectory) {
  std::string path(dataDirectory);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.size() == 2 && path[1] == ':') path += "./";
  return path;
}

}  // namespace rollshear
