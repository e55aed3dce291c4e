#include "app/main_flow.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "app/backup.h"
#include "app/restore.h"
#include "app/data_files.h"
#include "app/exchange.h"
#include "app/rehearsal.h"
#include "app/run_stops.h"
#include "paf/name_file.h"
#include "paf/name_text.h"
#include "platform/run_error.h"
#include "platform/shell_words.h"
#include "tests/support/backups.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/fixed_environment.h"
#include "tests/support/scripted_console.h"
#include "tests/support/small_data_set.h"

namespace rollshear {
namespace {

using testing::FaultyFileSystem;
using testing::FixedEnvironment;
using testing::MakeBackup;

using Bytes = std::vector<std::uint8_t>;
using testing::ScriptedConsole;

// Title line, Ctrl-P, the directory, "7" in the menu, Enter at the end.
const std::string kFullRun = "\n\x10/d\n7\n";

// A small data set in /d/ of a file system of its own, made afresh for
// each case.
struct TestSet {
  TestSet() {
    fs.AddDirectory("/d");
    fs.SetFile("/d/name2.dat", testing::NameFileWith({"Smith", "unused", "John"}));
    fs.SetFile("/d/indiv2.dat", testing::RecordFileWith(kIndividual, {{1, 3}, {2, 1}}));
    fs.SetFile("/d/marr2.dat", Bytes(kMarriageRecordSize, 0));
    fs.SetFile("/d/alpha.dat", Bytes{1, 2, 3});
  }
  int Run(const std::string& input) {
    ScriptedConsole console(input);
    int status = RunOn(console);
    output = console.output();
    return status;
  }
  // Files in memory: no side threads.
  int RunOn(Console& console) { return RunRollShear(console, fs, environment, RunMachinery{}); }
  // The same run on a terminal of |size|.
  int RunOnTerminal(const std::string& input, ScreenSize size) {
    ScriptedConsole console(input);
    console.SetSize(size);
    int status = RunOn(console);
    output = console.output();
    return status;
  }

  // Only paths under /d/ count, so the backups, which are kept elsewhere, do not disturb a
  // comparison.
  std::map<std::string, Bytes> DataFilesNow() const { return fs.FilesUnder("/d/"); }

  FaultyFileSystem fs;
  FixedEnvironment environment;
  std::string output;
};

// The data files a full run leaves in a fresh set.
std::map<std::string, Bytes> FilesOfAFullRun() {
  TestSet set;
  set.Run(kFullRun);
  return set.DataFilesNow();
}

// The record writes of a full run on a fresh set; the last is NAME2.TMP's
// final header, after every record was written back.
std::int64_t WritesOfAFullRun() {
  TestSet set;
  set.Run(kFullRun);
  return set.fs.writeCount();
}

TEST(MainFlowTest, AFullRunExchangesTheNameFiles) {
  TestSet set;
  EXPECT_EQ(set.Run(kFullRun), 0);
  EXPECT_FALSE(set.fs.Exists("/d/name2.tmp"));
  EXPECT_FALSE(set.fs.Exists("/d/alpha.dat"));
  Bytes names = *set.fs.GetFile("/d/name2.dat");
  ASSERT_EQ(names.size(), 4 * kNameRecordSize);
  EXPECT_EQ(std::string(names.begin(), names.begin() + 21), " 3         0         ");
  Bytes people = *set.fs.GetFile("/d/indiv2.dat");
  EXPECT_EQ(testing::SlotPointerOf(testing::kIndividualLayout, people, 1, 1), 2) << "John";
  EXPECT_EQ(testing::SlotPointerOf(testing::kIndividualLayout, people, 1, 2), 3) << "Smith";
  EXPECT_NE(set.output.find("          You added    0  records to your NAME2.DAT file."), std::string::npos);
  EXPECT_EQ(set.output.find("Error in either erasing or killing"), std::string::npos);
}

// Every record's number in turn, over more than one block of records and
// across every carry of its digits (9 to 10, 99 to 100, 4099 to 4100).
TEST(MainFlowTest, TheProgressTellsEveryRecordNumberInTurn) {
  constexpr int kIndividuals = 5200;
  constexpr int kMarriages = 120;
  TestSet set;
  set.fs.SetFile("/d/indiv2.dat", Bytes(std::size_t{kIndividuals} * kIndividualRecordSize, 0));
  set.fs.SetFile("/d/marr2.dat", Bytes(std::size_t{kMarriages} * kMarriageRecordSize, 0));
  ASSERT_EQ(set.Run(kFullRun), 0);
  const auto linesOf = [](int row, int records) {
    std::string lines;
    // Record 0 is never shown: 5200 individuals give the numbers 1 to 5199, and 120 marriages 1 to
    // 119.
    for (int number = 1; number < records; ++number) {
      lines += "\x1b[" + std::to_string(row) + ";47H" + std::to_string(number) + "\n";
    }
    return lines;
  };
  // Looked for as one unbroken string, so a number that is missing, doubled or out of order, or
  // other output in between, makes the search fail.
  EXPECT_NE(set.output.find(linesOf(5, kIndividuals)), std::string::npos) << "RIN";
  EXPECT_NE(set.output.find(linesOf(9, kMarriages)), std::string::npos) << "MRIN";
}

TEST(MainFlowTest, OnATerminalTheWayBackIsToldBelowTheScreenOnceTheUserLeftIt) {
  TestSet set;
  ASSERT_EQ(set.RunOnTerminal(kFullRun, kProgramScreen), 0);
  const std::vector<BackupRun> runs = BackupStore(set.fs, set.environment, "/d/").List();
  ASSERT_EQ(runs.size(), 1u);
  const std::string exitPrompt = "Press <ENTER> to exit to DOS";
  const std::string wayBack = "\x1b[25;1H\nThe backup of this run is in " + ShownPath(runs[0].folder) +
                              ". Check the data set with rollshear-tool check " + PathWord("/d/") +
                              "; undo the run with rollshear-tool restore " + PathWord("/d/") + ".\n";
  EXPECT_TRUE(set.output.ends_with(exitPrompt + wayBack)) << set.output.substr(set.output.size() - 300);

  TestSet piped;
  ASSERT_EQ(piped.Run(kFullRun), 0);
  EXPECT_TRUE(piped.output.ends_with(exitPrompt)) << "no terminal: the screens alone";
  TestSet quitting;
  ASSERT_EQ(quitting.RunOnTerminal("\nq\n", kProgramScreen), 0);
  EXPECT_TRUE(quitting.output.ends_with(exitPrompt)) << "no run, no backup to tell of";
}

TEST(MainFlowTest, QuittingAtTheSmallTerminalWarningOpensNothing) {
  TestSet set;
  const auto before = set.DataFilesNow();
  // A single key with no Enter is the whole input: the run returns right after the warning,
  // without the exit prompt that other quits end with.
  EXPECT_EQ(set.RunOnTerminal("q", ScreenSize{60, 20}), 0);
  EXPECT_TRUE(set.output.starts_with("\x1b[2J\x1b[HThis window is 60 columns by 20 rows")) << set.output;
  EXPECT_EQ(set.output.find("ROLL SHEAR\x1b"), std::string::npos) << "no title screen";
  EXPECT_EQ(set.DataFilesNow(), before);

  TestSet goingOn;
  // The leading space answers the warning; the rest is then read as in any full run.
  EXPECT_EQ(goingOn.RunOnTerminal(" " + kFullRun, ScreenSize{60, 20}), 0) << "any other key goes on";
  EXPECT_NE(goingOn.DataFilesNow(), before);
}

// The report of a run that stops with a run-time error.
RunError StopOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const RunError& error) {
    return error;
  }
  // ADD_FAILURE marks the test as failed but lets it go on, as the fatal macros cannot be used in
  // a function that returns a value. The error returned below gives the caller's checks something
  // to read.
  ADD_FAILURE() << "expected a run-time error";
  return RunError(ErrorCode::kOpenFailed, "no stop");
}

TEST(MainFlowTest, AFailedExchangeIsAFailureThatTheCompletionFinishes) {
  const auto complete = FilesOfAFullRun();
  TestSet set;
  set.fs.FailRename("/d/name2.tmp");
  const RunError failed = StopOf([&set] { set.Run(kFullRun); });
  EXPECT_EQ(failed.code(), ErrorCode::kExchangeFailed) << failed.Report();
  EXPECT_NE(failed.advice().find("rollshear-tool complete " + PathWord("/d/")), std::string::npos) << failed.advice();
  EXPECT_NE(failed.advice().find("rollshear-tool restore " + PathWord("/d/")), std::string::npos) << failed.advice();
  EXPECT_TRUE(set.fs.Exists("/d/alpha.dat")) << "ALPHA.DAT is kept while the records point into NAME2.TMP";
  EXPECT_TRUE(set.fs.Exists("/d/name2.tmp"));

  const CompletionOutcome refused = CompleteRun(set.fs, set.environment, "/d/");
  EXPECT_FALSE(refused.completed) << "the cause is not mended yet";
  set.fs.MendFailures();
  const CompletionOutcome completed = CompleteRun(set.fs, set.environment, "/d/");
  EXPECT_TRUE(completed.completed) << completed.lines.back();
  EXPECT_EQ(set.DataFilesNow(), complete) << "the files a complete run gives";
  EXPECT_FALSE(CompleteRun(set.fs, set.environment, "/d/").completed) << "nothing is left to complete";
}

TEST(MainFlowTest, AnUnfinishedRunStopsTheNextOneBeforeItWritesAByte) {
  struct Case {
    const char* name;
    std::function<void(TestSet&)> leave;  // what the unfinished run left
    std::string advice;                            // in the stop's advice
  };
  const std::vector<Case> cases = {
      {"a NAME2.TMP no backup explains", [](TestSet& set) { set.fs.SetFile("/d/name2.tmp", Bytes(42, 7)); },
       "your own copy of the data files"},
      {"a run stopped in its walk",
       [](TestSet& set) {
         set.fs.FailWriteNumber(WritesOfAFullRun());
         StopOf([&] { set.Run(kFullRun); });
       },
       "rollshear-tool restore " + PathWord("/d/")},
      {"a run whose exchange failed",
       [](TestSet& set) {
         set.fs.FailRename("/d/name2.tmp");
         StopOf([&] { set.Run(kFullRun); });
         set.fs.MendFailures();
       },
       "rollshear-tool complete " + PathWord("/d/")},
  };
  for (const Case& c : cases) {
    TestSet set;
    c.leave(set);
    const auto left = set.DataFilesNow();
    const std::size_t backups = BackupStore(set.fs, set.environment, "/d/").List().size();
    const RunError stop = StopOf([&set] { set.Run(kFullRun); });
    EXPECT_EQ(stop.code(), ErrorCode::kUnfinishedRun) << c.name << ": " << stop.Report();
    EXPECT_TRUE(std::string(stop.what()).ends_with("; nothing was changed")) << c.name << ": " << stop.what();
    EXPECT_NE(stop.advice().find(c.advice), std::string::npos) << c.name << ": " << stop.advice();
    EXPECT_EQ(set.DataFilesNow(), left) << c.name;
    EXPECT_EQ(BackupStore(set.fs, set.environment, "/d/").List().size(), backups)
        << c.name << ": no backup of a run that never was";
  }
}

TEST(MainFlowTest, ANameTmpLeftBeforeTheWalkGoesAndTheRunGoesOn) {
  const auto complete = FilesOfAFullRun();
  for (const bool erasable : {true, false}) {
    TestSet set;
    // A run that made its backup and NAME2.TMP, and stopped before it wrote
    // a record.
    BackupStore store(set.fs, set.environment, "/d/");
    ASSERT_TRUE(MakeBackup(set.fs, store, LocateDataFiles(set.fs, "/d/")));
    set.fs.SetFile("/d/name2.tmp", Bytes(3 * kNameRecordSize, 0));
    if (erasable) {
      EXPECT_EQ(set.Run(kFullRun), 0);
      EXPECT_EQ(set.DataFilesNow(), complete);
      continue;
    }
    set.fs.FailErase("/d/name2.tmp");
    const auto left = set.DataFilesNow();
    const RunError stop = StopOf([&set] { set.Run(kFullRun); });
    EXPECT_EQ(stop.code(), ErrorCode::kUnfinishedRun) << stop.Report();
    EXPECT_NE(std::string(stop.what()).find("could not be removed; nothing was changed"), std::string::npos)
        << stop.what();
    EXPECT_EQ(set.DataFilesNow(), left);
  }
}

// A run whose walk began but wrote no record (its first writes go to
// NAME2.TMP) left records as its backup holds them: NAME2.TMP holds nothing
// any record points into, and the next run removes it and goes on, whatever
// the last note says.
TEST(MainFlowTest, AWalkStoppedBeforeItsFirstRecordWriteLeavesANameTmpTheNextRunRemoves) {
  const auto complete = FilesOfAFullRun();
  TestSet set;
  set.fs.FailWriteNumber(4);  // after NAME2.TMP's two seeds and the first new node
  const RunError stop = StopOf([&set] { set.Run(kFullRun); });
  EXPECT_EQ(stop.code(), ErrorCode::kWriteFailed) << stop.Report();
  ASSERT_TRUE(set.fs.Exists("/d/name2.tmp"));
  ASSERT_EQ(BackupStore(set.fs, set.environment, "/d/").List()[0].manifest.stage, RunStage::kWalking);
  EXPECT_EQ(set.Run(kFullRun), 0);
  EXPECT_EQ(set.DataFilesNow(), complete);
}

// The completion takes up only a run whose walk is complete.
TEST(MainFlowTest, TheCompletionRefusesEveryOtherState) {
  struct Case {
    const char* name;
    std::function<void(TestSet&)> leave;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a fresh set", [](TestSet&) {}, "no run is left unfinished"},
      {"a NAME2.TMP no backup explains", [](TestSet& set) { set.fs.SetFile("/d/name2.tmp", Bytes(42, 7)); },
       "no backup of this data set is known here"},
      {"a run stopped in its walk",
       [](TestSet& set) {
         set.fs.FailWriteNumber(WritesOfAFullRun());
         StopOf([&] { set.Run(kFullRun); });
       },
       "did not finish its walk"},
  };
  for (const Case& c : cases) {
    TestSet set;
    c.leave(set);
    const auto left = set.DataFilesNow();
    const CompletionOutcome outcome = CompleteRun(set.fs, set.environment, "/d/");
    EXPECT_FALSE(outcome.completed) << c.name;
    EXPECT_NE(outcome.lines[0].find(c.says), std::string::npos) << c.name << ": " << outcome.lines[0];
    EXPECT_EQ(set.DataFilesNow(), left) << c.name;
  }
}

TEST(MainFlowTest, AStopBeforeTheFirstRecordWriteLeavesNoNameTmp) {
  TestSet set;
  const auto before = set.DataFilesNow();
  // The backup's files and manifest are the first five durable writes, the
  // note that the walk begins the sixth.
  set.fs.FailDurableWriteNumber(6);
  const RunError stop = StopOf([&set] { set.Run(kFullRun); });
  EXPECT_EQ(stop.code(), ErrorCode::kBackupFailed) << stop.Report();
  EXPECT_TRUE(std::string(stop.what()).ends_with("; nothing was changed")) << stop.what();
  EXPECT_EQ(set.DataFilesNow(), before) << "NAME2.TMP was removed again";
  EXPECT_EQ(set.Run(kFullRun), 0) << "the next run starts as on a fresh set";
}

// A NAME2.TMP that another program makes after the check (as the backup
// takes its name, between the rehearsal and the replay) or between the
// run's look and its create is never written into, and never erased by the
// run's clean-up.
TEST(MainFlowTest, ANameTmpAnotherProgramMadeAfterTheCheckStopsTheRunAndStays) {
  const Bytes theirs(42, 7);
  struct Case {
    const char* when;
    std::function<void(TestSet&)> plant;
  };
  const Case cases[] = {
      {"as the backup takes its name",
       [&theirs](TestSet& set) {
         set.fs.AfterEachRename([&set, &theirs](const std::string& from) {
           if (from.find(".incoming-") != std::string::npos) set.fs.SetFile("/d/name2.tmp", theirs);
         });
       }},
      {"just before the create",
       [&theirs](TestSet& set) {
         set.fs.BeforeEachCreate([&set, &theirs](const std::string& path) {
           if (path == "/d/name2.tmp") set.fs.SetFile(path, theirs);
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    TestSet set;
    const auto before = set.DataFilesNow();
    c.plant(set);
    const RunError stop = StopOf([&set] { set.Run(kFullRun); });
    set.fs.AfterEachRename(nullptr);
    set.fs.BeforeEachCreate(nullptr);
    EXPECT_EQ(stop.code(), ErrorCode::kChangedDuringRun) << stop.Report();
    EXPECT_TRUE(std::string(stop.what()).ends_with("; nothing was changed")) << stop.what();
    EXPECT_EQ(set.fs.GetFile("/d/name2.tmp"), theirs);
    auto now = set.DataFilesNow();
    now.erase("/d/name2.tmp");
    EXPECT_EQ(now, before);
  }
}

// One another program puts in the place of the run's own NAME2.TMP before
// the walk stops stays too; the run's own goes.
TEST(MainFlowTest, AStopBeforeTheWalkErasesOnlyTheNameTmpTheRunMade) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced by another program" : "the run's own");
    TestSet set;
    const Bytes theirs(42, 7);
    // The note that the walk begins fails; NAME2.TMP is made by then.
    set.fs.FailDurableWriteNumber(6);
    if (replaced) {
      set.fs.BeforeWriteNumber(1, [&set, &theirs] {
        set.fs.Erase("/d/name2.tmp");
        set.fs.SetFile("/d/name2.tmp", theirs);
      });
    }
    const RunError stop = StopOf([&set] { set.Run(kFullRun); });
    EXPECT_EQ(stop.code(), ErrorCode::kBackupFailed) << stop.Report();
    EXPECT_TRUE(std::string(stop.what()).ends_with("; nothing was changed")) << stop.what();
    EXPECT_EQ(set.fs.GetFile("/d/name2.tmp"), replaced ? std::optional<Bytes>(theirs) : std::nullopt);
  }
}

// The words a refusal of each kind gives for the file.
struct HeldFile {
  const char* path;
  UseRefusal refusal;
  std::string words;
};

const std::vector<HeldFile>& HeldFiles() {
  static const std::vector<HeldFile> files = {
      {"/d/indiv2.dat", UseRefusal::kInUse, "INDIV2.DAT is in use by another program (close PAF and try again)"},
      {"/d/marr2.dat", UseRefusal::kInUse, "MARR2.DAT is in use by another program (close PAF and try again)"},
      {"/d/name2.dat", UseRefusal::kInUse, "NAME2.DAT is in use by another program (close PAF and try again)"},
      {"/d/alpha.dat", UseRefusal::kInUse, "ALPHA.DAT is in use by another program (close PAF and try again)"},
      {"/d/name2.tmp", UseRefusal::kInUse, "NAME2.TMP is in use by another program (close PAF and try again)"},
      {"/d/marr2.dat", UseRefusal::kReadOnly, "MARR2.DAT is read-only"},
      {"/d/indiv2.dat", UseRefusal::kNoPermission,
       "INDIV2.DAT cannot be written or replaced: your permissions do not allow it"},
      {"/d/name2.dat", UseRefusal::kImmutable, "NAME2.DAT is marked immutable or append-only, and cannot be changed"},
      {"/d/alpha.dat", UseRefusal::kReadOnlyPlace, "ALPHA.DAT is on a read-only disk, share or mount"},
  };
  return files;
}

// Before the menu, or once the run holds the lock: the file is named with
// the cause, and nothing is changed, no backup made. A NAME2.TMP left
// before the walk is there to be removed.
TEST(MainFlowTest, AFileAnotherProgramHoldsOrThatCannotBeChangedStopsTheRunBeforeAnythingChanges) {
  for (const bool afterTheMenu : {false, true}) {
    for (const HeldFile& held : HeldFiles()) {
      SCOPED_TRACE(std::string(held.words) + (afterTheMenu ? ", after the menu" : ", before the menu"));
      TestSet set;
      if (std::string(held.path) == "/d/name2.tmp") {
        BackupStore store(set.fs, set.environment, "/d/");
        ASSERT_TRUE(MakeBackup(set.fs, store, LocateDataFiles(set.fs, "/d/")));
        set.fs.SetFile(held.path, Bytes(3 * kNameRecordSize, 0));
      }
      const std::size_t backups = BackupStore(set.fs, set.environment, "/d/").List().size();
      const auto before = set.DataFilesNow();
      const auto hold = [&set, &held] { set.fs.HoldByAnother(held.path, held.refusal); };
      if (afterTheMenu) {
        set.fs.AfterEachLock(hold);
      } else {
        hold();
      }
      const RunError stop = StopOf([&set] { set.Run(kFullRun); });
      EXPECT_EQ(stop.code(), ErrorCode::kAccessDenied) << stop.Report();
      EXPECT_EQ(stop.what(), held.words + "; nothing was changed");
      EXPECT_EQ(set.DataFilesNow(), before);
      EXPECT_EQ(BackupStore(set.fs, set.environment, "/d/").List().size(), backups);
      set.fs.AfterEachLock(nullptr);
      set.fs.MendFailures();
      EXPECT_EQ(set.Run(kFullRun), 0) << "once it is let go";
    }
  }
}

// A program that shares all with the run may open a file during the walk.
// Where it holds a file of the exchange, the run is refused just before its
// rename, never finished over it, and the completion finishes it once the
// file is let go; a record file it holds does not stop the exchange.
TEST(MainFlowTest, AFileHeldDuringTheWalkStopsTheExchangeBeforeItsRenameAndTheCompletionFinishesIt) {
  const auto complete = FilesOfAFullRun();
  const std::int64_t midWalk = WritesOfAFullRun() / 2;
  struct Case {
    const char* path;
    std::string since;  // empty: the run finishes
  };
  const Case cases[] = {
      {"/d/name2.dat", "NAME2.DAT is in use by another program (close PAF and try again)"},
      {"/d/alpha.dat", "ALPHA.DAT is in use by another program (close PAF and try again)"},
      {"/d/name2.tmp", "NAME2.TMP is in use by another program (close PAF and try again)"},
      {"/d/indiv2.dat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TestSet set;
    set.fs.BeforeWriteNumber(midWalk, [&set, &c] { set.fs.HoldByAnother(c.path, UseRefusal::kInUse, true); });
    if (c.since.empty()) {
      EXPECT_EQ(set.Run(kFullRun), 0);
      EXPECT_EQ(set.DataFilesNow(), complete);
      continue;
    }
    const RunError stop = StopOf([&set] { set.Run(kFullRun); });
    EXPECT_EQ(stop.code(), ErrorCode::kExchangeFailed) << stop.Report();
    EXPECT_EQ(std::string(stop.what()), "NAME2.TMP could not take the place of NAME2.DAT, since " + c.since +
                                            ": the walk is complete, every record points into NAME2.TMP, and "
                                            "ALPHA.DAT is kept");
    EXPECT_NE(stop.advice().find("rollshear-tool complete " + PathWord("/d/")), std::string::npos) << stop.advice();
    EXPECT_TRUE(set.fs.Exists("/d/alpha.dat"));
    EXPECT_TRUE(set.fs.Exists("/d/name2.tmp"));
    const CompletionOutcome refused = CompleteRun(set.fs, set.environment, "/d/");
    EXPECT_FALSE(refused.completed);
    EXPECT_EQ(refused.lines.at(0), c.since + ". Nothing was changed.");
    set.fs.MendFailures();
    const CompletionOutcome completed = CompleteRun(set.fs, set.environment, "/d/");
    EXPECT_TRUE(completed.completed) << completed.lines.back();
    EXPECT_EQ(set.DataFilesNow(), complete);
  }
}

TEST(MainFlowTest, ALockedDataSetOrOneThatCannotBeListedIsLeftAlone) {
  TestSet set;
  const auto before = set.DataFilesNow();
  {
    const LockResult held = set.fs.LockDirectory("/d");
    ASSERT_TRUE(held.lock);
    const RunError busy = StopOf([&set] { set.Run(kFullRun); });
    EXPECT_EQ(busy.code(), ErrorCode::kDataSetBusy) << busy.Report();
    EXPECT_EQ(set.DataFilesNow(), before);
  }
  set.fs.FailListing("/d");
  const RunError unlisted = StopOf([&set] { set.Run(kFullRun); });
  EXPECT_EQ(unlisted.code(), ErrorCode::kAccessDenied) << unlisted.Report();
  EXPECT_NE(std::string(unlisted.what()).find("cannot be listed"), std::string::npos) << unlisted.what();
  EXPECT_EQ(set.DataFilesNow(), before);
}

// A run that holds the lock holds the data files too: before the menu its
// holds are never taken for another program's, and the stop names the run.
TEST(MainFlowTest, TheFilesOfARunThatHoldsTheLockAreNoOtherProgramsInUse) {
  TestSet set;
  const auto before = set.DataFilesNow();
  const LockResult held = set.fs.LockDirectory("/d");
  ASSERT_TRUE(held.lock);
  set.fs.HoldByAnother("/d/name2.dat", UseRefusal::kInUse);
  const RunError busy = StopOf([&set] { set.Run(kFullRun); });
  EXPECT_EQ(busy.code(), ErrorCode::kDataSetBusy) << busy.Report();
  EXPECT_EQ(set.DataFilesNow(), before);
}

// The completion of a run whose exchange failed, with a step of its own
// failing: the flush of the files the walk wrote, before anything changes,
// or the erase of ALPHA.DAT, after the rest is done and noted. It says
// which, never that the run is complete; the same command finishes it once
// the cause is mended, or the user deletes ALPHA.DAT, as the run is noted
// as finished with ALPHA.DAT among what it left.
TEST(MainFlowTest, ACompletionWhoseStepFailsSaysSoAndIsNoSuccess) {
  const auto complete = FilesOfAFullRun();
  auto withIndex = complete;
  withIndex["/d/alpha.dat"] = Bytes{1, 2, 3};
  struct Case {
    const char* what;
    std::function<void(FaultyFileSystem&)> plant;
    std::string says;
    bool noted;  // the run is noted as finished all the same
  };
  const std::vector<Case> cases = {
      {"the files cannot be flushed", [](FaultyFileSystem& fs) { fs.FailSyncOf("/d/name2.tmp"); },
       "could not be flushed to the disk; nothing was changed", false},
      {"ALPHA.DAT cannot be erased", [](FaultyFileSystem& fs) { fs.FailErase("/d/alpha.dat"); },
       "ALPHA.DAT could not be erased", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSet set;
    set.fs.FailRename("/d/name2.tmp");
    ASSERT_EQ(StopOf([&set] { set.Run(kFullRun); }).code(), ErrorCode::kExchangeFailed);
    set.fs.MendFailures();
    const auto left = set.DataFilesNow();
    c.plant(set.fs);
    const CompletionOutcome outcome = CompleteRun(set.fs, set.environment, "/d/");
    std::string lines;
    for (const std::string& line : outcome.lines) lines += line + "\n";
    EXPECT_FALSE(outcome.completed) << lines;
    EXPECT_NE(lines.find(c.says), std::string::npos) << lines;
    EXPECT_EQ(lines.find("is complete"), std::string::npos) << lines;
    EXPECT_EQ(set.DataFilesNow(), c.noted ? withIndex : left);
    EXPECT_EQ(BackupStore(set.fs, set.environment, "/d/").List()[0].manifest.finished(), c.noted);
    set.fs.MendFailures();
    if (c.noted) {
      EXPECT_TRUE(RestoreBackup(set.fs, set.environment, "/d/", {}).restored) << "the files are as the run left them";
      continue;
    }
    EXPECT_TRUE(CompleteRun(set.fs, set.environment, "/d/").completed);
    EXPECT_EQ(set.DataFilesNow(), complete);
  }
}

// The note that the run finished could not be written (the state
// directory's disk was full): the data set is whole, and the next run says
// so and names the completion rather than run over it; once the user has
// worked on the set, the next run goes on and the restore does not throw
// that work away unasked.
TEST(MainFlowTest, AFinishedNoteThatFailedIsFinishedByTheCompletionOrLeftToLaterWork) {
  const auto complete = FilesOfAFullRun();
  const std::int64_t durableWrites = [] {
    TestSet set;
    set.Run(kFullRun);
    return set.fs.durableWriteCount();
  }();
  for (const bool workedOn : {false, true}) {
    SCOPED_TRACE(workedOn ? "the set worked on since" : "the set as the run left it");
    TestSet set;
    // The last durable write of a run is its note that it finished.
    set.fs.FailDurableWriteNumber(durableWrites);
    const RunError failed = StopOf([&set] { set.Run(kFullRun); });
    EXPECT_EQ(failed.code(), ErrorCode::kBackupFailed) << failed.Report();
    EXPECT_NE(failed.advice().find("The rebuild is complete and the data set is whole"), std::string::npos)
        << failed.advice();
    EXPECT_NE(failed.advice().find("rollshear-tool complete " + PathWord("/d/")), std::string::npos) << failed.advice();
    EXPECT_EQ(set.DataFilesNow(), complete);
    if (!workedOn) {
      const RunError stop = StopOf([&set] { set.Run(kFullRun); });
      EXPECT_EQ(stop.code(), ErrorCode::kUnfinishedRun) << stop.Report();
      EXPECT_NE(std::string(stop.what()).find("made its exchange"), std::string::npos) << stop.what();
      EXPECT_NE(stop.advice().find("rollshear-tool complete " + PathWord("/d/")), std::string::npos) << stop.advice();
      EXPECT_EQ(set.DataFilesNow(), complete) << "no second walk";
      EXPECT_TRUE(CompleteRun(set.fs, set.environment, "/d/").completed);
      EXPECT_EQ(set.DataFilesNow(), complete);
      continue;
    }
    Bytes people = *set.fs.GetFile("/d/indiv2.dat");
    people[testing::kIndividualSize + 80] ^= 0xFF;  // a byte no slot holds
    set.fs.SetFile("/d/indiv2.dat", people);
    const RestoreOutcome refused = RestoreBackup(set.fs, set.environment, "/d/", {});
    EXPECT_FALSE(refused.restored);
    EXPECT_NE(refused.lines[0].find("restoring would lose that later work"), std::string::npos) << refused.lines[0];
    EXPECT_EQ(*set.fs.GetFile("/d/indiv2.dat"), people);
    EXPECT_EQ(set.Run(kFullRun), 0) << "the set is whole: the next run goes on";
  }
}

TEST(MainFlowTest, AnAlphaIndexThatCannotBeErasedLeavesAFinishedRun) {
  TestSet set;
  set.fs.FailErase("/d/alpha.dat");
  const RunError stop = StopOf([&set] { set.Run(kFullRun); });
  EXPECT_EQ(stop.code(), ErrorCode::kEraseFailed) << stop.Report();
  EXPECT_NE(stop.advice().find("The rebuild is complete and the data set is whole"), std::string::npos)
      << stop.advice();
  EXPECT_FALSE(set.fs.Exists("/d/name2.tmp"));
  const std::vector<BackupRun> runs = BackupStore(set.fs, set.environment, "/d/").List();
  ASSERT_EQ(runs.size(), 1u);
  // FinishExchange sets the stage to finished even when ALPHA.DAT stays, although the run still
  // reports the failed erase.
  EXPECT_TRUE(runs[0].manifest.finished());
  // The restore recognises the files because the manifest was given the state of the ALPHA.DAT
  // that remained.
  EXPECT_TRUE(RestoreBackup(set.fs, set.environment, "/d/", {}).restored) << "the files are as the run left them";
}

// A screen that fails from the first write of |whenShown| on: by default
// once the walk's progress screen is being written.
class VanishingConsole : public ScriptedConsole {
 public:
  explicit VanishingConsole(std::string input, std::string whenShown = "STANDBY")
      : ScriptedConsole(std::move(input)), whenShown_(std::move(whenShown)) {}
  void Write(std::string_view text) override {
    if (text.find(whenShown_) != std::string_view::npos) gone_ = true;
    if (gone_) throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
    ScriptedConsole::Write(text);
  }

 private:
  std::string whenShown_;
  bool gone_ = false;
};

// Input that ends, or a screen that goes away, before the run begins: the
// stop says that nothing was changed, and nothing was, not even a backup.
TEST(MainFlowTest, AStopBeforeTheRunSaysThatNothingWasChanged) {
  struct Case {
    const char* what;
    std::string input;
    std::string screenGoneAt;  // empty: the screen stays
    ErrorCode code;
  };
  const Case cases[] = {
      {"input ends at the title", "", "", ErrorCode::kConsoleReadFailed},
      {"input ends at the warning", "\n", "", ErrorCode::kConsoleReadFailed},
      {"input ends at the directory prompt", "\n\x10", "", ErrorCode::kConsoleReadFailed},
      {"input ends at the menu", "\n\x10/d\n", "", ErrorCode::kConsoleReadFailed},
      {"input ends at a level question", "\n\x10/d\n1", "", ErrorCode::kConsoleReadFailed},
      {"the screen goes at the title", kFullRun, "ENTER", ErrorCode::kConsoleWriteFailed},
      {"the screen goes at the menu", kFullRun, "Enter the number of your choice", ErrorCode::kConsoleWriteFailed},
      {"the screen goes after a quit", "\n\x10/d\nQ\n", "User Terminated", ErrorCode::kConsoleWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSet set;
    const auto before = set.DataFilesNow();
    VanishingConsole console(c.input, c.screenGoneAt.empty() ? "\x01never shown" : c.screenGoneAt);
    const RunError stop = StopOf([&] { set.RunOn(console); });
    EXPECT_EQ(stop.exitStatus(), static_cast<int>(c.code)) << stop.Report();
    EXPECT_TRUE(std::string(stop.what()).ends_with("; nothing was changed")) << stop.Report();
    EXPECT_EQ(set.DataFilesNow(), before);
    EXPECT_TRUE(BackupStore(set.fs, set.environment, "/d/").List().empty());
  }
}

TEST(MainFlowTest, AScreenLostDuringTheWalkDoesNotStopTheRun) {
  const auto complete = FilesOfAFullRun();
  TestSet set;
  VanishingConsole console(kFullRun);
  const RunError stop = StopOf([&] { set.RunOn(console); });
  // The error is thrown only after the rebuild and the exchange are done, which is why the files
  // below equal those of an undisturbed run.
  EXPECT_EQ(stop.code(), ErrorCode::kConsoleWriteFailed);
  EXPECT_NE(stop.advice().find("the data set is whole"), std::string::npos) << stop.advice();
  EXPECT_EQ(set.DataFilesNow(), complete);
}

TEST(MainFlowTest, AFailedWriteAnywhereCanBeUndone) {
  const auto before = TestSet().DataFilesNow();
  for (std::int64_t k = 1;; ++k) {
    TestSet set;
    set.fs.FailWriteNumber(k);
    try {
      set.Run(kFullRun);
      break;  // k is past the run's last write
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::kWriteFailed) << "write " << k;
      // NAME2.TMP's seeds come before the first record write: a stop there
      // takes them away again.
      if (error.advice().empty()) {
        EXPECT_TRUE(std::string(error.what()).ends_with("; nothing was changed")) << "write " << k;
        EXPECT_EQ(set.DataFilesNow(), before) << "write " << k;
        continue;
      }
      EXPECT_NE(error.advice().find("rollshear-tool restore " + PathWord("/d/")), std::string::npos) << "write " << k;
    }
    RestoreOutcome outcome = RestoreBackup(set.fs, set.environment, "/d/", {});
    ASSERT_TRUE(outcome.restored) << "write " << k << ": " << outcome.lines.back();
    ASSERT_EQ(set.DataFilesNow(), before) << "write " << k;
  }
}

// A close that fails once the walk has written through the file (the disk
// lost a write, say) is reported, with the way back.
TEST(MainFlowTest, AFailedCloseOfAWrittenFileIsAStopWithAWayBack) {
  const auto before = TestSet().DataFilesNow();
  for (const char* name : {"indiv2.dat", "name2.tmp"}) {
    SCOPED_TRACE(name);
    TestSet set;
    set.fs.FailCloseAfterWrites(std::string("/d/") + name);
    const RunError stop = StopOf([&set] { set.Run(kFullRun); });
    EXPECT_EQ(stop.code(), ErrorCode::kCloseFailed) << stop.Report();
    EXPECT_EQ(stop.file(), UpperCased(name)) << stop.Report();
    EXPECT_NE(stop.advice().find("rollshear-tool restore " + PathWord("/d/")), std::string::npos) << stop.advice();
    ASSERT_TRUE(RestoreBackup(set.fs, set.environment, "/d/", {}).restored);
    EXPECT_EQ(set.DataFilesNow(), before);
  }
}

// Memory that runs out at any write of the run, to a data file or to the
// backup: the stop has its own code, and the data set is as it was or
// brought back by the command the report names.
TEST(MainFlowTest, MemoryThatRunsOutAnywhereIsAStopWithAWayBack) {
  const auto before = TestSet().DataFilesNow();
  for (const bool durable : {false, true}) {
    for (std::int64_t k = 1;; ++k) {
      SCOPED_TRACE((durable ? "durable write " : "record write ") + std::to_string(k));
      TestSet set;
      set.fs.FailAsOutOfMemory();
      durable ? set.fs.FailDurableWriteNumber(k) : set.fs.FailWriteNumber(k);
      try {
        set.Run(kFullRun);
        break;  // k is past the run's last write of the kind
      } catch (const RunError& error) {
        EXPECT_EQ(error.code(), ErrorCode::kUnexpectedFailure) << error.Report();
        EXPECT_NE(error.Report().find("memory ran out"), std::string::npos) << error.Report();
        if (error.advice().empty()) {
          EXPECT_TRUE(std::string(error.what()).ends_with("; nothing was changed")) << error.Report();
          EXPECT_EQ(set.DataFilesNow(), before);
          continue;
        }
        EXPECT_NE(error.advice().find("rollshear-tool restore " + PathWord("/d/")), std::string::npos) << error.advice();
      }
      ASSERT_TRUE(RestoreBackup(set.fs, set.environment, "/d/", {}).restored);
      ASSERT_EQ(set.DataFilesNow(), before);
    }
  }
}

// Every flush of a directory the run makes (the backup's, its notes, the
// exchange's) may fail: the run then says so, and the data set is either
// as it was or brought back by the command the report names.
TEST(MainFlowTest, AFailedFlushAnywhereLeavesAWayBack) {
  const auto complete = FilesOfAFullRun();
  const auto before = TestSet().DataFilesNow();
  int unseen = 0;
  for (std::int64_t k = 1;; ++k) {
    TestSet set;
    set.fs.FailDirectorySyncNumber(k);
    const std::int64_t syncsBefore = set.fs.directorySyncCount();
    try {
      set.Run(kFullRun);
      if (set.fs.directorySyncCount() - syncsBefore < k) break;
      // Only the note that the walk is complete may fail unseen: the run
      // then ends well all the same.
      ++unseen;
      EXPECT_EQ(set.DataFilesNow(), complete) << "flush " << k;
      EXPECT_TRUE(BackupStore(set.fs, set.environment, "/d/").List()[0].manifest.finished()) << "flush " << k;
    } catch (const RunError& error) {
      set.fs.MendFailures();
      if (error.advice().find("rollshear-tool complete") != std::string::npos &&
          error.code() != ErrorCode::kExchangeFailed) {
        EXPECT_TRUE(CompleteRun(set.fs, set.environment, "/d/").completed) << "flush " << k << ": " << error.Report();
      } else if (!error.advice().empty() && error.advice().find("whole") == std::string::npos) {
        EXPECT_TRUE(RestoreBackup(set.fs, set.environment, "/d/", {}).restored)
            << "flush " << k << ": " << error.Report();
        EXPECT_EQ(set.DataFilesNow(), before) << "flush " << k;
      } else if (error.advice().empty()) {
        EXPECT_TRUE(std::string(error.what()).ends_with("; nothing was changed")) << "flush " << k;
        EXPECT_EQ(set.DataFilesNow(), before) << "flush " << k;
      }
    }
  }
  EXPECT_EQ(unseen, 1) << "flushes whose failure the run did not tell";
}

TEST(MainFlowTest, WithoutAPlaceForBackupsNothingIsDone) {
  TestSet set;
  const auto before = set.DataFilesNow();
  set.environment.SetStateDirectory("");
  const RunError stop = StopOf([&set] { set.Run(kFullRun); });
  EXPECT_EQ(stop.code(), ErrorCode::kBackupFailed);
  EXPECT_NE(std::string(stop.what()).find("neither " + std::string(kHomeVariable) + " nor " + std::string(kStateVariable)), std::string::npos) << stop.what();
  EXPECT_EQ(set.DataFilesNow(), before);
}

TEST(MainFlowTest, NoRoomForTheBackupStopsBeforeAnythingIsWritten) {
  TestSet set;
  const auto before = set.DataFilesNow();
  set.fs.SetFreeSpace(1000);
  try {
    set.Run(kFullRun);
    FAIL() << "expected a run-time error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kNoRoomOnDisk);
    EXPECT_TRUE(std::string(error.what()).ends_with("; nothing was changed")) << error.what();
  }
  EXPECT_EQ(set.DataFilesNow(), before);
}

TEST(MainFlowTest, QuittingChangesNothing) {
  // The quits are made before a directory is given, at the menu straight away, and at the menu
  // after four option keys, with the letter in either case.
  for (const char* input : {"\nq\n", "\n\x10/d\nQ\n", "\n\x10/d\n1232q\n"}) {
    TestSet set;
    // These are the paths of the whole file system and not only of /d/, so a backup made by a run
    // that was quit would show up as well.
    const auto before = set.fs.FilePaths();
    const Bytes names = *set.fs.GetFile("/d/name2.dat");
    EXPECT_EQ(set.Run(input), 0) << input;
    EXPECT_EQ(set.fs.FilePaths(), before) << input;
    EXPECT_EQ(*set.fs.GetFile("/d/name2.dat"), names) << input;
    // "User Terminated " has 16 characters and is right-aligned to column 43, which gives 27
    // spaces; the prompt has 28 and ends at column 48, which gives 20.
    EXPECT_NE(set.output.find("\n\n                           User Terminated \n\n"
                           "                    Press <ENTER> to exit to DOS"),
              std::string::npos)
        << input;
  }
}

TEST(MainFlowTest, AMissingDataSetIsAskedForAgain) {
  TestSet set;
  // The literal is split after \x10 because a hex escape takes in every hex digit that follows,
  // and the C of "C:" is one.
  EXPECT_EQ(set.Run("\n\x10" "C:\\NOPE\n" "\n\x10/d\n7\n"), 0);
  // The title follows the message with no clearing of the screen in between, so the user can still
  // read which directory failed.
  EXPECT_NE(set.output.find("\x1b[2J\x1b[H\x1b[12;22HData Files not found in C:\\NOPE\\\n\x1b[5;36HROLL SHEAR"),
            std::string::npos);
}

TEST(MainFlowTest, AMissingNameFileStopsAfterTheMenuWithNothingWritten) {
  TestSet set;
  // The probe opens INDIV2.DAT alone, so the set is accepted and the menu comes up; the missing
  // name file is met only when the rebuild is tried.
  set.fs.Erase("/d/name2.dat");
  try {
    set.Run(kFullRun);
    FAIL() << "expected a run-time error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kFileNotFound);
    EXPECT_EQ(error.Report(), "Runtime error 2: open failed, NAME2.DAT; nothing was changed");
  }
  EXPECT_FALSE(set.fs.Exists("/d/name2.tmp"));
}

}  // namespace
}  // namespace rollshear
