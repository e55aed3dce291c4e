/*
 * Takes, inspects and removes the lock of a data directory, which has two parts: the platform's
 * lock on the directory and a text file inside it. Taking the lock gets the directory lock first
 * and then makes the file, clearing a file whose process is gone and trying again. Taking, looking
 * and unlocking judge the file through one shared helper, which parses it and compares its owner
 * with this host. The resulting LockLook carries the verdict, the owner and the bytes read, so
 * that the refusal can name the holder and an erase can be tied to exactly the text that was
 * judged.
 */
#include "app/data_set_lock.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

#include "app/run_stops.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// ParseLockFile compares this line exactly. With another text here, lock files already on disk
// would no longer parse and would count as kUnreadable, which blocks a run until the user unlocks
// the set.
constexpr std::string_view kFirstLine = "rollshear lock";

// The fields of a lock file after its first line, in their order.
constexpr std::array<std::string_view, 5> kFields = {"host", "system", "process", "start", "taken"};

// A view without a copy, so the string must outlive its use.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Host names match without regard to letter case, as the network matches
// them; a host that cannot be named is no known one.
bool SameHost(const std::string& one, const std::string& other) {
  // The sizes must be compared before std::equal, which reads as many characters of the second
  // string as the first one has.
  return !one.empty() && one.size() == other.size() &&
         std::equal(one.begin(), one.end(), other.begin(), [](char a, char b) {
           // The cast is needed because std::tolower is undefined for negative values, which a
           // plain char can hold for non-ASCII bytes.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Adds no separator, so the directory must end in "/": "/d/" gives "/d/rollshear.lock".
std::string LockPath(const std::string& directory) { return directory + std::string(kLockFileName); }

// The lock file alone: for a look, and for the lock once the platform's
// lock is taken.
LockLook LookAtLockFile(FileSystem& fs, HostEnvironment& environment, const std::string& path) {
  LockLook look;
  if (!fs.Exists(path)) return look;
  // A file that cannot be read counts as empty. Empty bytes never parse, so it ends up as kHeld or
  // kUnreadable and never as left behind.
  look.bytes = fs.ReadWholeFile(path).value_or(std::vector<std::uint8_t>());
  look.owner = ParseLockFile(look.bytes);
  // This comes before any use of the owner: a file in use is held, whatever its text says or fails
  // to say.
  if (fs.LockFileInUse(path)) {
    look.state = LockLook::State::kHeld;
    return look;
  }
  if (!look.owner) {
    look.state = LockLook::State::kUnreadable;
    return look;
  }
  // A process number means something only on its own host and system, so both must match before
  // the process is looked up.
  const ProcessIdentity self = environment.ThisProcess();
  if (!SameHost(look.owner->process.host, self.host) || look.owner->process.system != self.system) {
    look.state = LockLook::State::kElsewhere;
    return look;
  }
  // Only a definite false makes the file removable; any other answer keeps the lock as held.
  look.state = environment.ProcessRunning(look.owner->process) == false ? LockLook::State::kLeftBehind
                                                                      : LockLook::State::kHeld;
  return look;
}

const char* SystemWords(const std::string& system) {
  if (system == "windows") return "Windows";
  if (system == "posix") return "Linux or another POSIX system";
  return "an unknown system";
}

// The refusal of a lock another holds, with the command that removes one
// this host cannot judge.
RunError Busy(const std::string& directory, const LockLook& look) {
  if (look.state == LockLook::State::kUnreadable) {
    return RunError(ErrorCode::kDataSetBusy, "another program may be working on " + directory + " now: its lock "
                                             "file, " + std::string(kLockFileName) + ", does not say who took it")
        .WithAdvice("If no run of rollshear, restore or completion works on it (one stopped as it took the lock, "
                    "say), remove the lock with: " + ToolCommand("unlock", directory));
  }
  // The brackets are left out when no owner is known, as when the holder has the directory lock
  // but has not made its file yet.
  RunError busy(ErrorCode::kDataSetBusy, "another run of rollshear, or a restore or completion by rollshear-tool, is "
                                         "working on " + directory + " now" +
                                             (look.owner ? " (" + HolderWords(look) + ")" : ""));
  // A lock held on this host gets no unlock advice, because RemoveLock would leave it in place
  // anyway.
  if (look.state != LockLook::State::kElsewhere) return busy;
  return busy.WithAdvice("This host cannot tell whether that program still runs. If it does not (its machine was "
                         "switched off during the run, say), remove the lock with: " +
                         ToolCommand("unlock", directory));
}

// The refusal of a lock file that cannot be made, with why.
RunError FolderCannotBeWritten(const std::string& directory, int error) {
  // Here error is the errno value from making the lock file. A full disk has a code of its own;
  // the other causes share kAccessDenied and differ in their words.
  const std::string folder = "the folder " + directory + " cannot be written";
  switch (error) {
    case EACCES:
      return RunError(ErrorCode::kAccessDenied, folder + ": your permissions do not allow it");
    case EROFS:
      return RunError(ErrorCode::kAccessDenied, folder + ": it is on a read-only disk or share");
    case EPERM:
      return RunError(ErrorCode::kAccessDenied, folder + ": it is marked immutable or append-only");
    case ENOSPC:
      return RunError(ErrorCode::kNoRoomOnDisk, folder + ": its disk is full");
    default:
      return RunError(ErrorCode::kAccessDenied, folder + ": " + std::strerror(error));
  }
}

}  // namespace

std::string LockFileText(const LockOwner& owner) {
  // The values must stand in the order of kFields, because they are paired with the names by index
  // alone, both here and in ParseLockFile.
  const std::array<std::string, kFields.size()> values = {owner.process.host, owner.process.system,
                                                          std::to_string(owner.process.number), owner.process.start,
                                                          owner.taken};
  std::string text = std::string(kFirstLine) + "\n";
  for (std::size_t i = 0; i < kFields.size(); ++i) text += std::string(kFields[i]) + " " + values[i] + "\n";
  return text;
}

std::optional<LockOwner> ParseLockFile(std::span<const std::uint8_t> bytes) {
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  if (!std::getline(lines, line) || line != kFirstLine) return std::nullopt;
  std::array<std::string, kFields.size()> values;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const std::string key = std::string(kFields[i]) + " ";
    // Fields must come in the fixed order, each with its name and one space. The rest of the line
    // is the value, which may be empty: "host " parses to a nameless host, which SameHost then
    // matches with nothing.
    if (!std::getline(lines, line) || !line.starts_with(key)) return std::nullopt;
    values[i] = line.substr(key.size());
  }
  // Written whole, a lock file ends with its last line's line feed.
  if (bytes.empty() || bytes.back() != '\n' || std::getline(lines, line)) return std::nullopt;
  // The 0 is a placeholder that from_chars overwrites below.
  LockOwner owner{{values[0], values[1], 0, values[3]}, values[4]};
  const std::string& number = values[2];
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), owner.process.number);
  // Both checks are needed: for "42x" from_chars succeeds with 42 but stops at the x, short of the
  // end. An empty or too large number sets ec instead.
  if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) return std::nullopt;
  return owner;
}

LockLook LookAtLock(FileSystem& fs, HostEnvironment& environment, const std::string& directory) {
  // Only a free or left-behind verdict can be raised to kHeld below; kElsewhere and kUnreadable
  // stand as the file gave them.
  LockLook look = LookAtLockFile(fs, environment, LockPath(directory));
  // The platform's lock is taken before the lock file is made, and a lock
  // file left behind is removed under it: a holder of this host may have
  // only the one yet.
  if ((look.state == LockLook::State::kFree || look.state == LockLook::State::kLeftBehind) &&
      fs.DirectoryLockHeld(directory)) {
    look.state = LockLook::State::kHeld;
  }
  return look;
}

std::string HolderWords(const LockLook& look) {
  if (!look.owner) return "who holds it cannot be told";
  const ProcessIdentity& process = look.owner->process;
  // The host is spelled out only for kElsewhere; in the other states the holder is described as
  // being on this host.
  const std::string where = look.state == LockLook::State::kElsewhere
                                ? " on host " + process.host + " (" + SystemWords(process.system) + ")"
                                : " on this host";
  return "process " + std::to_string(process.number) + where + ", since " + look.owner->taken;
}

DataSetLock LockDataSet(FileSystem& fs, HostEnvironment& environment, const std::string& directory) {
  // Kept in this local until the lock file exists, so each throw below also lets the directory
  // lock go.
  LockResult platform = fs.LockDirectory(directory);
  if (!platform.lock) {
    if (platform.heldElsewhere) {
      LockLook look = LookAtLockFile(fs, environment, LockPath(directory));
      // The directory lock already proves a holder, so the file is read only for the holder's name
      // and its own verdict is overridden.
      look.state = LockLook::State::kHeld;
      throw Busy(directory, look);
    }
    throw RunError(ErrorCode::kDataSetBusy, "the data set in " + directory + " cannot be locked for the run: " +
                                                std::strerror(platform.osError));
  }
  const std::string path = LockPath(directory);
  const std::string text = LockFileText({environment.ThisProcess(), environment.UtcTimestamp()});
  // A lock file left behind is removed, and the lock taken again; should
  // another program take it in between, that one holds it.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    LockFileResult made = fs.MakeLockFile(path, BytesOf(text));
    if (made.file) return {std::move(platform.lock), std::move(made.file)};
    // EEXIST means that the name is taken, which is worth a closer look; other errors would not be
    // cured by a retry.
    if (made.osError != EEXIST) throw FolderCannotBeWritten(directory, made.osError);
    const LockLook look = LookAtLockFile(fs, environment, path);
    if (look.state == LockLook::State::kLeftBehind) {
      // The result is not checked because the next attempt settles it. With one stale file, the
      // first attempt meets EEXIST and erases it, and the second makes the new file. A kFree look,
      // where the file vanished in between, also just tries again.
      fs.EraseHolding(path, look.bytes);
    } else if (look.state != LockLook::State::kFree) {
      throw Busy(directory, look);
    }
  }
  // All attempts found the name taken, so a fresh look supplies the holder for the refusal.
  throw Busy(directory, LookAtLockFile(fs, environment, path));
}

UnlockOutcome RemoveLock(FileSystem& fs, HostEnvironment& environment, const std::string& directory) {
  UnlockOutcome outcome;
  // Held until the function returns, so that no run of this host can take the set between the look
  // and the erase.
  const LockResult platform = fs.LockDirectory(directory);
  const std::string path = LockPath(directory);
  LockLook look = LookAtLockFile(fs, environment, path);
  // Only a lock held by another forces kHeld. If the directory lock failed for a different reason,
  // the lock file alone decides.
  if (!platform.lock && platform.heldElsewhere) look.state = LockLook::State::kHeld;
  switch (look.state) {
    case LockLook::State::kFree:
      outcome.lines.push_back("There is no lock in " + directory + "; nothing was changed.");
      return outcome;
    case LockLook::State::kHeld:
      outcome.lines.push_back("A run of rollshear, or a restore or completion by rollshear-tool, is working on " +
                              directory + " now" + (look.owner ? " (" + HolderWords(look) + ")" : "") +
                              ": its lock stays.");
      return outcome;
    // What remains is kElsewhere, kUnreadable and kLeftBehind, the states that an unlock may
    // clear.
    default:
      break;
  }
  // Passing the bytes that were judged keeps a file that was replaced since the look. The
  // directory is synced only after a successful erase, and removed is set only when both succeed.
  if (!fs.EraseHolding(path, look.bytes) || !fs.SyncDirectory(directory)) {
    outcome.lines.push_back("The lock file " + path + " could not be removed; it was changed meanwhile, or the "
                            "folder cannot be written.");
    return outcome;
  }
  outcome.removed = true;
  outcome.lines.push_back("Removed the lock of " + directory + " (" + HolderWords(look) + ").");
  return outcome;
}

}  // namespace rollshear
