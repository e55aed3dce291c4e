// The built programs on Linux on data files and directories that a run may
// not change, and on a lock another host took: each is refused before
// anything changes, named with its cause, and the set is left byte for byte
// as it was; once the cause is gone the same command works.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/program_runner.h"

namespace rollshear::testing {
namespace {

const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;

// A user of no one else's, for what root's rights would let through.
constexpr unsigned kUser = 64997;

// A small set whose run changes every file.
std::map<std::string, Bytes> SmallSet() {
  return {{"name2.dat", Concat({NameHeader(4), NameRecord(0, "Smith", 0), NameRecord(0, "unused", 0),
                                NameRecord(0, "John", 0)})},
          {"indiv2.dat", Concat({ArbitraryRecord(kIndividualSize, 1), IndividualBuilder(3).Slot(1, 3).Slot(2, 1).Build()})},
          {"marr2.dat", ArbitraryRecord(kMarriageSize, 2)},
          {"alpha.dat", BytesOf("index")}};
}

// The interactive run and the tool's rebuild on |data|, with its backups in
// |state|, as |options| says more.
ProgramRun RunOn(bool interactive, const std::string& data, const std::string& state, RunOptions options = {}) {
  if (interactive) {
    options.input = MenuRunInput(data, "7");
  } else {
    options.arguments = {"rebuild", data};
  }
  options.environment["XDG_STATE_HOME"] = state;
  return RunProgram(interactive ? kProgram : kTool, options);
}

ProgramRun Tool(std::vector<std::string> arguments, const std::string& state) {
  return RunWithStateHome(kTool, std::move(arguments), state);
}

// The file's immutable or append-only flag set or cleared; false where the
// file system or the user's rights do not allow it.
bool SetFlag(const std::string& path, int flag, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return set;
}

// A flag set for the life of the guard, and cleared again so that the
// scratch directory can go.
class Flagged {
 public:
  Flagged(std::string path, int flag) : path_(std::move(path)), flag_(flag), set_(SetFlag(path_, flag_, true)) {}
  ~Flagged() {
    if (set_) SetFlag(path_, flag_, false);
  }
  Flagged(const Flagged&) = delete;
  Flagged& operator=(const Flagged&) = delete;
  bool set() const { return set_; }

 private:
  std::string path_;
  int flag_;
  bool set_;
};

// A file marked immutable or append-only (chattr +i, +a) cannot be changed
// or replaced, not even by root: every data file so marked stops rollshear
// and rebuild before the lock is taken or the backup made, and a restore
// before it changes anything.
TEST(HoldersTest, AFileMarkedImmutableOrAppendOnlyIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* file;
    int flag;
    const char* name;
  };
  const Case cases[] = {{"indiv2.dat", FS_IMMUTABLE_FL, "INDIV2.DAT"},
                        {"marr2.dat", FS_APPEND_FL, "MARR2.DAT"},
                        {"name2.dat", FS_IMMUTABLE_FL, "NAME2.DAT"},
                        {"alpha.dat", FS_IMMUTABLE_FL, "ALPHA.DAT"}};
  for (const Case& c : cases) {
    for (const bool interactive : {true, false}) {
      SCOPED_TRACE(std::string(c.file) + (interactive ? ", rollshear" : ", rebuild"));
      ScratchDirectory data, state;
      PutFiles(data, SmallSet());
      const Flagged flagged(data / c.file, c.flag);
      if (!flagged.set()) GTEST_SKIP() << "no immutable files here (not root, or a file system without them)";
      const ProgramRun run = RunOn(interactive, data.path(), state.path());
      EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kAccessDenied)) << run.errors;
      EXPECT_TRUE(Contains(run.errors, ReportHeading(ErrorCode::kAccessDenied) + std::string(c.name) +
                                           " is marked immutable or append-only, and cannot be changed; nothing was "
                                           "changed\n"))
          << run.errors;
      EXPECT_EQ(FilesIn(data.path()), SmallSet());
      EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup of a run that never began";
    }
  }
  ScratchDirectory data, state;
  PutFiles(data, SmallSet());
  ASSERT_EQ(RunOn(true, data.path(), state.path()).exitStatus, 0);
  const auto rebuilt = FilesIn(data.path());
  {
    const Flagged flagged(data / "name2.dat", FS_IMMUTABLE_FL);
    const ProgramRun refused = Tool({"restore", data.path()}, state.path());
    EXPECT_EQ(refused.exitStatus, 1) << refused.output;
    EXPECT_TRUE(Contains(refused.errors, "NAME2.DAT is marked immutable or append-only, and cannot be changed. "
                                         "Nothing was changed."))
        << refused.errors;
    EXPECT_EQ(FilesIn(data.path()), rebuilt);
  }
  EXPECT_EQ(Tool({"restore", data.path()}, state.path()).exitStatus, 0) << "once the flag is gone";
  EXPECT_EQ(FilesIn(data.path()), SmallSet());
}

// A data directory on a read-only mount (the program's own namespace makes
// one over it): rollshear names the first file it cannot open for the
// change, rebuild the folder its lock cannot be made in; the status is that
// of access denied, not that of another run.
TEST(HoldersTest, ADataDirectoryOnAReadOnlyMountIsRefusedBeforeAnythingChanges) {
  std::string why;
  if (!BindMountBlocksErase(why)) GTEST_SKIP() << "no bind mounts here: " << why;
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "rollshear" : "rebuild");
    ScratchDirectory data, state;
    PutFiles(data, SmallSet());
    RunOptions options;
    options.bindMounts = {{data.path(), data.path(), true}};
    const ProgramRun run = RunOn(interactive, data.path(), state.path(), options);
    EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kAccessDenied)) << run.errors;
    const std::string reason = interactive ? "INDIV2.DAT is on a read-only disk, share or mount"
                                           : "the folder " + data.path() + "/ cannot be written: it is on a "
                                                                           "read-only disk or share";
    EXPECT_TRUE(Contains(run.errors, ReportHeading(ErrorCode::kAccessDenied) + reason + "; nothing was changed\n"))
        << run.errors;
    EXPECT_EQ(FilesIn(data.path()), SmallSet());
  }
}

// As a user of its own, whom the permissions stop where root's rights
// would not: a directory the user cannot write (the files in it writable),
// and a file no one may write.
TEST(HoldersTest, ADirectoryOrAFileTheUserCannotWriteIsRefusedBeforeAnythingChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the programs as a user of their own";
  struct Case {
    const char* what;
    mode_t directoryMode;
    mode_t fileMode;
    bool interactive;
    std::string reason;  // after the report's heading; DIR stands for the data directory
  };
  const Case cases[] = {
      {"a directory without write permission, rollshear", 0555, 0666, true,
       "the folder DIR cannot be written: your permissions do not allow it"},
      {"a directory without write permission, rebuild", 0555, 0666, false,
       "the folder DIR cannot be written: your permissions do not allow it"},
      {"read-only files, rollshear", 0777, 0444, true, "INDIV2.DAT is read-only"},
      {"read-only files, rebuild", 0777, 0444, false, "INDIV2.DAT is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory data, state;
    PutFiles(data, SmallSet());
    ASSERT_EQ(chown(state.path().c_str(), kUser, kUser), 0);
    for (const auto& [name, bytes] : SmallSet()) ASSERT_EQ(chmod((data / name).c_str(), c.fileMode), 0) << name;
    ASSERT_EQ(chmod(data.path().c_str(), c.directoryMode), 0);
    RunOptions options;
    options.user = kUser;
    options.environment["HOME"] = state.path();
    const ProgramRun run = RunOn(c.interactive, data.path(), state.path(), options);
    ASSERT_EQ(chmod(data.path().c_str(), 0700), 0);
    EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kAccessDenied)) << run.errors;
    std::string reason = c.reason;
    if (const std::size_t at = reason.find("DIR"); at != std::string::npos) reason.replace(at, 3, data.path() + "/");
    EXPECT_TRUE(Contains(run.errors, ReportHeading(ErrorCode::kAccessDenied) + reason + "; nothing was changed\n"))
        << run.errors;
    EXPECT_EQ(FilesIn(data.path()), SmallSet());
    EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup of a run that never began";
  }
}

// A lock that a run of another host took (a data set on a network share):
// every program that would change the set refuses it, naming the holder
// and the command that removes the lock; check says so; once the user has
// removed it the run goes on and leaves no lock file.
TEST(HoldersTest, ALockOfAnotherHostRefusesTheSetUntilTheUserRemovesIt) {
  ScratchDirectory data, state;
  PutFiles(data, SmallSet());
  const std::string lockFile = "rollshear lock\nhost pc2.example\nsystem posix\nprocess 77\nstart boot x 1\n"
                               "taken 2026-01-01T00:00:00Z\n";
  WriteFileBytes(data / "rollshear.lock", BytesOf(lockFile));
  auto before = SmallSet();
  before["rollshear.lock"] = BytesOf(lockFile);
  const std::string holder =
      "is working on " + data.path() + "/ now (process 77 on host pc2.example (Linux or another POSIX system), "
      "since 2026-01-01T00:00:00Z)";
  const std::string unlock = "rollshear-tool unlock '" + data.path() + "/'";
  for (const bool interactive : {true, false}) {
    const ProgramRun run = RunOn(interactive, data.path(), state.path());
    EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kDataSetBusy)) << run.errors;
    EXPECT_TRUE(Contains(run.errors, holder + "; nothing was changed\n")) << run.errors;
    EXPECT_TRUE(Contains(run.errors, "remove the lock with: " + unlock + "\n")) << run.errors;
  }
  const ProgramRun check = Tool({"check", data.path()}, state.path());
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_TRUE(Contains(check.output, "remove its lock with: " + unlock)) << check.output;
  EXPECT_EQ(FilesIn(data.path()), before);

  const ProgramRun unlocked = Tool({"unlock", data.path()}, state.path());
  EXPECT_EQ(unlocked.exitStatus, 0) << unlocked.errors;
  EXPECT_EQ(unlocked.output, "Removed the lock of " + data.path() + "/ (process 77 on host pc2.example (Linux or "
                             "another POSIX system), since 2026-01-01T00:00:00Z).\n");
  EXPECT_EQ(FilesIn(data.path()), SmallSet());
  EXPECT_EQ(Tool({"unlock", data.path()}, state.path()).exitStatus, 1) << "no lock left to remove";
  EXPECT_EQ(RunOn(true, data.path(), state.path()).exitStatus, 0);
  EXPECT_EQ(FilesIn(data.path()).count("rollshear.lock"), 0u) << "the run's own lock file outlived it";
}

}  // namespace
}  // namespace rollshear::testing
