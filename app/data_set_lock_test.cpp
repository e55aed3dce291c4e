/*
 * Exercises taking, refusing, releasing and unlocking the data set lock on a FaultyFileSystem,
 * with a FixedEnvironment deciding who this process is and which others run. The tests plant a
 * lock file under some owner, act, and then compare both the message and the bytes left on disk,
 * because a refusal must not touch another's file. LockFails carries the shared take-and-release
 * check. Several tests depend on StartAnotherProcess being called after an identity was copied,
 * which turns the copied one into a former process.
 */
#include "app/data_set_lock.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "platform/shell_words.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/fixed_environment.h"

namespace rollshear {
namespace {

using testing::FaultyFileSystem;
using testing::FixedEnvironment;
using Bytes = std::vector<std::uint8_t>;

// Ends in "/" because the lock's path is made by plain appending.
const std::string kDirectory = "/d/";
const std::string kLockPath = kDirectory + std::string(kLockFileName);

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A lock file as another program left it, by its holder.
Bytes LockFileOf(const ProcessIdentity& holder) {
  // The fixed time stamp reappears in the expected refusals and unlock lines below, so the two
  // must change together.
  return BytesOf(LockFileText({holder, "2026-01-01T00:00:00Z"}));
}

// How a lock fails, or nothing when it was taken.
std::optional<RunError> LockFails(FaultyFileSystem& fs, FixedEnvironment& environment) {
  try {
    // The lock lives only to the end of the try block, so the checks below it run while it is held
    // and the one after the catch runs once it is released.
    const DataSetLock lock = LockDataSet(fs, environment, kDirectory);
    EXPECT_TRUE(fs.Exists(kLockPath)) << "the lock file is there while the lock is held";
    EXPECT_EQ(ParseLockFile(*fs.GetFile(kLockPath)).value().process, environment.ThisProcess());
  } catch (const RunError& error) {
    // Returning here skips the check that the file is gone: after a refusal, another's lock file
    // may rightly still be there.
    return error;
  }
  EXPECT_FALSE(fs.Exists(kLockPath)) << "the lock file outlived the lock";
  return std::nullopt;
}

TEST(DataSetLockTest, TheLockFileSaysWhoHoldsItAndNothingElseReads) {
  const LockOwner owner{{"pc2", "windows", 4242, "133475"}, "2026-01-01T00:00:00Z"};
  const std::string text = LockFileText(owner);
  // Pins the exact bytes, since programs of other hosts must be able to read the same file.
  EXPECT_EQ(text, "rollshear lock\nhost pc2\nsystem windows\nprocess 4242\nstart 133475\ntaken 2026-01-01T00:00:00Z\n");
  EXPECT_EQ(ParseLockFile(BytesOf(text)), owner);
  // Each text breaks one rule of the parser. The second lacks only the final line feed, so all its
  // fields look complete, yet it may be a file cut short; the last has a line too many.
  const std::string cut[] = {
      "",
      text.substr(0, text.size() - 1),
      text.substr(0, text.find("taken")),
      "rollshear lock\nhost pc2\nsystem windows\nprocess 42x\nstart 1\ntaken t\n",
      "a lock of another program\n",
      text + "more\n",
  };
  for (const std::string& damaged : cut) {
    EXPECT_EQ(ParseLockFile(BytesOf(damaged)), std::nullopt) << damaged;
  }
}

// What a run finds in the data directory, and what becomes of its lock.
TEST(DataSetLockTest, OnlyALockWhoseHolderIsProvablyGoneIsTakenOver) {
  FixedEnvironment ownHost;
  // Copied before StartAnotherProcess below, so this identity belongs to this host but no longer
  // to the process that takes the lock.
  ProcessIdentity gone = ownHost.ThisProcess();
  ProcessIdentity running = gone;
  running.number = 7;
  ProcessIdentity elsewhere = gone;
  elsewhere.host = "pc2";
  ProcessIdentity otherSystem = gone;
  otherSystem.system = "windows";
  // Built from the running process so that letter case is the only difference. If "TESTHOST" did
  // not match "testhost", the refusal would say "on host TESTHOST" instead of "on this host".
  ProcessIdentity upperCase = running;
  upperCase.host = "TESTHOST";
  ownHost.StartAnotherProcess();
  ownHost.SetRunning(running);
  // A lock file another program made and holds open.
  std::unique_ptr<LockFile> heldOpen;
  // An empty code means that the lock must be taken; words is then not looked at.
  struct Case {
    const char* what;
    std::function<void(FaultyFileSystem&)> plant;
    std::optional<ErrorCode> code;  // none: the lock is taken
    std::string words;              // in the refusal, or its advice
  };
  const Case cases[] = {
      {"nothing there", [](FaultyFileSystem&) {}, std::nullopt, ""},
      {"left by a process of this host that is gone",
       [&](FaultyFileSystem& fs) { fs.SetFile(kLockPath, LockFileOf(gone)); }, std::nullopt, ""},
      {"held by a process of this host that runs",
       [&](FaultyFileSystem& fs) { fs.SetFile(kLockPath, LockFileOf(running)); }, ErrorCode::kDataSetBusy,
       "is working on /d/ now (process 7 on this host, since 2026-01-01T00:00:00Z)"},
      {"held by this host under another letter case",
       [&](FaultyFileSystem& fs) { fs.SetFile(kLockPath, LockFileOf(upperCase)); }, ErrorCode::kDataSetBusy,
       "(process 7 on this host"},
      {"of another host", [&](FaultyFileSystem& fs) { fs.SetFile(kLockPath, LockFileOf(elsewhere)); },
       ErrorCode::kDataSetBusy, "remove the lock with: rollshear-tool unlock " + PathWord("/d/")},
      {"of the other system on this host",
       [&](FaultyFileSystem& fs) { fs.SetFile(kLockPath, LockFileOf(otherSystem)); }, ErrorCode::kDataSetBusy,
       "(process 4242 on host testhost (Windows), since"},
      {"that says nothing", [](FaultyFileSystem& fs) { fs.SetFile(kLockPath, {}); }, ErrorCode::kDataSetBusy,
       "does not say who took it"},
      {"held open by its holder, however gone its words say it is",
       [&](FaultyFileSystem& fs) { heldOpen = fs.MakeLockFile(kLockPath, LockFileOf(gone)).file; },
       ErrorCode::kDataSetBusy, "is working on /d/ now (process 4242 on this host"},
      {"a folder that cannot be written", [](FaultyFileSystem& fs) { fs.SetFreeSpace(0); }, ErrorCode::kNoRoomOnDisk,
       "the folder /d/ cannot be written: its disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFileSystem fs;
    fs.AddDirectory(kDirectory);
    c.plant(fs);
    // Stays empty where no file was planted. In the full-disk case the comparison below therefore
    // also shows that the failed attempt left no lock file.
    const std::optional<Bytes> before = fs.GetFile(kLockPath);
    // A copy for each case, so that no case can change the environment of the next.
    FixedEnvironment environment = ownHost;
    const std::optional<RunError> failed = LockFails(fs, environment);
    if (!c.code) {
      EXPECT_FALSE(failed) << failed->what();
      continue;
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code(), *c.code);
    // The expected words may stand in the message or in the advice, so both are searched as one
    // text.
    const std::string told = std::string(failed->what()) + "\n" + failed->advice();
    EXPECT_NE(told.find(c.words), std::string::npos) << told;
    EXPECT_EQ(fs.GetFile(kLockPath), before) << "another's lock file stays as it was";
    // Lets go of the open lock file while this case's file system still exists; the pointer itself
    // outlives the loop.
    heldOpen.reset();
  }
}

// A host that cannot be named is no known one: the lock file of a nameless
// holder is never taken for one this host left behind, not even where this
// host has no name either.
TEST(DataSetLockTest, ALockOfANamelessHostIsNeverTakenOver) {
  // With both names empty, a plain comparison would find them equal. The process of the planted
  // file is gone, so the lock would then be judged left behind and taken over.
  struct NamelessHost : FixedEnvironment {
    ProcessIdentity ThisProcess() override {
      ProcessIdentity process = FixedEnvironment::ThisProcess();
      process.host.clear();
      return process;
    }
  };
  NamelessHost environment;
  const Bytes lockFile = LockFileOf(environment.ThisProcess());
  // Must follow the making of the lock file, so that the file names the earlier process.
  environment.StartAnotherProcess();
  FaultyFileSystem fs;
  fs.AddDirectory(kDirectory);
  fs.SetFile(kLockPath, lockFile);
  const std::optional<RunError> failed = LockFails(fs, environment);
  ASSERT_TRUE(failed) << "a nameless host's lock was taken over";
  EXPECT_EQ(failed->code(), ErrorCode::kDataSetBusy);
  EXPECT_EQ(fs.GetFile(kLockPath), lockFile);
}

// Two of this host at once: the platform's lock keeps the second out
// before it looks at the file.
TEST(DataSetLockTest, ASecondLockOfThisHostIsRefusedAndTheFirstKeepsItsFile) {
  FaultyFileSystem fs;
  fs.AddDirectory(kDirectory);
  FixedEnvironment environment;
  // Has to stay in scope to the end of the test, since destroying it would free the directory.
  const DataSetLock first = LockDataSet(fs, environment, kDirectory);
  const Bytes held = *fs.GetFile(kLockPath);
  // The same host with a different process, as a second run started beside the first would be.
  FixedEnvironment next = environment;
  next.StartAnotherProcess();
  EXPECT_THROW(LockDataSet(fs, next, kDirectory), RunError);
  EXPECT_EQ(fs.GetFile(kLockPath), held);
  // Looking must agree with taking: the second process sees the set as held.
  EXPECT_EQ(LookAtLock(fs, next, kDirectory).state, LockLook::State::kHeld);
}

// A lock file that another program puts in the place of the one made is
// never erased when the lock is let go.
TEST(DataSetLockTest, TheLockLetGoErasesOnlyItsOwnFile) {
  FaultyFileSystem fs;
  fs.AddDirectory(kDirectory);
  FixedEnvironment environment;
  const Bytes theirs = BytesOf("theirs");
  {
    // The inner block ends the lock's life before the check. By then the path holds foreign bytes,
    // which the release has to leave alone.
    const DataSetLock lock = LockDataSet(fs, environment, kDirectory);
    fs.SetFile(kLockPath, theirs);
  }
  EXPECT_EQ(fs.GetFile(kLockPath), theirs);
}

TEST(DataSetLockTest, UnlockRemovesALockNoProgramHoldsAndKeepsOneThatRuns) {
  FixedEnvironment environment;
  ProcessIdentity elsewhere = environment.ThisProcess();
  elsewhere.host = "pc2";
  ProcessIdentity running = environment.ThisProcess();
  running.number = 7;
  environment.SetRunning(running);
  struct Case {
    const char* what;
    // No value means that no file is planted, while an empty Bytes plants an empty file, which
    // exists but names no owner. The first gives "There is no lock", the second is removed as
    // unreadable.
    std::optional<Bytes> lockFile;
    bool removed;
    std::string line;
  };
  const Case cases[] = {
      {"none", std::nullopt, false, "There is no lock in /d/; nothing was changed."},
      {"of another host", LockFileOf(elsewhere), true,
       "Removed the lock of /d/ (process 4242 on host pc2 (Linux or another POSIX system), since "
       "2026-01-01T00:00:00Z)."},
      {"that says nothing", Bytes{}, true, "Removed the lock of /d/ (who holds it cannot be told)."},
      {"of a process of this host that runs", LockFileOf(running), false,
       "A run of rollshear, or a restore or completion by rollshear-tool, is working on /d/ now (process 7 on "
       "this host, since 2026-01-01T00:00:00Z): its lock stays."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFileSystem fs;
    fs.AddDirectory(kDirectory);
    if (c.lockFile) fs.SetFile(kLockPath, *c.lockFile);
    const UnlockOutcome outcome = RemoveLock(fs, environment, kDirectory);
    EXPECT_EQ(outcome.removed, c.removed);
    ASSERT_EQ(outcome.lines.size(), 1u);
    EXPECT_EQ(outcome.lines[0], c.line);
    // The file may remain only where one was planted and the unlock declined to remove it.
    EXPECT_EQ(fs.Exists(kLockPath), c.lockFile && !c.removed);
  }
  // The cases above plant files only, with the directory lock free. Here a real lock is held, so
  // the unlock must also respect the platform's part.
  FaultyFileSystem fs;
  fs.AddDirectory(kDirectory);
  const DataSetLock held = LockDataSet(fs, environment, kDirectory);
  EXPECT_FALSE(RemoveLock(fs, environment, kDirectory).removed) << "the platform's lock is held";
  EXPECT_TRUE(fs.Exists(kLockPath));
}

}  // namespace
}  // namespace rollshear
