/*
 * Looks up the user's home and state directories and formats times as UTC text. The environment is
 * read anew on each call, and an empty string means no answer was found. The state directory falls
 * back on the home directory, so it is empty when neither source gives a path.
 */
#include "platform/host_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace rollshear {
namespace {

// "/home/ann//" becomes "/home/ann", while slashes alone become empty, which StateDirectory takes
// as no home.
std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string SystemEnvironment::HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return WithoutTrailingSlashes(home);
  // The reentrant form: the backup thread may ask at the same time.
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into buffer, so its text must be copied before buffer is destroyed on return.
  return WithoutTrailingSlashes(found->pw_dir);
}

std::string SystemEnvironment::StateDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') return WithoutTrailingSlashes(state);
  const std::string home = HomeDirectory();
  if (home.empty()) return {};
  return home + "/.local/state";
}

std::string SystemEnvironment::UtcTimestamp() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return FormatUtcTimestamp(now.tv_sec);
}

std::string FormatUtcTimestamp(std::int64_t secondsSinceEpoch) {
  const auto moment = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm parts {};
  if (gmtime_r(&moment, &parts) == nullptr) return {};
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

}  // namespace rollshear
