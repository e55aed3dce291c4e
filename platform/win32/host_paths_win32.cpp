#include <windows.h>

#include <algorithm>

#include "platform/host_paths.h"
#include "platform/win32/utf16.h"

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

bool SameHostDirectory(std::string_view a, std::string_view b) {
  const auto comparable = [](std::string_view path) {
    std::wstring wide = Utf16Of(path);
    std::replace(wide.begin(), wide.end(), L'\\', L'/');
    while (wide.size() > 1 && wide.back() == L'/') wide.pop_back();
    return wide;
  };
  const std::wstring first = comparable(a);
  const std::wstring second = comparable(b);
  return CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                              static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace rollshear
