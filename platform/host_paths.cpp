/*
 * Tells DOS-form text from a host path by its characters alone, and completes a host path so that
 * a file name can be appended directly.
 */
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

}  // namespace rollshear
