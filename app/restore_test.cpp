#include "app/restore.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/main_flow.h"
#include "app/run_stops.h"
#include "app/safe_rebuild.h"
#include "app/unfinished_run.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/run_error.h"
#include "platform/shell_words.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/fixed_environment.h"
#include "tests/support/scripted_console.h"
#include "tests/support/small_data_set.h"

namespace rollshear {
namespace {

using testing::FaultyFileSystem;
using testing::FixedEnvironment;
using testing::ScriptedConsole;
using Bytes = std::vector<std::uint8_t>;

// Title line, Ctrl-P, the directory, "7" in the menu, Enter at the end.
const std::string kFullRun = "\n\x10/d\n7\n";

// A small data set in /d/, and a run made on it: the restore puts back
// INDIV2.DAT, MARR2.DAT, NAME2.DAT and ALPHA.DAT, one after the other.
struct RunSet {
  // Each data file named in |access| has that access before the run.
  explicit RunSet(bool withIndex = true, const std::map<std::string, FileAccess>& access = {}) {
    Install(withIndex);
    for (const auto& [path, given] : access) EXPECT_TRUE(fs.SetAccess(path, given)) << path;
    EXPECT_EQ(Run(), std::nullopt);
    after = DataFilesNow();
  }
  // The data set without a run, with |prepare| done to the disk first.
  struct Unrun {};
  RunSet(Unrun, const std::function<void(FaultyFileSystem&)>& prepare) {
    Install(true);
    prepare(fs);
  }
  void Install(bool withIndex) {
    fs.SetFile("/d/name2.dat", testing::NameFileWith({"Smith", "unused", "John"}));
    fs.SetFile("/d/indiv2.dat", testing::RecordFileWith(kIndividual, {{1, 3}, {2, 1}}));
    // A couple whose marriage place is "John": the walk rewrites it.
    fs.SetFile("/d/marr2.dat", testing::RecordFileWith(kMarriage, {{1, 3}}));
    if (withIndex) fs.SetFile("/d/alpha.dat", Bytes{1, 2, 3});
    before = DataFilesNow();
  }
  std::optional<RunError> RunStop() {
    ScriptedConsole console(kFullRun);
    try {
      RunRollShear(console, fs, environment, RunMachinery{});
    } catch (const RunError& error) {
      return error;
    }
    return std::nullopt;
  }
  std::optional<int> Run() {
    const std::optional<RunError> stop = RunStop();
    return stop ? std::optional<int>(static_cast<int>(stop->code())) : std::nullopt;
  }
  std::map<std::string, Bytes> DataFilesNow() const { return fs.FilesUnder("/d/"); }
  RestoreOutcome Restore(const RestoreOptions& options = {}) {
    return RestoreBackup(fs, environment, "/d/", options);
  }
  UnfinishedRun::State Found() {
    BackupStore store(fs, environment, "/d/");
    return FindUnfinishedRun(fs, store, LocateDataFiles(fs, "/d/")).state;
  }

  FaultyFileSystem fs;
  FixedEnvironment environment;
  std::map<std::string, Bytes> before;
  std::map<std::string, Bytes> after;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A restore stopped before each file it puts back (its copy cannot be
// written, as on a full disk) or as each takes its name: until the same
// command has finished it, the set is the restore's, a run refuses it and
// names the restore, and nothing asks for --force.
TEST(RestoreTest, ARestoreCutAfterEachFileIsFinishedByTheSameCommand) {
  struct Cut {
    const char* what;
    std::function<void(FaultyFileSystem&, int file)> plant;
  };
  const std::string files[] = {"indiv2.dat", "marr2.dat", "name2.dat", "alpha.dat"};
  const std::vector<Cut> cuts = {
      // The first durable write notes that the restore begins.
      {"its copy cannot be written",
       [](FaultyFileSystem& fs, int file) { fs.FailDurableWriteNumber(2 + file); }},
      {"its copy cannot take its name",
       [&files](FaultyFileSystem& fs, int file) { fs.FailRename(ScratchPathFor("/d/", files[file])); }},
  };
  for (const Cut& cut : cuts) {
    for (int file = 0; file < 4; ++file) {
      SCOPED_TRACE(std::string(cut.what) + ": " + files[file]);
      RunSet set;
      const std::string path = "/d/" + files[file];
      ASSERT_FALSE(set.after.contains(path) && set.after.at(path) == set.before.at(path)) << "the run changed it";
      cut.plant(set.fs, file);
      const RestoreOutcome stopped = set.Restore();
      EXPECT_FALSE(stopped.restored);
      EXPECT_NE(stopped.lines.back().find("the restore is incomplete"), std::string::npos) << Joined(stopped.lines);
      EXPECT_NE(stopped.lines.back().find("un the same command again"), std::string::npos) << Joined(stopped.lines);
      EXPECT_EQ(set.Found(), UnfinishedRun::State::kRestoreCut);
      for (int back = 0; back < file; ++back) {
        EXPECT_EQ(set.fs.GetFile("/d/" + files[back]), set.before.at("/d/" + files[back])) << files[back] << " is back";
      }
      const auto cutFiles = set.DataFilesNow();
      EXPECT_EQ(set.Run(), static_cast<int>(ErrorCode::kUnfinishedRun)) << "a run refuses the set";
      EXPECT_EQ(set.DataFilesNow(), cutFiles);
      set.fs.MendFailures();
      const RestoreOutcome again = set.Restore();
      EXPECT_TRUE(again.restored) << Joined(again.lines);
      EXPECT_EQ(set.DataFilesNow(), set.before);
      EXPECT_EQ(set.Found(), UnfinishedRun::State::kNone);
    }
  }
}

// A restore under way is finished whatever the files hold by then, and
// another run's restore waits for it.
TEST(RestoreTest, ARestoreUnderWayComesFirst) {
  RunSet set;
  set.fs.FailDurableWriteNumber(3);  // MARR2.DAT's copy
  ASSERT_FALSE(set.Restore().restored);
  set.fs.MendFailures();
  set.fs.SetFile("/d/marr2.dat", Bytes(3 * kMarriageRecordSize, 7));  // changed meanwhile
  const RestoreOutcome other = set.Restore({.run = 2});
  EXPECT_FALSE(other.restored);
  EXPECT_NE(other.lines[0].find("did not finish; finish it first with: rollshear-tool restore " + PathWord("/d/") + "."),
            std::string::npos)
      << other.lines[0];
  const RestoreOutcome finished = set.Restore();
  EXPECT_TRUE(finished.restored) << Joined(finished.lines);
  EXPECT_EQ(set.DataFilesNow(), set.before);
}

// Without room for a copy beside the file it replaces, the restore says
// how much it needs before it changes anything; with the room, the same
// command restores.
TEST(RestoreTest, ARestoreWithoutRoomSaysWhatItNeedsAndChangesNothing) {
  RunSet set;
  // Room for the lock file, not for a copy of 184 bytes.
  set.fs.SetFreeSpace(120);
  const RestoreOutcome refused = set.Restore();
  EXPECT_FALSE(refused.restored);
  const std::string text = Joined(refused.lines);
  EXPECT_NE(text.find("There is no room in /d/ to put back indiv2.dat: its copy takes 184 bytes there"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Nothing was changed."), std::string::npos) << text;
  EXPECT_NE(text.find("Make room there and run the same command again."), std::string::npos) << text;
  EXPECT_EQ(set.DataFilesNow(), set.after);
  EXPECT_EQ(set.Found(), UnfinishedRun::State::kNone);
  set.fs.SetFreeSpace(1 << 20);
  EXPECT_TRUE(set.Restore().restored);
  EXPECT_EQ(set.DataFilesNow(), set.before);
}

// A file another program holds, or that cannot be replaced, is named with
// its cause before the restore changes anything (never "later work", which
// the set does not hold); once it is let go, the same command restores. A
// scratch copy an earlier restore left is one of the files.
TEST(RestoreTest, AFileAnotherProgramHoldsIsNamedBeforeTheRestoreChangesAnything) {
  struct Case {
    std::string path;
    UseRefusal refusal;
    std::string words;
  };
  const Case cases[] = {
      {"/d/name2.dat", UseRefusal::kInUse, "NAME2.DAT is in use by another program (close PAF and try again)"},
      {"/d/indiv2.dat", UseRefusal::kInUse, "INDIV2.DAT is in use by another program (close PAF and try again)"},
      {"/d/marr2.dat", UseRefusal::kReadOnly, "MARR2.DAT is read-only"},
      {ScratchPathFor("/d/", "name2.dat"), UseRefusal::kInUse,
       ".rollshear-name2.dat is in use by another program (close PAF and try again)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RunSet set;
    if (c.path.find(".rollshear-") != std::string::npos) set.fs.SetFile(c.path, Bytes(7, 1));
    const auto held = set.DataFilesNow();
    set.fs.HoldByAnother(c.path, c.refusal);
    const RestoreOutcome refused = set.Restore();
    EXPECT_FALSE(refused.restored);
    EXPECT_EQ(Joined(refused.lines), c.words + ". Nothing was changed.\nMend that, then run the same command again.\n");
    EXPECT_EQ(set.DataFilesNow(), held);
    EXPECT_FALSE(BackupStore(set.fs, set.environment, "/d/").List()[0].manifest.restoreUnderWay())
        << "no restore was begun";
    set.fs.MendFailures();
    const RestoreOutcome restored = set.Restore();
    EXPECT_TRUE(restored.restored) << Joined(restored.lines);
    EXPECT_EQ(set.DataFilesNow(), set.before);
  }
}

// Copies a restore left under their scratch names, cut before they took
// their places (a power cut may keep one beside a file already back), are
// removed by the next restore.
TEST(RestoreTest, AScratchCopyLeftByARestoreIsRemovedByTheNext) {
  RunSet set;
  set.fs.FailRename(ScratchPathFor("/d/", "marr2.dat"));
  ASSERT_FALSE(set.Restore().restored);
  ASSERT_TRUE(set.fs.Exists(ScratchPathFor("/d/", "marr2.dat")));
  ASSERT_EQ(set.fs.GetFile("/d/indiv2.dat"), set.before.at("/d/indiv2.dat")) << "back already";
  set.fs.SetFile(ScratchPathFor("/d/", "indiv2.dat"), set.before.at("/d/indiv2.dat"));
  set.fs.MendFailures();
  ASSERT_TRUE(set.Restore().restored);
  EXPECT_FALSE(set.fs.Exists(ScratchPathFor("/d/", "marr2.dat")));
  EXPECT_FALSE(set.fs.Exists(ScratchPathFor("/d/", "indiv2.dat")));
  EXPECT_EQ(set.DataFilesNow(), set.before);
}

// A directory under a scratch name, which no restore leaves, is named
// before anything changes; once it is gone, the same command restores.
TEST(RestoreTest, ADirectoryUnderAScratchNameIsNamedBeforeAnythingChanges) {
  RunSet set;
  const std::string scratch = ScratchPathFor("/d/", "name2.dat");
  set.fs.AddDirectory(scratch);
  const RestoreOutcome refused = set.Restore();
  EXPECT_FALSE(refused.restored);
  EXPECT_EQ(Joined(refused.lines), scratch + " is a directory, which no restore leaves: the restore's copy of "
                                             "name2.dat cannot take its name. Nothing was changed.\nRemove it, then "
                                             "run the same command again.\n");
  EXPECT_EQ(set.Found(), UnfinishedRun::State::kNone) << "no restore was begun";
  ASSERT_TRUE(set.fs.RemoveDirectoryWithFiles(scratch));
  EXPECT_TRUE(set.Restore().restored);
  EXPECT_EQ(set.DataFilesNow(), set.before);
}

// The set as it was before the run holds no ALPHA.DAT: one that PAF made
// since is later work, and the restore that is forced over it removes it.
TEST(RestoreTest, ADataFileTheSetDidNotHoldBeforeTheRunGoesWithAForcedRestore) {
  RunSet set(false);
  set.fs.SetFile("/d/alpha.dat", Bytes{4, 5});
  EXPECT_FALSE(set.Restore().restored) << "later work";
  const RestoreOutcome forced = set.Restore({.run = std::nullopt, .force = true});
  EXPECT_TRUE(forced.restored) << Joined(forced.lines);
  EXPECT_NE(Joined(forced.lines).find("Removed alpha.dat, which the set did not hold before the run."),
            std::string::npos)
      << Joined(forced.lines);
  EXPECT_EQ(set.DataFilesNow(), set.before);
}

// The access each file had goes with it: NAME2.DAT's to the new name file
// the exchange puts in its place, and each file's, as the backup recorded
// it, to the file a restore puts back. A backup of an earlier version,
// which recorded none, gives each file the access of the one it replaces.
TEST(RestoreTest, EachFileKeepsTheAccessItHad) {
  const std::map<std::string, FileAccess> had = {{"/d/name2.dat", {"0640 5 6"}},
                                                 {"/d/indiv2.dat", {"0600 5 6"}},
                                                 {"/d/alpha.dat", {"0604 5 6"}}};
  RunSet set(true, had);
  EXPECT_EQ(set.fs.AccessOf("/d/name2.dat"), had.at("/d/name2.dat")) << "the exchange kept NAME2.DAT's";
  EXPECT_EQ(set.fs.AccessOf("/d/indiv2.dat"), had.at("/d/indiv2.dat")) << "rewritten in place";
  for (const char* path : {"/d/name2.dat", "/d/indiv2.dat", "/d/marr2.dat"}) {
    ASSERT_TRUE(set.fs.SetAccess(path, {"0666 7 7"}));
  }
  const RestoreOutcome restored = set.Restore();
  ASSERT_TRUE(restored.restored) << Joined(restored.lines);
  for (const auto& [path, access] : had) EXPECT_EQ(set.fs.AccessOf(path), access) << path;
  EXPECT_EQ(set.fs.AccessOf("/d/marr2.dat"), FileAccess{}) << "as it had, its user's alone";
  // Its bytes as before, its access not: it is given its access back.
  ASSERT_TRUE(set.fs.SetAccess("/d/indiv2.dat", {"0666 7 7"}));
  const RestoreOutcome again = set.Restore();
  ASSERT_TRUE(again.restored) << Joined(again.lines);
  EXPECT_NE(Joined(again.lines).find("Gave indiv2.dat its permissions back."), std::string::npos) << Joined(again.lines);
  EXPECT_EQ(set.fs.AccessOf("/d/indiv2.dat"), had.at("/d/indiv2.dat"));
  EXPECT_NE(Joined(set.Restore().lines).find("is already as it was before run 1"), std::string::npos);

  RunSet earlier(true, had);
  BackupStore store(earlier.fs, earlier.environment, "/d/");
  BackupRun run = store.List()[0];
  run.manifest.access.clear();
  ASSERT_TRUE(store.Record(run));
  ASSERT_TRUE(earlier.fs.SetAccess("/d/indiv2.dat", {"0644 8 8"}));
  ASSERT_TRUE(earlier.Restore().restored);
  EXPECT_EQ(earlier.fs.AccessOf("/d/indiv2.dat"), (FileAccess{"0644 8 8"})) << "the one it replaced";
  EXPECT_EQ(earlier.fs.AccessOf("/d/alpha.dat"), FileAccess{}) << "none to replace: its user's alone";
}

// A scratch copy that cannot take its access leaves the restore to finish;
// NAME2.TMP that cannot take NAME2.DAT's stops the run before its walk.
TEST(RestoreTest, AnAccessThatCannotBeGivenStopsBeforeTheFileTakesItsPlace) {
  RunSet set;
  set.fs.FailSetAccess(ScratchPathFor("/d/", "marr2.dat"));
  const RestoreOutcome cut = set.Restore();
  EXPECT_FALSE(cut.restored);
  EXPECT_NE(Joined(cut.lines).find("Could not give /d/.rollshear-marr2.dat the permissions of marr2.dat; the "
                                   "restore is incomplete. Run the same command again."),
            std::string::npos)
      << Joined(cut.lines);
  EXPECT_EQ(set.fs.GetFile("/d/marr2.dat"), set.after.at("/d/marr2.dat")) << "not put in place";
  set.fs.MendFailures();
  ASSERT_TRUE(set.Restore().restored);
  EXPECT_EQ(set.DataFilesNow(), set.before);

  RunSet refused(RunSet::Unrun{}, [](FaultyFileSystem& fs) { fs.FailSetAccess("/d/name2.tmp"); });
  const std::optional<RunError> stop = refused.RunStop();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code(), ErrorCode::kOpenFailed);
  EXPECT_EQ(stop->Report(), "Runtime error 12: permissions failed, NAME2.TMP; nothing was changed");
  EXPECT_EQ(refused.DataFilesNow(), refused.before) << "NAME2.TMP removed again";
}

// Paths the system would refuse: a run whose way back could not work there
// is refused before its backup, and a restore that could never write its
// scratch copies says so once, and how to put the set back by hand.
TEST(RestoreTest, PathsTooLongForTheWayBackAreRefusedBeforeAnythingChanges) {
  const std::string scratch = ScratchPathFor("/d/", "indiv2.dat");
  RunSet data(RunSet::Unrun{}, [&scratch](FaultyFileSystem& fs) { fs.SetLongestPath(scratch.size() - 1); });
  const std::optional<RunError> stop = data.RunStop();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code(), ErrorCode::kBackupFailed);
  EXPECT_NE(stop->Report().find("the data directory's path is too long for a run's way back: the restore's copy "
                                "of indiv2.dat would be written as " + scratch + ", which is 24 bytes long, "
                                "beyond the 23 the system takes; nothing was changed"),
            std::string::npos)
      << stop->Report();
  EXPECT_EQ(stop->advice(), "Move the data set to a directory with a shorter path, and run it there.");
  EXPECT_EQ(data.DataFilesNow(), data.before);
  EXPECT_FALSE(data.fs.Exists("/home/user/.local/state/rollshear")) << "no backup was begun";

  RunSet store(RunSet::Unrun{}, [](FaultyFileSystem& fs) { fs.SetLongestPath(100); });
  const std::optional<RunError> storeStop = store.RunStop();
  ASSERT_TRUE(storeStop);
  EXPECT_NE(storeStop->Report().find("the backup's folder would be too long a path: "), std::string::npos)
      << storeStop->Report();
  EXPECT_EQ(store.DataFilesNow(), store.before);

  RunSet made;
  made.fs.SetLongestPath(scratch.size() - 1);
  const RestoreOutcome refused = made.Restore();
  EXPECT_FALSE(refused.restored);
  EXPECT_NE(Joined(refused.lines).find("The data set cannot be put back in /d/: the restore's copy of indiv2.dat "
                                       "would be written as " + scratch),
            std::string::npos)
      << Joined(refused.lines);
  EXPECT_NE(Joined(refused.lines).find("Nothing was changed.\nCopy the files of the backup, in "), std::string::npos)
      << Joined(refused.lines);
  EXPECT_EQ(Joined(refused.lines).find("the same command again"), std::string::npos) << Joined(refused.lines);
  EXPECT_EQ(made.DataFilesNow(), made.after);
}

}  // namespace
}  // namespace rollshear
