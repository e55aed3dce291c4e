// What the run takes from the machine besides its files: where the user's
// directories are, the time, and which process it is. Kept apart from the
// file services, so that the files of a test can live in memory while the
// clock is a fake of its own, and the other way round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rollshear {

// A process as a lock file names it: the host it runs on, the kind of
// system, its number there, and what tells it from another process that
// had the number before or has it after (in the system's own terms: on
// Linux the boot, the process namespace and the moment it started; on
// Windows the moment it started).
struct ProcessIdentity {
  std::string host;
  std::string system;  // "posix" or "windows"
  std::int64_t number = 0;
  std::string start;   // empty where the system tells nothing of it
  bool operator==(const ProcessIdentity&) const = default;
};

class HostEnvironment {
 public:
  virtual ~HostEnvironment() = default;

  // The user's home directory, without a trailing "/"; empty when none is
  // known.
  virtual std::string HomeDirectory() = 0;
  // Where per-user state is kept, without a trailing "/"; empty when it is
  // not known.
  virtual std::string StateDirectory() = 0;
  // The current time in UTC, as "2026-12-22T12:30:05Z".
  virtual std::string UtcTimestamp() = 0;
  // This process.
  virtual ProcessIdentity ThisProcess() = 0;
  // Whether |process|, one of this host and system, still runs: false only
  // when it provably does not (no process has its number, the one that has
  // it started at another moment, or the system has started again since);
  // nothing when that cannot be told.
  virtual std::optional<bool> ProcessRunning(const ProcessIdentity& process) = 0;
};

// This process's environment variables and the system clock. The POSIX
// build implements it in platform/posix, the Windows build in platform/win32.
class SystemEnvironment : public HostEnvironment {
 public:
  // $HOME, else the user's entry in the password database; Windows:
  // %USERPROFILE%.
  std::string HomeDirectory() override;
  // $XDG_STATE_HOME when it is an absolute path, as the XDG base directory
  // rules ask, else ~/.local/state. Windows: %LOCALAPPDATA%, else the
  // AppData/Local of %USERPROFILE%.
  std::string StateDirectory() override;
  std::string UtcTimestamp() override;
  // The host's name as the network knows it (Windows: its DNS host name).
  ProcessIdentity ThisProcess() override;
  // POSIX without /proc: a number no process has is gone, and a process
  // that has it may be another.
  std::optional<bool> ProcessRunning(const ProcessIdentity& process) override;
};

// How the messages name the environment variables of SystemEnvironment's
// directories, as the user sets them in their shell.
#ifdef _WIN32
inline constexpr std::string_view kHomeVariable = "%USERPROFILE%";
inline constexpr std::string_view kStateVariable = "%LOCALAPPDATA%";
#else
inline constexpr std::string_view kHomeVariable = "HOME";
inline constexpr std::string_view kStateVariable = "XDG_STATE_HOME";
#endif

// The moment as UtcTimestamp gives it ("2026-12-22T12:30:05Z"); empty for a
// moment beyond what the C library can express.
std::string FormatUtcTimestamp(std::int64_t secondsSinceEpoch);

}  // namespace rollshear
