// The power cut at every operation of a run, of a restore, of a completion
// and of the removal of old backups, on a small data set spelled out byte
// by byte: the disk comes back with what was not flushed lost, kept (as
// after a kill) or lost in part, and the user then does what the programs
// say, through the programs' own code. Every such way ends with the data
// set exactly as it was before the run or as one clean run leaves it, with
// no --force, and no message on the way says what is not so.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/data_set_lock.h"
#include "app/exchange.h"
#include "app/main_flow.h"
#include "app/run_stops.h"
#include "app/restore.h"
#include "app/safe_rebuild.h"
#include "app/unfinished_run.h"
#include "platform/run_error.h"
#include "survey/data_set_check.h"
#include "tests/support/data_set_builder.h"
#include "tests/support/fixed_environment.h"
#include "tests/support/power_cut_file_system.h"
#include "tests/support/scripted_console.h"

namespace rollshear::testing {
namespace {

using Fate = UnflushedChanges::Fate;
using Files = std::map<std::string, Bytes>;

const std::string kDirectory = "/d/";
// Title line, Ctrl-P, the directory, "7" in the menu, Enter at the end.
const std::string kPlainRun = "\n\x10/d\n7\n";
// The same with county terms added (counties at level 2), state names made
// codes (states at level 3) and "USA" put at level 4.
const std::string kEditingRun = "\n\x10/d\n1222" "3333" "5" "7\n";

// A data set whose name file is a whole tree, so that it checks clean: a
// place in Marion county of "Ind.", which a run with the edits makes "IN";
// a second run then finds a state there and adds the county term and
// "USA", so that a run made twice shows.
DiskImage FreshDisk() {
  DiskImage disk;
  disk.files["/d/name2.dat"] = Concat({NameHeader(10),
                                       NameRecord(2, "MILLER", 3),        // 1, the root
                                       NameRecord(0, "ADAMS", 4),         // 2
                                       NameRecord(8, "SMITH", 0),         // 3
                                       NameRecord(5, "JOHN", 6),          // 4
                                       NameRecord(0, "Ind.", 7),          // 5
                                       NameRecord(0, "Marion", 0),        // 6
                                       NameRecord(0, "Indianapolis", 0),  // 7
                                       NameRecord(9, "Smith", 0),         // 8
                                       NameRecord(0, "Old", 0)});         // 9, used by no record
  disk.files["/d/indiv2.dat"] = Concat({ArbitraryRecord(kIndividualSize, 1),
                                        IndividualBuilder(2).Slot(1, 3).Slot(2, 4).Slot(6, 7).Slot(7, 6).Slot(8, 5).Build(),
                                        IndividualBuilder(3).Slot(1, 8).Slot(2, 2).Build()});
  disk.files["/d/marr2.dat"] = Concat({ArbitraryRecord(kMarriageSize, 4),
                                       MarriageBuilder(5).Slot(1, 7).Slot(2, 6).Slot(3, 5).Build()});
  disk.files["/d/alpha.dat"] = BytesOf("index");
  disk.directories = {"/d", "/home", "/home/user"};
  // Permissions of the user's own: the run and the restore give each file
  // its own back, each a step the power may cut.
  disk.access = {{"/d/name2.dat", {"0640 1000 100"}},
                 {"/d/indiv2.dat", {"0660 1000 100"}},
                 {"/d/marr2.dat", {"0604 1000 100"}},
                 {"/d/alpha.dat", {"0644 1000 100"}}};
  return disk;
}

// Every data file there is has the access it had before the run.
void ExpectAccessKept(MemoryFileSystem& fs, const std::string& where) {
  for (const auto& [path, access] : FreshDisk().access) {
    if (fs.Exists(path)) {
      EXPECT_EQ(fs.AccessOf(path), access) << where << ": " << path;
    }
  }
}

// The data directory's lock file: no part of the data set, and gone once a
// program has ended normally after the cut.
const std::string kLockFile = kDirectory + std::string(kLockFileName);

Files DataFilesOf(MemoryFileSystem& fs) {
  Files files = fs.FilesUnder(kDirectory);
  files.erase(kLockFile);
  return files;
}

Files DataFilesIn(const DiskImage& disk) {
  Files files;
  for (const auto& [path, bytes] : disk.files) {
    if (path.starts_with(kDirectory) && path != kLockFile) files[path] = bytes;
  }
  return files;
}

// The programs as a user runs them on one disk.
class User {
 public:
  User(MemoryFileSystem& fs, FixedEnvironment& environment) : fs_(fs), environment_(environment) {}

  // rollshear with these keys; the stop it ends with, if any. Files in
  // memory: no side threads.
  std::optional<RunError> Run(const std::string& input) {
    ScriptedConsole console(input);
    try {
      RunRollShear(console, fs_, environment_, RunMachinery{});
    } catch (const RunError& error) {
      return error;
    }
    return std::nullopt;
  }
  RestoreOutcome Restore(const RestoreOptions& options = {}) {
    return RestoreBackup(fs_, environment_, kDirectory, options);
  }
  CompletionOutcome Complete() { return CompleteRun(fs_, environment_, kDirectory); }
  DataSetReport Check() {
    const DirectoryCheck check = CheckDataDirectory(fs_, environment_, kDirectory, kDirectory);
    EXPECT_FALSE(check.unreadable) << check.unreadable.value_or("");
    return check.report;
  }
  std::vector<BackupRun> Backups() { return BackupStore(fs_, environment_, kDirectory).List(); }

 private:
  MemoryFileSystem& fs_;
  FixedEnvironment& environment_;
};

// The disk after |input|'s run from |start|, and the data files it leaves.
struct Reached {
  DiskImage disk;
  Files files;
  FixedEnvironment environment;
};
Reached RunFrom(const DiskImage& start, const std::string& input, FixedEnvironment environment = {}) {
  PowerCutFileSystem fs;
  LoadImage(fs, start);
  const std::optional<RunError> stop = User(fs, environment).Run(input);
  EXPECT_FALSE(stop) << stop->Report();
  return {ImageOf(fs), DataFilesOf(fs), environment};
}

// Each disk a power cut during |action| can leave, from every operation
// of it and under every fate of what was not flushed, with a trace of
// where it came from.
struct CutDisk {
  DiskImage disk;
  FixedEnvironment environment;  // its clock goes on from the cut
  std::string where;
};

// A machine after a cut: the disk as it came back, the clock going on from
// the cut, and a user, whose programs are processes other than the one
// that was cut.
struct Machine {
  explicit Machine(const CutDisk& cut) : environment(cut.environment) {
    LoadImage(fs, cut.disk);
    environment.StartAnotherProcess();
  }
  PowerCutFileSystem fs;
  FixedEnvironment environment;
  User user{fs, environment};
};

using Action = std::function<void(PowerCutFileSystem& fs, FixedEnvironment& environment)>;

// What runs before |action| on the same disk, unflushed changes and all:
// a program the test kills.
using Prelude = std::function<void(PowerCutFileSystem& fs, FixedEnvironment& environment)>;

// Calls |each| for every cut disk, the last one cut just after |action|
// ended; returns the operations |action| makes when nothing cuts it.
std::int64_t ForEveryPowerCut(const DiskImage& start, const FixedEnvironment& environment, const Action& action,
                              const std::vector<UnflushedChanges>& fates,
                              const std::function<void(const CutDisk&)>& each, const Prelude& prelude = nullptr) {
  for (std::int64_t operation = 1;; ++operation) {
    PowerCutFileSystem fs;
    LoadImage(fs, start);
    fs.Arm();
    // A program of its own, whatever left the disk so.
    FixedEnvironment clock = environment;
    clock.StartAnotherProcess();
    if (prelude) prelude(fs, clock);
    fs.CutPowerAt(operation);
    try {
      action(fs, clock);
    } catch (const PowerCut&) {
    }
    const bool ended = !fs.powerCut();
    for (const UnflushedChanges& fate : fates) {
      const char* name = fate.fate == Fate::kDropped ? "lost" : fate.fate == Fate::kKept ? "kept" : "seeded";
      each({fs.DiskAfterPowerCut(fate), clock,
            (ended ? "cut after the end" : "cut at operation " + std::to_string(operation)) +
                ", what was not flushed " + name +
                (fate.fate == Fate::kSeeded ? " " + std::to_string(fate.seed) : "")});
    }
    if (ended) return operation - 1;
  }
}

// |action| killed at its |operation|-th operation.
Prelude KilledAt(const Action& action, std::int64_t operation) {
  return [action, operation](PowerCutFileSystem& fs, FixedEnvironment& environment) {
    fs.CutPowerAt(operation);
    try {
      action(fs, environment);
    } catch (const PowerCut&) {
    }
    fs.ProgramKilled();
    environment.StartAnotherProcess();
  };
}

std::vector<UnflushedChanges> EveryFate(std::uint32_t seed) {
  return {{Fate::kDropped, 0}, {Fate::kKept, 0}, {Fate::kSeeded, seed}, {Fate::kSeeded, seed + 7919}};
}

// The problems of a check that tell of a run or a restore left unfinished.
std::string UnfinishedWork(const DataSetReport& report) {
  std::string text;
  for (const Finding& finding : report.problems) {
    if (finding.kind == FindingKind::kInterruptedRun || finding.kind == FindingKind::kInterruptedRestore) {
      text += finding.message + "\n";
    }
  }
  return text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The restore a message names: the run after "--run", else the newest.
RestoreOptions RestoreNamedIn(const std::string& message) {
  RestoreOptions options;
  const std::string command = "rollshear-tool restore '" + kDirectory + "'";
  const std::size_t at = message.find(command);
  if (at != std::string::npos && message.compare(at + command.size(), 7, " --run ") == 0) {
    options.run = std::stoul(message.substr(at + command.size() + 7));
  }
  return options;
}

// What a run cut by the power is expected to end in.
struct Ends {
  Files before;  // the data set before the run
  Files once;    // as one clean run leaves it
  std::string input;
};

// The data set is whole and the way back from the run works: a check
// finds nothing, and a restore without --force brings back the set as it
// was before the run.
void ExpectWholeWithAWayBack(MemoryFileSystem& fs, FixedEnvironment& environment, const Ends& ends,
                             const std::string& where) {
  User user(fs, environment);
  const Files now = DataFilesOf(fs);
  ASSERT_TRUE(now == ends.before || now == ends.once) << where << ": neither as before nor as after one run";
  const DataSetReport report = user.Check();
  EXPECT_TRUE(report.clean()) << where << ": " << (report.problems.empty() ? "" : report.problems[0].message);
  ExpectAccessKept(fs, where);
  if (now == ends.before) return;
  const RestoreOutcome back = user.Restore();
  EXPECT_TRUE(back.restored) << where << ": " << Joined(back.lines);
  EXPECT_TRUE(DataFilesOf(fs) == ends.before) << where << ": the way back";
  EXPECT_FALSE(fs.Exists(kLockFile)) << where << ": a lock file outlived the restore";
  ExpectAccessKept(fs, where + ": the way back");
}

bool AnyRestoreUnderWay(const std::vector<BackupRun>& backups) {
  return std::any_of(backups.begin(), backups.end(),
                     [](const BackupRun& run) { return !run.damaged && run.manifest.restoreUnderWay(); });
}

// A run that knows no backup of the set (another user's, or under another
// state directory) goes on only from a whole set: NAME2.TMP stops it from
// any other.
void ExpectNoRunElsewhereOverAMixedSet(const CutDisk& cut, const Ends& ends) {
  PowerCutFileSystem fs;
  LoadImage(fs, cut.disk);
  FixedEnvironment elsewhere = cut.environment;
  elsewhere.StartAnotherProcess();
  elsewhere.SetStateDirectory("/elsewhere/state");
  const Files found = DataFilesOf(fs);
  if (!User(fs, elsewhere).Run(ends.input)) {
    // An exchange made before ALPHA.DAT, PAF's own index, was erased leaves
    // a whole set too.
    Files withoutIndex = found;
    withoutIndex.erase(kDirectory + "alpha.dat");
    EXPECT_TRUE(found == ends.before || withoutIndex == ends.once) << "a run knowing no backup went on from a mixed set";
  }
}

// After a run was cut: the next run, and what its stop tells the user to
// do, as the check tells it too.
void FollowTheNextRun(const CutDisk& cut, const Ends& ends) {
  SCOPED_TRACE(cut.where);
  ExpectNoRunElsewhereOverAMixedSet(cut, ends);
  Machine machine(cut);
  auto& [fs, environment, user] = machine;
  const std::vector<BackupRun> backups = user.Backups();
  // A run noted as finished told the user so, and the set is as it left
  // it: a run now would be a second one.
  if (!AnyRestoreUnderWay(backups) && !backups.empty() && !backups[0].damaged && backups[0].manifest.finished() &&
      backups[0].manifest.restored.empty()) {
    EXPECT_TRUE(DataFilesOf(fs) == ends.once) << "noted as finished";
    ExpectWholeWithAWayBack(fs, environment, ends, cut.where);
    return;
  }
  const std::string unfinished = UnfinishedWork(user.Check());
  const std::optional<RunError> stop = user.Run(ends.input);
  if (!stop) {
    EXPECT_EQ(unfinished, "") << "the check saw a run left unfinished where the next run saw none";
    EXPECT_TRUE(DataFilesOf(fs) == ends.once) << "the next run went on from a set that was not as before";
    EXPECT_FALSE(fs.Exists(kLockFile)) << "a lock file outlived the next run";
    ExpectWholeWithAWayBack(fs, environment, ends, cut.where);
    return;
  }
  ASSERT_EQ(stop->code(), ErrorCode::kUnfinishedRun) << stop->Report();
  const std::string advice = stop->advice();
  EXPECT_NE(unfinished, "") << "the check is clean where the next run stops: " << stop->Report();
  if (advice.find("rollshear-tool complete") != std::string::npos) {
    EXPECT_NE(unfinished.find("rollshear-tool complete"), std::string::npos) << unfinished;
    const CompletionOutcome completed = user.Complete();
    EXPECT_TRUE(completed.completed) << Joined(completed.lines);
    EXPECT_TRUE(DataFilesOf(fs) == ends.once) << "completed";
  } else {
    ASSERT_NE(advice.find("rollshear-tool restore"), std::string::npos) << stop->Report();
    EXPECT_EQ(advice.find("--force"), std::string::npos) << stop->Report();
    EXPECT_NE(unfinished.find("rollshear-tool restore"), std::string::npos) << unfinished;
    const RestoreOutcome restored = user.Restore(RestoreNamedIn(advice));
    EXPECT_TRUE(restored.restored) << Joined(restored.lines);
    EXPECT_TRUE(DataFilesOf(fs) == ends.before) << "restored";
  }
  ExpectWholeWithAWayBack(fs, environment, ends, cut.where);
}

Action RunWith(const std::string& input) {
  return [input](PowerCutFileSystem& fs, FixedEnvironment& environment) { User(fs, environment).Run(input); };
}

TEST(PowerCutTest, TheDataSetShowsARunMadeTwice) {
  const Reached once = RunFrom(FreshDisk(), kEditingRun);
  const Reached twice = RunFrom(once.disk, kEditingRun, once.environment);
  EXPECT_NE(once.files, DataFilesIn(FreshDisk()));
  EXPECT_NE(once.files, twice.files) << "a second run with the edits changes more: a run made twice would show";
}

// A run cut at each of its operations, with and without place edits.
TEST(PowerCutTest, ARunCutAnywhereEndsAsBeforeOrAsOneRunLeavesIt) {
  for (const std::string& input : {kPlainRun, kEditingRun}) {
    SCOPED_TRACE(input == kPlainRun ? "no edits" : "edits");
    const DiskImage start = FreshDisk();
    const Ends ends{DataFilesIn(start), RunFrom(start, input).files, input};
    const std::int64_t operations =
        ForEveryPowerCut(start, {}, RunWith(input), EveryFate(1), [&ends](const CutDisk& cut) {
          FollowTheNextRun(cut, ends);
        });
    EXPECT_GT(operations, 40) << "every step of the run was cut";
  }
}

Action RestoreWith(const RestoreOptions& options = {}) {
  return [options](PowerCutFileSystem& fs, FixedEnvironment& environment) { User(fs, environment).Restore(options); };
}

Action Completion() {
  return [](PowerCutFileSystem& fs, FixedEnvironment& environment) { User(fs, environment).Complete(); };
}

// After a restore was cut: each data file is whole, as the restore found
// it on the disk (|found|, when the restore found it flushed) or as the
// backup holds it; while the restore is noted as under way the check names
// it and a run refuses the set; the same command then finishes it, without
// --force.
void FollowTheRestore(const CutDisk& cut, const Files* found, const Ends& ends) {
  SCOPED_TRACE(cut.where);
  Machine machine(cut);
  auto& [fs, environment, user] = machine;
  for (const auto& [path, bytes] : found ? DataFilesOf(fs) : Files()) {
    // A copy under its scratch name is no part of the set.
    if (ScratchFileTarget(path.substr(kDirectory.size()))) continue;
    const bool asFound = found->contains(path) && found->at(path) == bytes;
    const bool asBefore = ends.before.contains(path) && ends.before.at(path) == bytes;
    EXPECT_TRUE(asFound || asBefore) << path << " is neither as the restore found it nor as the backup holds it";
  }
  if (AnyRestoreUnderWay(user.Backups())) {
    const DataSetReport report = user.Check();
    ASSERT_EQ(report.problemCounts.count(FindingKind::kInterruptedRestore), 1u) << UnfinishedWork(report);
    EXPECT_NE(UnfinishedWork(report).find("rollshear-tool restore"), std::string::npos) << UnfinishedWork(report);
    const Files cutFiles = DataFilesOf(fs);
    const std::optional<RunError> stop = user.Run(ends.input);
    ASSERT_TRUE(stop) << "a run went on over a restore that did not finish";
    EXPECT_EQ(stop->code(), ErrorCode::kUnfinishedRun) << stop->Report();
    EXPECT_NE(stop->advice().find("rollshear-tool restore"), std::string::npos) << stop->Report();
    EXPECT_TRUE(DataFilesOf(fs) == cutFiles) << "the refused run changed nothing";
  }
  const RestoreOutcome again = user.Restore();
  EXPECT_TRUE(again.restored) << Joined(again.lines);
  EXPECT_TRUE(DataFilesOf(fs) == ends.before) << "the same command again";
  EXPECT_TRUE(user.Check().clean());
  EXPECT_FALSE(fs.Exists(kLockFile)) << "a lock file outlived the restore";
}

// After a completion was cut: the next run says what to do, as after any
// cut; and the same command finishes the run, finds it finished, or says
// why not (the power took what a killed run had not flushed) and changes
// nothing.
void FollowTheCompletion(const CutDisk& cut, const Ends& ends) {
  SCOPED_TRACE(cut.where);
  FollowTheNextRun(cut, ends);
  Machine machine(cut);
  auto& [fs, environment, user] = machine;
  const Files found = DataFilesOf(fs);
  const CompletionOutcome again = user.Complete();
  const std::vector<BackupRun> backups = user.Backups();
  if (again.completed || backups[0].manifest.finished()) {
    EXPECT_TRUE(DataFilesOf(fs) == ends.once) << Joined(again.lines);
    ExpectWholeWithAWayBack(fs, environment, ends, cut.where);
    return;
  }
  EXPECT_TRUE(again.lines[0].starts_with("There is no run of " + kDirectory + " to complete: ")) << Joined(again.lines);
  EXPECT_TRUE(DataFilesOf(fs) == found);
}

// The disks a run cut by the power leaves (what was not flushed lost or
// kept) from which the next run names |state|'s way on.
std::vector<CutDisk> RunCutsLeaving(UnfinishedRun::State state, const std::string& input) {
  std::vector<CutDisk> found;
  ForEveryPowerCut(FreshDisk(), {}, RunWith(input), {{Fate::kDropped, 0}, {Fate::kKept, 0}},
                   [&found, state](const CutDisk& cut) {
                     Machine machine(cut);
                     auto& [fs, environment, user] = machine;
                     BackupStore store(fs, environment, kDirectory);
                     if (FindUnfinishedRun(fs, store, LocateDataFiles(fs, kDirectory)).state == state) {
                       found.push_back(cut);
                     }
                   });
  return found;
}

Ends EndsOf(const std::string& input) {
  const DiskImage start = FreshDisk();
  return {DataFilesIn(start), RunFrom(start, input).files, input};
}

// A restore cut anywhere: of a finished run, of a run cut in its walk and
// of one whose exchange was left.
TEST(PowerCutTest, ARestoreCutAnywhereIsFinishedByTheSameCommand) {
  const Ends ends = EndsOf(kEditingRun);
  const Reached finished = RunFrom(FreshDisk(), kEditingRun);
  std::vector<CutDisk> starts = {{finished.disk, finished.environment, "a finished run"}};
  for (const UnfinishedRun::State state : {UnfinishedRun::State::kWalkCut, UnfinishedRun::State::kExchangeLeft}) {
    const std::vector<CutDisk> cuts = RunCutsLeaving(state, kEditingRun);
    ASSERT_FALSE(cuts.empty());
    starts.push_back(cuts.front());
  }
  for (const CutDisk& start : starts) {
    SCOPED_TRACE(start.where);
    const Files found = DataFilesIn(start.disk);
    const std::int64_t operations =
        ForEveryPowerCut(start.disk, start.environment, RestoreWith(), EveryFate(2),
                         [&found, &ends](const CutDisk& cut) { FollowTheRestore(cut, &found, ends); });
    EXPECT_GT(operations, 8) << "the restore put files back";
  }
}

// A run cut by the power, then the restore its next run names cut too, at
// each of their operations.
TEST(PowerCutTest, ARunCutAndThenItsRestoreCutEndAsBefore) {
  const Ends ends = EndsOf(kPlainRun);
  std::size_t pairs = 0;
  for (const UnfinishedRun::State state : {UnfinishedRun::State::kWalkCut, UnfinishedRun::State::kExchangeLeft}) {
    for (const CutDisk& runCut : RunCutsLeaving(state, kPlainRun)) {
      SCOPED_TRACE(runCut.where);
      const Files found = DataFilesIn(runCut.disk);
      ForEveryPowerCut(runCut.disk, runCut.environment, RestoreWith(), {{Fate::kDropped, 0}, {Fate::kSeeded, 3}},
                       [&found, &ends, &pairs](const CutDisk& cut) {
                         FollowTheRestore(cut, &found, ends);
                         ++pairs;
                       });
    }
  }
  EXPECT_GT(pairs, 100u);
}

// The completion cut anywhere: of an exchange that failed, and of one
// made but not noted.
TEST(PowerCutTest, ACompletionCutAnywhereEndsAsOneRunLeavesIt) {
  const Ends ends = EndsOf(kEditingRun);
  for (const UnfinishedRun::State state :
       {UnfinishedRun::State::kExchangeLeft, UnfinishedRun::State::kExchangeUnrecorded}) {
    const std::vector<CutDisk> cuts = RunCutsLeaving(state, kEditingRun);
    ASSERT_FALSE(cuts.empty());
    SCOPED_TRACE(cuts.front().where);
    const std::int64_t operations = ForEveryPowerCut(cuts.front().disk, cuts.front().environment, Completion(),
                                                     EveryFate(4),
                                                     [&ends](const CutDisk& cut) { FollowTheCompletion(cut, ends); });
    EXPECT_GT(operations, 4) << "the completion flushed, renamed and noted";
  }
}

// Each disk the walk over |action| cuts, what was not flushed kept, the
// last one cut after the end.
std::vector<DiskImage> DisksOfEachCut(const DiskImage& start, const FixedEnvironment& environment,
                                      const Action& action) {
  std::vector<DiskImage> disks;
  ForEveryPowerCut(start, environment, action, {{Fate::kKept, 0}},
                   [&disks](const CutDisk& cut) { disks.push_back(cut.disk); });
  return disks;
}

DiskImage WithoutLockFile(DiskImage disk) {
  disk.files.erase(kLockFile);
  return disk;
}

// The walk cuts the lock file's create, the first operation, and its
// erase, the last: the disks cut at the first and the second differ by the
// lock file alone, and so do those cut at the last and after the end. A
// run, a restore and a completion each take the lock.
TEST(PowerCutTest, TheWalkCutsTheLockFilesCreateAndErase) {
  const Reached finished = RunFrom(FreshDisk(), kPlainRun);
  const std::vector<CutDisk> left = RunCutsLeaving(UnfinishedRun::State::kExchangeLeft, kPlainRun);
  ASSERT_FALSE(left.empty());
  struct Case {
    const char* what;
    DiskImage start;
    FixedEnvironment environment;
    Action action;
  };
  // The completion without the lock file the cut run left, which it would
  // remove first.
  const Case cases[] = {{"a run", FreshDisk(), {}, RunWith(kPlainRun)},
                        {"a restore", finished.disk, finished.environment, RestoreWith()},
                        {"a completion", WithoutLockFile(left.front().disk), left.front().environment, Completion()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<DiskImage> disks = DisksOfEachCut(c.start, c.environment, c.action);
    ASSERT_GE(disks.size(), 3u);
    const DiskImage& end = disks.back();
    EXPECT_FALSE(disks[0].files.contains(kLockFile)) << "there before the first operation";
    EXPECT_TRUE(disks[1].files.contains(kLockFile)) << "not made by the first operation";
    EXPECT_TRUE(WithoutLockFile(disks[1]) == disks[0]) << "the first operation made more than the lock file";
    EXPECT_TRUE(disks[disks.size() - 2].files.contains(kLockFile)) << "gone before the last operation";
    EXPECT_FALSE(end.files.contains(kLockFile)) << "left after the end";
    EXPECT_TRUE(WithoutLockFile(disks[disks.size() - 2]) == end) << "the last operation did more than its erase";
  }
}

// A run killed at each of its operations, then the command its next run
// names (or the next run, where nothing stops it) cut by the power at each
// of that command's: what the killed run had not flushed is still not
// flushed while the command runs, as after a kill on a machine that goes
// on.
TEST(PowerCutTest, ARunKilledAndThenTheCommandItNamesCutEndAsBeforeOrAsOneRunLeavesIt) {
  const Ends ends = EndsOf(kPlainRun);
  // The user's state directory is there, as it is on most systems: a run
  // killed as it makes it is the only one that could have left it unflushed.
  DiskImage start = FreshDisk();
  start.directories.insert("/home/user/.local");
  start.directories.insert("/home/user/.local/state");
  std::int64_t operations = 0;
  {
    PowerCutFileSystem fs;
    LoadImage(fs, start);
    fs.Arm();
    FixedEnvironment environment;
    RunWith(kPlainRun)(fs, environment);
    operations = fs.operations();
  }
  std::size_t completions = 0;
  std::size_t restores = 0;
  std::size_t reruns = 0;
  for (std::int64_t kill = 1; kill <= operations; ++kill) {
    SCOPED_TRACE("the run killed at operation " + std::to_string(kill));
    const Prelude killed = KilledAt(RunWith(kPlainRun), kill);
    PowerCutFileSystem fs;
    LoadImage(fs, start);
    fs.Arm();
    FixedEnvironment environment;
    killed(fs, environment);
    BackupStore store(fs, environment, kDirectory);
    const UnfinishedRun::State state = FindUnfinishedRun(fs, store, LocateDataFiles(fs, kDirectory)).state;
    const std::vector<UnflushedChanges> fates = {{Fate::kDropped, 0}, {Fate::kSeeded, static_cast<std::uint32_t>(kill)}};
    if (state == UnfinishedRun::State::kExchangeLeft || state == UnfinishedRun::State::kExchangeUnrecorded) {
      ++completions;
      ForEveryPowerCut(start, {}, Completion(), fates, [&ends](const CutDisk& cut) { FollowTheCompletion(cut, ends); },
                       killed);
    } else if (state == UnfinishedRun::State::kWalkCut) {
      ++restores;
      ForEveryPowerCut(start, {}, RestoreWith(), fates,
                       [&ends](const CutDisk& cut) { FollowTheRestore(cut, nullptr, ends); }, killed);
    } else if (const std::vector<BackupRun> runs = store.List();
               kill % 4 == 1 && (runs.empty() || !runs[0].manifest.finished())) {
      // Nothing stops the next run: it is the run made again. What a kill
      // before the walk leaves unflushed changes little from one operation
      // to the next (the backup's folders and files): every fourth, and one
      // fate, tell enough.
      ++reruns;
      ForEveryPowerCut(start, {}, RunWith(kPlainRun), {fates.back()},
                       [&ends](const CutDisk& cut) { FollowTheNextRun(cut, ends); }, killed);
    }
  }
  EXPECT_GT(completions, 5u);
  EXPECT_GT(restores, 3u);
  EXPECT_GT(reruns, 5u);
}

// ---------------------------------------------------------------------------
// Old backups dropped
// ---------------------------------------------------------------------------

// A disk whose data directory has five finished runs: the one a run made,
// and copies of it under the names of four older ones.
DiskImage FiveRuns() {
  const Reached finished = RunFrom(FreshDisk(), kPlainRun);
  DiskImage disk = finished.disk;
  std::string run;
  for (const std::string& directory : disk.directories) {
    if (directory.find("/backups/") != std::string::npos && directory.ends_with("Z")) run = directory;
  }
  const std::string folder = run.substr(0, run.rfind('/') + 1);
  for (int day = 1; day <= 4; ++day) {
    const std::string older = folder + "2020-01-0" + std::to_string(day) + "T00-00-00Z";
    disk.directories.insert(older);
    for (const auto& [path, bytes] : DiskImage(disk).files) {
      if (path.starts_with(run + "/")) disk.files[older + path.substr(run.size())] = bytes;
    }
  }
  return disk;
}

// Every run listed is whole: a manifest that reads and copies that match
// it; and nothing but runs is in the folder once |settle| has run.
void ExpectEveryListedRunWhole(MemoryFileSystem& fs, FixedEnvironment& environment) {
  BackupStore store(fs, environment, kDirectory);
  for (const BackupRun& run : store.List()) {
    ASSERT_FALSE(run.damaged) << run.folder << " is listed as damaged";
    for (const FileState& file : run.manifest.original) {
      const std::optional<Bytes> copy = fs.ReadWholeFile(run.folder + file.name);
      ASSERT_TRUE(copy) << run.folder << file.name << " is gone";
      EXPECT_EQ(StateOf(file.name, *copy), file) << run.folder << file.name;
    }
  }
}

std::vector<std::string> FolderEntries(MemoryFileSystem& fs, FixedEnvironment& environment) {
  return fs.ListDirectory(BackupStore(fs, environment, kDirectory).folder()).value_or(std::vector<std::string>());
}

TEST(PowerCutTest, ARotationOfOldBackupsCutAnywhereListsEachRunWholeOrNotAtAll) {
  const DiskImage start = FiveRuns();
  const Files data = DataFilesIn(start);
  const Action prune = [](PowerCutFileSystem& fs, FixedEnvironment& environment) {
    BackupStore(fs, environment, kDirectory).DropOldRuns();
  };
  const std::int64_t operations = ForEveryPowerCut(start, {}, prune, EveryFate(5), [&data](const CutDisk& cut) {
    SCOPED_TRACE(cut.where);
    Machine machine(cut);
    auto& [fs, environment, user] = machine;
    ExpectEveryListedRunWhole(fs, environment);
    // The next rotation, as the next run makes it.
    EXPECT_TRUE(BackupStore(fs, environment, kDirectory).DropOldRuns().empty());
    EXPECT_EQ(FolderEntries(fs, environment).size(), BackupStore::kKeptRuns) << "only the runs kept are left";
    EXPECT_TRUE(DataFilesOf(fs) == data);
  });
  EXPECT_GT(operations, 10) << "two runs' folders went, file by file";
}

TEST(PowerCutTest, ADropCutAnywhereListsTheRunWholeOrNotAtAll) {
  const DiskImage start = FiveRuns();
  const Action drop = [](PowerCutFileSystem& fs, FixedEnvironment& environment) {
    BackupStore store(fs, environment, kDirectory);
    store.Drop(store.List()[1]);
  };
  std::string dropped;
  {
    PowerCutFileSystem fs;
    LoadImage(fs, start);
    FixedEnvironment environment;
    dropped = BackupStore(fs, environment, kDirectory).List()[1].folder;
  }
  const std::int64_t operations = ForEveryPowerCut(start, {}, drop, EveryFate(6), [&dropped](const CutDisk& cut) {
    SCOPED_TRACE(cut.where);
    Machine machine(cut);
    auto& [fs, environment, user] = machine;
    ExpectEveryListedRunWhole(fs, environment);
    BackupStore store(fs, environment, kDirectory);
    // The same command again, while the run is still listed.
    for (const BackupRun& run : store.List()) {
      if (run.folder == dropped) {
        EXPECT_TRUE(store.Drop(run));
      }
    }
    const std::vector<BackupRun> left = store.List();
    EXPECT_EQ(left.size(), 4u);
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&dropped](const BackupRun& run) { return run.folder == dropped; }));
    EXPECT_TRUE(store.DropOldRuns().size() == 0);
    for (const std::string& entry : FolderEntries(fs, environment)) {
      EXPECT_FALSE(entry.starts_with(".")) << entry << " is left after the next rotation";
    }
  });
  EXPECT_GT(operations, 5) << "the run's folder went, file by file";
}

}  // namespace
}  // namespace rollshear::testing
