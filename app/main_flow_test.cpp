#include "app/main_flow.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/dry_run.h"
#include "paf/name_file.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"
#include "tests/support/scripted_console.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ScriptedConsole;

// Title line, Ctrl-P, the directory, "7" in the menu, Enter at the end.
const std::string kFullRun = "\n\x10/d\n7\n";

Bytes NameFile(const std::vector<std::string>& texts) {
  Bytes bytes(kNameRecordSize, ' ');
  for (const std::string& text : texts) {
    NameRecord record{};
    std::copy(text.begin(), text.end(), record.begin() + kTextByte);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

Bytes Individuals(const std::vector<std::pair<int, NamePointer>>& slotsOfRecord1) {
  Bytes bytes(2 * kIndividualRecordSize, 0x5A);
  std::fill(bytes.begin() + kIndividualRecordSize, bytes.end(), 0);
  std::span<std::uint8_t> record(bytes.data() + kIndividualRecordSize, kIndividualRecordSize);
  for (auto [slot, pointer] : slotsOfRecord1) {
    SlotPointer at = GetSlotPointer(kIndividual, record, slot);
    SetSlotPointer(record, pointer, at.lowPosition, at.highPosition);
  }
  return bytes;
}

class MainFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_ = MemoryFileSystem();
    fs_.AddDirectory("/d");
    fs_.SetFile("/d/name2.dat", NameFile({"Smith", "unused", "John"}));
    fs_.SetFile("/d/indiv2.dat", Individuals({{1, 3}, {2, 1}}));
    fs_.SetFile("/d/marr2.dat", Bytes(kMarriageRecordSize, 0));
    fs_.SetFile("/d/alpha.dat", Bytes{1, 2, 3});
  }
  int Run(const std::string& input) {
    ScriptedConsole console(input);
    int status = RunRollShear(console, fs_);
    output_ = console.output();
    return status;
  }

  std::map<std::string, Bytes> DataFilesNow() const { return fs_.FilesUnder("/d/"); }

  MemoryFileSystem fs_;
  std::string output_;
};

TEST_F(MainFlowTest, AFullRunExchangesTheNameFiles) {
  EXPECT_EQ(Run(kFullRun), 0);
  EXPECT_FALSE(fs_.Exists("/d/name2.tmp"));
  EXPECT_FALSE(fs_.Exists("/d/alpha.dat"));
  Bytes names = *fs_.GetFile("/d/name2.dat");
  ASSERT_EQ(names.size(), 4 * kNameRecordSize);
  EXPECT_EQ(std::string(names.begin(), names.begin() + 21), " 3         0         ");
  Bytes people = *fs_.GetFile("/d/indiv2.dat");
  EXPECT_EQ(GetSlotPointer(kIndividual, std::span(people).subspan(92), 1).pointer, 2) << "John";
  EXPECT_EQ(GetSlotPointer(kIndividual, std::span(people).subspan(92), 2).pointer, 3) << "Smith";
  EXPECT_NE(output_.find("          You added    0  records to your NAME2.DAT file."), std::string::npos);
  EXPECT_EQ(output_.find("Error in either erasing or killing"), std::string::npos);
}

// The run on the disk makes the check's rebuild again from its journal: the
// very files and screen a walk gives. Data files changed after the check
// stop it before the first write that depends on them; of the data set's
// own files, none is written then.
TEST_F(MainFlowTest, TheRunOnTheDiskMakesTheChecksRebuildAgain) {
  const DataFiles files = LocateDataFiles(fs_, "/d/");
  const EditSelection selection;
  ScriptedConsole walkScreen("");
  OpenDataSet walked;
  const RebuildSizes walkedSizes = RebuildNameFile(fs_, files, selection, walkScreen, walked);
  walked.CloseAll();
  const auto walkedFiles = DataFilesNow();

  struct Change {
    const char* what;
    std::function<void(MemoryFileSystem&)> make;
    std::string stop;  // empty when the run completes
  };
  const std::vector<Change> changes = {
      {"nothing", [](MemoryFileSystem&) {}, ""},
      {"a slot of INDIV2.DAT record 1",
       [](MemoryFileSystem& fs) { fs.SetFile("/d/indiv2.dat", Individuals({{1, 2}, {2, 1}})); },
       "INDIV2.DAT record 1"},
      {"INDIV2.DAT one record longer",
       [](MemoryFileSystem& fs) {
         Bytes longer = *fs.GetFile("/d/indiv2.dat");
         longer.resize(longer.size() + kIndividualRecordSize, 0);
         fs.SetFile("/d/indiv2.dat", longer);
       },
       "INDIV2.DAT"},
      {"a text of NAME2.DAT",
       [](MemoryFileSystem& fs) { fs.SetFile("/d/name2.dat", NameFile({"Smith", "unused", "Joan"})); }, "NAME2.DAT"},
      {"a leftover NAME2.TMP longer than the new one",
       [](MemoryFileSystem& fs) { fs.SetFile("/d/name2.tmp", Bytes(10 * kNameRecordSize, 'x')); }, "NAME2.TMP"},
  };
  for (const Change& change : changes) {
    SetUp();
    DryRunOutcome check = CheckForRewrite(fs_, files, FilesAsRead::Read(fs_, AllDataFilePaths(files)), selection);
    ASSERT_TRUE(check.walk) << change.what;
    change.make(fs_);
    std::map<std::string, Bytes> changed = DataFilesNow();
    changed.erase("/d/name2.tmp");
    ScriptedConsole screen("");
    OpenDataSet open;
    try {
      const RebuildSizes sizes = RewriteAsChecked(fs_, files, selection, screen, open, *check.walk);
      open.CloseAll();
      EXPECT_EQ(change.stop, "") << change.what << ": expected a run-time error";
      EXPECT_EQ(sizes.oldSize, walkedSizes.oldSize) << change.what;
      EXPECT_EQ(sizes.newSize, walkedSizes.newSize) << change.what;
      EXPECT_EQ(DataFilesNow(), walkedFiles) << change.what;
      EXPECT_EQ(screen.output(), walkScreen.output()) << change.what;
    } catch (const RunError& error) {
      EXPECT_EQ(error.Report(), "Runtime error 101: the data files changed after the check before writing, " +
                                    change.stop)
          << change.what;
      // A longer NAME2.TMP shows only once the walks are over.
      if (change.stop == "NAME2.TMP") continue;
      std::map<std::string, Bytes> now = DataFilesNow();
      now.erase("/d/name2.tmp");
      EXPECT_EQ(now, changed) << change.what;
    }
  }
}

TEST_F(MainFlowTest, AFailedExchangeIsShownAndTheRunGoesOn) {
  fs_.FailRename("/d/name2.tmp");
  EXPECT_EQ(Run(kFullRun), 0);
  EXPECT_NE(output_.find("Error in either erasing or killing\n"), std::string::npos);
  EXPECT_FALSE(fs_.Exists("/d/alpha.dat")) << "ALPHA.DAT is erased all the same";
  EXPECT_TRUE(fs_.Exists("/d/name2.tmp"));
  EXPECT_TRUE(fs_.Exists("/d/name2.dat"));
  EXPECT_TRUE(output_.ends_with("Press <ENTER> to exit to DOS"));
  // Records now point into NAME2.TMP: the run counts as interrupted, and
  // the backup puts everything back without --force.
  EXPECT_TRUE(RestoreBackup(fs_, "/d/", {}).restored);
}

TEST_F(MainFlowTest, AFailedWriteAnywhereCanBeUndone) {
  std::map<std::string, Bytes> before;
  for (std::int64_t k = 1;; ++k) {
    SetUp();
    if (k == 1) before = DataFilesNow();
    fs_.FailWriteNumber(k);
    try {
      Run(kFullRun);
      break;  // k is past the run's last write
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::kWriteFailed) << "write " << k;
      EXPECT_NE(error.advice().find("rollshear-tool restore '/d/'"), std::string::npos) << "write " << k;
    }
    RestoreOutcome outcome = RestoreBackup(fs_, "/d/", {});
    ASSERT_TRUE(outcome.restored) << "write " << k << ": " << outcome.lines.back();
    ASSERT_EQ(DataFilesNow(), before) << "write " << k;
  }
}

TEST_F(MainFlowTest, NoRoomForTheBackupStopsBeforeAnythingIsWritten) {
  const auto before = DataFilesNow();
  fs_.SetFreeSpace(1000);
  try {
    Run(kFullRun);
    FAIL() << "expected a run-time error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kNoRoomOnDisk);
    EXPECT_TRUE(std::string(error.what()).ends_with("; nothing was changed")) << error.what();
  }
  EXPECT_EQ(DataFilesNow(), before);
}

TEST_F(MainFlowTest, QuittingChangesNothing) {
  for (const char* input : {"\nq\n", "\n\x10/d\nQ\n", "\n\x10/d\n1232q\n"}) {
    SetUp();
    const auto before = fs_.FilePaths();
    const Bytes names = *fs_.GetFile("/d/name2.dat");
    EXPECT_EQ(Run(input), 0) << input;
    EXPECT_EQ(fs_.FilePaths(), before) << input;
    EXPECT_EQ(*fs_.GetFile("/d/name2.dat"), names) << input;
    EXPECT_NE(output_.find("\n\n                           User Terminated \n\n"
                           "                    Press <ENTER> to exit to DOS"),
              std::string::npos)
        << input;
  }
}

TEST_F(MainFlowTest, AMissingDataSetIsAskedForAgain) {
  EXPECT_EQ(Run("\n\x10" "C:\\NOPE\n" "\n\x10/d\n7\n"), 0);
  EXPECT_NE(output_.find("\x1b[2J\x1b[H\x1b[12;22HData Files not found in C:\\NOPE\\\n\x1b[5;36HROLL SHEAR"),
            std::string::npos);
}

TEST_F(MainFlowTest, AMissingNameFileStopsAfterTheMenuWithNothingWritten) {
  fs_.Erase("/d/name2.dat");
  try {
    Run(kFullRun);
    FAIL() << "expected a run-time error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kFileNotFound);
    EXPECT_EQ(error.Report(), "Runtime error 2: open failed, NAME2.DAT; nothing was changed");
  }
  EXPECT_FALSE(fs_.Exists("/d/name2.tmp"));
}

}  // namespace
}  // namespace rollshear
