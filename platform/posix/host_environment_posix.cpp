#include "platform/host_environment.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace rollshear {
namespace {

// "/home/ann//" becomes "/home/ann", while slashes alone become empty, which StateDirectory takes
// as no home.
std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// The first line of a file of /proc; empty when it cannot be read.
std::string ProcLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// What a process's line in /proc/PID/stat tells: its state letter and the
// moment it started, in clock ticks since the boot. The name in
// parentheses may hold spaces and parentheses: the fields follow the last
// ")".
struct ProcessStat {
  char state = 0;
  std::string startTicks;
};

std::optional<ProcessStat> StatOf(std::int64_t number) {
  const std::string line = ProcLine("/proc/" + std::to_string(number) + "/stat");
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(end + 1));
  ProcessStat stat;
  std::string field;
  fields >> stat.state;
  // The state is the third field, the start time the twenty-second.
  for (int index = 4; index <= 22 && fields >> field; ++index) {
    if (index == 22) stat.startTicks = field;
  }
  if (stat.startTicks.empty()) return std::nullopt;
  return stat;
}

// Where a process's number means one process: the boot of the system and
// the process namespace. A process of another boot is gone; one of another
// namespace cannot be looked at from this one.
struct ProcessPlace {
  std::string boot;
  std::string pidNamespace;
};

std::optional<ProcessPlace> ThisPlace() {
  ProcessPlace place{ProcLine("/proc/sys/kernel/random/boot_id"), {}};
  char link[64] = {};
  const ssize_t length = readlink("/proc/self/ns/pid", link, sizeof link - 1);
  if (place.boot.empty() || length <= 0) return std::nullopt;
  place.pidNamespace.assign(link, static_cast<std::size_t>(length));
  return place;
}

// A process's start as ThisProcess writes it: "BOOT NAMESPACE TICKS".
struct RecordedStart {
  ProcessPlace place;
  std::string ticks;
};

std::optional<RecordedStart> ParseStart(const std::string& start) {
  std::istringstream words(start);
  RecordedStart recorded;
  if (!(words >> recorded.place.boot >> recorded.place.pidNamespace >> recorded.ticks)) return std::nullopt;
  return recorded;
}

// Whether no process has the number: then it is gone, whatever had it.
bool NoProcessHas(pid_t number) { return kill(number, 0) != 0 && errno == ESRCH; }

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

ProcessIdentity SystemEnvironment::ThisProcess() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  ProcessIdentity process{host, "posix", static_cast<std::int64_t>(getpid()), ""};
  const std::optional<ProcessPlace> place = ThisPlace();
  const std::optional<ProcessStat> stat = StatOf(process.number);
  if (place && stat) process.start = place->boot + " " + place->pidNamespace + " " + stat->startTicks;
  return process;
}

std::optional<bool> SystemEnvironment::ProcessRunning(const ProcessIdentity& process) {
  if (process.number <= 0 || process.number > INT_MAX) return std::nullopt;
  const auto number = static_cast<pid_t>(process.number);
  const std::optional<RecordedStart> recorded = ParseStart(process.start);
  const std::optional<ProcessPlace> place = ThisPlace();
  // Without its start only a number no process has tells.
  if (!recorded || !place) return NoProcessHas(number) ? std::optional<bool>(false) : std::nullopt;
  if (recorded->place.boot != place->boot) return false;
  if (recorded->place.pidNamespace != place->pidNamespace) return std::nullopt;
  const std::optional<ProcessStat> stat = StatOf(process.number);
  if (!stat) return NoProcessHas(number) ? std::optional<bool>(false) : std::nullopt;
  // A zombie has ended; another start is another process.
  if (stat->state == 'Z' || stat->state == 'X') return false;
  return stat->startTicks == recorded->ticks;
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
