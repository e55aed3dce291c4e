/*
 * Checks that a replay from a rehearsal's journal leaves the same file bytes and progress as
 * rebuilding by walking, and that it stops with kChangedDuringRun once the disk or the rehearsal
 * no longer fits. Each test works on in-memory SmallDataSets: Rehearse reads the files, then
 * StartReplay and Replay write to that same file system. What a case alters between rehearsal and
 * replay decides which check has to stop the run. The last two tests act after the replay instead,
 * on the comparison before the exchange and on the predicted file states.
 */
#include "app/replay.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/rehearsal.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"
#include "tests/support/small_data_set.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RecordFileOf;
using testing::Slots;
using testing::SmallDataSet;
using testing::UnlinkedNameFile;

// The rehearsal of |set| without edits, then its replay on its files, closed.
std::unique_ptr<Rehearsal> RehearseAndReplay(SmallDataSet& set, WalkProgress& progress) {
  // FilesAsRead is taken before anything is written, so the rehearsal holds the original bytes
  // that the replay compares the disk with.
  std::unique_ptr<Rehearsal> rehearsal =
      Rehearse(set.fs, set.files, FilesAsRead::Read(set.fs, AllDataFilePaths(set.files)), {});
  OpenDataSet open;
  // StartReplay must come first: it opens the record files and creates the NAME2.TMP that Replay
  // writes through |open|. A RunError from either is not caught here, so an unexpected stop fails
  // the calling test.
  StartReplay(set.fs, set.files, {}, open, *rehearsal);
  Replay(set.files, progress, open, *rehearsal);
  open.CloseAll();
  // Handed back because the later checks compare the disk with this rehearsal's copies.
  return rehearsal;
}

// The progress told, as a line of text.
class ProgressLog : public WalkProgress {
 public:
  // Calls are appended in the order they come, so equal logs mean the same calls in the same
  // order. AtIndividual(1) and AtIndividual(2) after the start, then the marriage walk with
  // AtMarriage(1), give "I 1 2 M 1".
  void IndividualWalkBegins() override { log_ += "I"; }
  void AtIndividual(std::int64_t recordNumber) override { log_ += " " + std::to_string(recordNumber); }
  void MarriageWalkBegins() override { log_ += " M"; }
  void AtMarriage(std::int64_t recordNumber) override { log_ += " " + std::to_string(recordNumber); }
  const std::string& log() const { return log_; }

 private:
  std::string log_;
};

// The replay makes the rehearsal's rebuild again from its journal: the very
// files and progress a walk gives. Data files changed after the rehearsal
// stop it before the first write that depends on them; of the data set's
// own files, none is written then.
TEST(ReplayTest, MakesTheRehearsalsRebuildAgainOrStopsBeforeAChangedFile) {
  // The slots below refer to name records 3 and 1 but not to 2, so one text has no user.
  const Bytes names = UnlinkedNameFile({"Smith", "unused", "John"});
  const Bytes individuals = RecordFileOf(kIndividual, {{{1, 3}, {2, 1}}, {{1, 1}}});
  const Bytes marriages = RecordFileOf(kMarriage, {{{5, 3}}, {{5, 1}}});
  // The reference result: the same three files rebuilt by walking, in a set of their own that no
  // change touches.
  SmallDataSet walked(names, individuals, marriages);
  ProgressLog walkProgress;
  OpenDataSet walkedOpen;
  const RebuildSizes walkedSizes =
      RebuildInMemory(walked.fs, walked.files, {}, walkProgress, walkedOpen);
  walkedOpen.CloseAll();

  struct Change {
    const char* what;
    std::function<void(MemoryFileSystem&)> make;
    std::string stop;  // empty when the replay completes
  };
  // |stop| shows which check must catch the change. With a record number it is the block
  // comparison during Replay; with a file name alone it is one of the checks in StartReplay,
  // before any record file is written.
  const std::vector<Change> changes = {
      {"nothing", [](MemoryFileSystem&) {}, ""},
      {"a slot of INDIV2.DAT record 1",
       [](MemoryFileSystem& fs) {
         // Only the first slot's value differs, 2 instead of 3. The length stays the same, so
         // StartReplay passes and the comparison in Replay has to find it.
         fs.SetFile("/d/indiv2.dat", RecordFileOf(kIndividual, {{{1, 2}, {2, 1}}, {{1, 1}}}));
       },
       "INDIV2.DAT record 1"},
      {"INDIV2.DAT one record longer",
       [](MemoryFileSystem& fs) {
         Bytes longer = *fs.GetFile("/d/indiv2.dat");
         longer.resize(longer.size() + kIndividualRecordSize, 0);
         fs.SetFile("/d/indiv2.dat", longer);
       },
       "INDIV2.DAT"},
      {"MARR2.DAT one record longer",
       [](MemoryFileSystem& fs) {
         // The existing records stay as they were, so only the length gives this away. StartReplay
         // compares it before INDIV2.DAT gets its first write.
         Bytes longer = *fs.GetFile("/d/marr2.dat");
         longer.resize(longer.size() + testing::kMarriageSize, 0);
         fs.SetFile("/d/marr2.dat", longer);
       },
       "MARR2.DAT"},
      {"INDIV2.DAT record 2 deleted",
       [](MemoryFileSystem& fs) {
         Bytes deleted = *fs.GetFile("/d/indiv2.dat");
         // Record number r starts at r times the record size, so this is the flag of record 2. The
         // whole block is compared before its first write, so record 1 must stay unwritten too.
         deleted[2 * testing::kIndividualSize + testing::kIndividualFlag] = 'D';
         fs.SetFile("/d/indiv2.dat", deleted);
       },
       "INDIV2.DAT record 2"},
      {"a text of NAME2.DAT",
       [&](MemoryFileSystem& fs) { fs.SetFile("/d/name2.dat", UnlinkedNameFile({"Smith", "unused", "Joan"})); },
       "NAME2.DAT"},
      {"a NAME2.TMP made by another program",
       [](MemoryFileSystem& fs) { fs.SetFile("/d/name2.tmp", Bytes(10 * kNameRecordSize, 'x')); }, "NAME2.TMP"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // A new set for each change, since both the change and a completed replay alter the files.
    SmallDataSet set(names, individuals, marriages);
    std::unique_ptr<Rehearsal> rehearsal =
        Rehearse(set.fs, set.files, FilesAsRead::Read(set.fs, AllDataFilePaths(set.files)), {});
    change.make(set.fs);
    // Taken after the change, so the comparison in the catch block shows what the replay itself
    // wrote. NAME2.TMP is left out on both sides because StartReplay has already created it when
    // the stop comes during Replay.
    std::map<std::string, Bytes> changed = set.Now();
    changed.erase("/d/name2.tmp");
    ProgressLog progress;
    OpenDataSet open;
    try {
      StartReplay(set.fs, set.files, {}, open, *rehearsal);
      const RebuildSizes sizes = Replay(set.files, progress, open, *rehearsal);
      open.CloseAll();
      // Reached only when nothing was thrown, so a case with a |stop| fails here.
      EXPECT_EQ(change.stop, "") << "expected a run-time error";
      EXPECT_EQ(sizes.oldSize, walkedSizes.oldSize);
      EXPECT_EQ(sizes.newSize, walkedSizes.newSize);
      EXPECT_EQ(set.Now(), walked.Now());
      EXPECT_EQ(progress.log(), walkProgress.log());
      EXPECT_NO_THROW(RequireFilesAsReplayed(set.fs, set.files, *rehearsal));
    } catch (const RunError& error) {
      EXPECT_EQ(error.Report(), ReportHeading(ErrorCode::kChangedDuringRun) +
                                    "the data files changed after the check before writing, " + change.stop);
      std::map<std::string, Bytes> now = set.Now();
      now.erase("/d/name2.tmp");
      EXPECT_EQ(now, changed);
    }
  }
}

// Many blocks of records, with deleted ones among them: the very files and
// progress of the walk.
TEST(ReplayTest, MakesTheWalksFilesOverManyBlocks) {
  std::vector<std::string> texts;
  // 7919 and 300 share no factor, so the remainders are the numbers 0 to 299 once each, out of
  // order: Name0, Name119, Name238 and so on.
  for (int i = 0; i < 300; ++i) texts.push_back("Name" + std::to_string(i * 7919 % 300));
  std::vector<Slots> records;
  // Both values stay within name records 1 to 300. Record r = 10 gets 11 in both slots, since 310
  // % 300 is 10; r = 1 gets 2 and 32.
  for (int r = 0; r < 9'000; ++r) {
    records.push_back(
        {{1, static_cast<std::uint16_t>(1 + r % 300)}, {6, static_cast<std::uint16_t>(1 + r * 31 % 300)}});
  }
  Bytes individuals = RecordFileOf(kIndividual, records);
  // Marks records 1, 98, 195 and so on up to 8925, 93 in total, so deleted records are spread
  // through the file.
  for (std::size_t r = 1; r < 9'000; r += 97) {
    individuals[r * testing::kIndividualSize + testing::kIndividualFlag] = 'D';
  }
  const Bytes names = UnlinkedNameFile(texts);
  const Bytes marriages = RecordFileOf(kMarriage, std::vector<Slots>(5'000, Slots{{5, 2}}));
  SmallDataSet walked(names, individuals, marriages);
  ProgressLog walkProgress;
  OpenDataSet walkedOpen;
  RebuildInMemory(walked.fs, walked.files, {}, walkProgress, walkedOpen);
  walkedOpen.CloseAll();

  SmallDataSet set(names, individuals, marriages);
  ProgressLog progress;
  RehearseAndReplay(set, progress);
  EXPECT_EQ(set.Now(), walked.Now());
  EXPECT_EQ(progress.log(), walkProgress.log());
}

// A rehearsal whose journal, copies or size do not add up to the walk its
// files make stops the replay: nothing it cannot account for is taken.
TEST(ReplayTest, ARehearsalAtOddsWithItsFilesStopsTheReplay) {
  const Bytes names = UnlinkedNameFile({"Smith", "John"});
  const Bytes individuals = RecordFileOf(kIndividual, {{{1, 2}, {2, 1}}, {{1, 1}}});
  const Bytes marriages = RecordFileOf(kMarriage, {{{5, 2}}});
  struct Change {
    const char* what;
    std::function<void(Rehearsal&, const DataFiles&)> make;
    std::string stop;
  };
  // The disk is left alone here; the rehearsal is altered. The extra name write belongs to no
  // record write, so RequireComplete finds it unmade. The lowered newSize makes NAME2.TMP start
  // too small, and the size check after the walk fails. The short copy is reported at record 1,
  // the first of the block it cannot cover, not at the missing record 2.
  const std::vector<Change> changes = {
      {"a name write past the last record written",
       [](Rehearsal& rehearsal, const DataFiles&) { rehearsal.journal.AddNameWrites(1)[0] = {1, {}}; }, "NAME2.TMP"},
      {"a NAME2.TMP smaller than the walk makes it",
       [](Rehearsal& rehearsal, const DataFiles&) { --rehearsal.newSize; }, "NAME2.TMP"},
      {"a copy of INDIV2.DAT one record short",
       [](Rehearsal& rehearsal, const DataFiles& files) {
         Bytes shorter = *rehearsal.copies.GetFile(files.individuals);
         shorter.resize(shorter.size() - kIndividualRecordSize);
         rehearsal.copies.SetFile(files.individuals, shorter);
       },
       "INDIV2.DAT record 1"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    SmallDataSet set(names, individuals, marriages);
    std::unique_ptr<Rehearsal> rehearsal =
        Rehearse(set.fs, set.files, FilesAsRead::Read(set.fs, AllDataFilePaths(set.files)), {});
    change.make(*rehearsal, set.files);
    NoProgress progress;
    OpenDataSet open;
    try {
      StartReplay(set.fs, set.files, {}, open, *rehearsal);
      Replay(set.files, progress, open, *rehearsal);
      ADD_FAILURE() << "expected a run-time error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.Report(), ReportHeading(ErrorCode::kChangedDuringRun) +
                                    "the data files changed after the check before writing, " + change.stop);
    }
  }
}

TEST(ReplayTest, AChangeAfterTheReplayIsFoundBeforeTheExchange) {
  const Bytes names = UnlinkedNameFile({"Smith", "John"});
  struct Change {
    const char* what;
    std::function<void(Bytes&)> make;
  };
  // Flipping a bit changes the byte whatever it held. The length cases are found before any byte
  // is compared, because the file is opened with a record size of 1 and measured in bytes. In
  // INDIV2.DAT the last byte lies beyond the first 1,048,576 bytes compared, so a later part has
  // to be read.
  const std::vector<Change> changes = {
      {"a byte of the second record", [](Bytes& bytes) { bytes[kNameRecordSize + 3] ^= 0x20; }},
      {"the last byte", [](Bytes& bytes) { bytes.back() ^= 0x01; }},
      {"a byte more", [](Bytes& bytes) { bytes.push_back(0); }},
      {"a byte less", [](Bytes& bytes) { bytes.pop_back(); }},
  };
  // INDIV2.DAT longer than a part the comparison reads at a time.
  const Bytes individuals = RecordFileOf(kIndividual, std::vector<Slots>(12'000, Slots{{1, 2}}));
  // These four files exist side by side only until the exchange, when NAME2.TMP takes NAME2.DAT's
  // place.
  for (const char* file : {"/d/name2.dat", "/d/indiv2.dat", "/d/marr2.dat", "/d/name2.tmp"}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(file) + ", " + change.what);
      SmallDataSet set(names, individuals, RecordFileOf(kMarriage, {{{5, 1}}, {{5, 2}}}));
      NoProgress progress;
      const std::unique_ptr<Rehearsal> rehearsal = RehearseAndReplay(set, progress);
      // Passing here first shows that the error below comes from the change and not from the
      // replay.
      EXPECT_NO_THROW(RequireFilesAsReplayed(set.fs, set.files, *rehearsal)) << "before the change";
      Bytes changed = *set.fs.GetFile(file);
      change.make(changed);
      set.fs.SetFile(file, changed);
      try {
        RequireFilesAsReplayed(set.fs, set.files, *rehearsal);
        ADD_FAILURE() << "the change went unseen";
      } catch (const RunError& error) {
        EXPECT_EQ(error.code(), ErrorCode::kChangedDuringRun);
      }
    }
  }
}

TEST(ReplayTest, TheStatesAfterTheRunAreThoseOfTheFilesItLeaves) {
  SmallDataSet set(UnlinkedNameFile({"Smith", "John", "Smith"}), RecordFileOf(kIndividual, {{{1, 1}, {2, 2}, {3, 3}}}),
              RecordFileOf(kMarriage, {{{5, 1}}, {{5, 3}}}));
  NoProgress progress;
  const std::unique_ptr<Rehearsal> rehearsal = RehearseAndReplay(set, progress);
  // Worked out from the rehearsal's copies before the rename, with NAME2.TMP's bytes already
  // listed under NAME2.DAT's path.
  const std::vector<FileState> expected = StatesAfterTheRun(set.files, *rehearsal);
  // Makes the exchange by hand; without it NAME2.DAT would still hold the old names and the last
  // state could not be compared.
  ASSERT_TRUE(set.fs.RenameReplacing(set.files.newNames, set.files.names));
  std::vector<FileState> now;
  // The same order as StatesAfterTheRun returns, since the vectors are compared element by
  // element.
  for (const std::string& path : {set.files.individuals, set.files.marriages, set.files.names}) {
    now.push_back(StateOf(path, *set.fs.GetFile(path)));
  }
  EXPECT_EQ(expected, now);
}

}  // namespace
}  // namespace rollshear
