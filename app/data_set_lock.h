// The lock of a data set, which every program that changes the set takes
// before it reads a byte, and which every host that reaches the data
// directory honours: the platform's own lock on the directory (a flock on
// POSIX, which a second run of this host meets at once), and the lock file
// rollshear.lock in the directory, made anew only where its name is free
// and naming its holder: the host, the kind of system, the process and
// when the lock was taken. A run of another host, or of a program of the
// other system on the same share (a Linux and a Windows program), meets
// the file. A lock file is taken for one left behind, and removed, only
// where its holder is provably gone: a process of this host and system
// that no longer runs. Any other the user removes with the command the
// refusal names, once sure that no run works on the set there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_environment.h"

namespace rollshear {

// The lock file's name in the data directory. It is no data file: no run,
// backup or restore takes it for one.
inline constexpr std::string_view kLockFileName = "rollshear.lock";

// Who took a lock, as its lock file says.
struct LockOwner {
  ProcessIdentity process;
  std::string taken;  // UTC time stamp
  bool operator==(const LockOwner&) const = default;
};

// The lock file's text: a first line that says what it is, then one line
// per field, as a person can read it.
std::string LockFileText(const LockOwner& owner);
// Nothing when the bytes are no such text (a file cut short, or another's).
std::optional<LockOwner> ParseLockFile(std::span<const std::uint8_t> bytes);

// The data set's lock, held until it is destroyed: the lock file goes
// first, then the platform's lock, so that no program of this host takes
// the lock and finds the file still there.
struct DataSetLock {
  std::unique_ptr<DirectoryLock> platform;
  std::unique_ptr<LockFile> file;
};

// What a look finds of the lock of the data set in a directory.
struct LockLook {
  enum class State {
    kFree,        // no lock file, and the platform's lock is free
    kHeld,        // a program of this host holds it
    kElsewhere,   // the lock file names a program of another host or system, which this one cannot look into
    kUnreadable,  // the lock file does not say who made it
    kLeftBehind,  // the lock file names a process of this host that is gone
  };
  State state = State::kFree;
  std::optional<LockOwner> owner;  // as the lock file says, where it does
  std::vector<std::uint8_t> bytes;  // the lock file's bytes as read
};

// Looks at the lock of the data set in |directory| (absolute, ending in
// "/"); takes nothing and writes nothing.
LockLook LookAtLock(FileSystem& fs, HostEnvironment& environment, const std::string& directory);

// Who holds a lock, in the words of a report: "rollshear on host pc2 (a
// Windows system), process 4242, since 2026-01-01T00:00:00Z".
std::string HolderWords(const LockLook& look);

// Takes the lock of the data set in |directory| for one run, restore or
// completion, removing a lock file left behind first. A RunError when it
// cannot be taken: kDataSetBusy when another holds it (naming who, and
// the command that removes a lock this host cannot judge), kAccessDenied
// when the directory cannot be written (naming it and why).
DataSetLock LockDataSet(FileSystem& fs, HostEnvironment& environment, const std::string& directory);

// What the unlock of a data set did, or why it did nothing, in lines.
struct UnlockOutcome {
  bool removed = false;
  std::vector<std::string> lines;
};

// Removes the lock file of the data set in |directory|, which the user
// says no program works on: one of another host or system, one that does
// not say who made it, or one left behind. One whose holder runs on this
// host, or that a program has open, stays.
UnlockOutcome RemoveLock(FileSystem& fs, HostEnvironment& environment, const std::string& directory);

}  // namespace rollshear
