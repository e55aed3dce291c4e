#include "platform/host_paths.h"

namespace rollshear {

bool IsDosFormDirectory(std::string_view typed) {
  return typed.size() == 1 || (typed.size() >= 2 && typed[1] == ':') ||
         typed.find('\\') != std::string_view::npos;
}

std::string NormaliseHostDirectory(std::string_view typed, std::string_view home) {
  std::string path;
  if (typed.starts_with("~/")) {
    path = std::string(home) + "/" + std::string(typed.substr(2));
  } else {
    path = std::string(typed);
  }
  if (!path.ends_with('/')) path += '/';
  return path;
}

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

}  // namespace rollshear
