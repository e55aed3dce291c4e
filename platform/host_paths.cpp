/*
 * Tells a drive-style directory text from a host path, and completes a host path with the home
 * directory and a closing separator. The separator constants are picked at build time, so the same
 * functions follow Windows or POSIX rules.
 */
#include "platform/host_paths.h"

namespace rollshear {
namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
constexpr char kHostSeparator = '\\';
#else
constexpr std::string_view kSeparators = "/";
constexpr char kHostSeparator = '/';
#endif

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

}  // namespace

bool IsDosFormDirectory(std::string_view typed) {
  // The size tests keep typed[1] in range, and an empty text is no drive form.
  const bool driveForm = typed.size() == 1 || (typed.size() >= 2 && typed[1] == ':');
  return driveForm || (!IsSeparator('\\') && typed.find('\\') != std::string_view::npos);
}

std::string NormaliseHostDirectory(std::string_view typed, std::string_view home) {
  std::string path;
  if (typed.size() >= 2 && typed[0] == '~' && IsSeparator(typed[1])) {
    path = std::string(home) + "/" + std::string(typed.substr(2));
  } else {
    path = std::string(typed);
  }
  if (path.empty() || !IsSeparator(path.back())) {
    const std::size_t used = path.find_last_of(kSeparators);
    path += used == std::string::npos ? kHostSeparator : path[used];
  }
  return path;
}

}  // namespace rollshear
