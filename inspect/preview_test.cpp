/*
 * Runs PreviewRun over small files held in memory and compares the changes, sizes and stop message
 * it reports with values worked out by hand. A Fixture supplies the old names, the individuals and
 * a marriage file without marriages, while each test picks the individuals and the edit choices.
 * The slot pointers in the samples are record numbers in the Fixture's name list, so the two must
 * be changed together.
 */
#include "inspect/preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

using Bytes = FileSystem::Bytes;

// Blank padded, as PAF writes them; the links are not read by a run.
Bytes OldNames(const std::vector<std::string>& texts) {
  // Record 0 is the header, so the first text lands at record 1 and pointers count from there.
  Bytes bytes(kNameRecordSize, ' ');
  for (const std::string& text : texts) {
    // Both links stay 0. A text may have at most 17 characters, or the copy would run into the
    // right link.
    NameRecord record{};
    std::fill(record.begin() + kTextByte, record.begin() + kRightLinkByte, static_cast<std::uint8_t>(' '));
    std::copy(text.begin(), text.end(), record.begin() + kTextByte);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

using Slots = std::vector<std::pair<int, NamePointer>>;

// Each entry gives the deleted flag and the (slot, pointer) pairs of one record, the first entry
// becoming record 1. Slots not listed keep pointer 0, which means no text.
Bytes Individuals(const std::vector<std::pair<bool, Slots>>& records) {
  Bytes bytes(kIndividualRecordSize, 0x33);
  for (const auto& [deleted, slots] : records) {
    Bytes record(kIndividualRecordSize, 0);
    record[kIndividualFlagByte] = deleted ? kDeletedFlag : ' ';
    for (const auto& [slot, pointer] : slots) {
      // Only the slot's two byte positions are wanted here; the pointer read along with them is
      // still 0.
      const SlotPointer at = GetSlotPointer(kIndividual, record, slot);
      SetSlotPointer(record, pointer, at.lowPosition, at.highPosition);
    }
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

struct Fixture {
  MemoryFileSystem fs;
  DataFiles files = {"/d/indiv2.dat", "/d/marr2.dat", "/d/name2.dat", "/d/name2.tmp", "/d/alpha.dat"};

  explicit Fixture(Bytes individuals) {
    // By record: 1 NAME, 2 Quincy, 3 Adams County, 4 Illinois, 5 USA, 6 Smith, 7 Travis, 8 Texas,
    // 9 Unused.
    fs.SetFile(files.names, OldNames({"NAME", "Quincy", "Adams County", "Illinois", "USA", "Smith", "Travis",
                                      "Texas", "Unused"}));
    fs.SetFile(files.individuals, std::move(individuals));
    // This holds record 0 alone, and slots are followed from record 1, so marriages add nothing to
    // the counts.
    fs.SetFile(files.marriages, Bytes(kMarriageRecordSize, 0));
  }
};

Bytes SampleIndividuals() {
  return Individuals({
      {false, {{1, 6}, {6, 2}, {7, 3}, {8, 4}}},    // place 1 without level four
      {false, {{10, 2}, {11, 3}, {12, 4}, {13, 5}}},  // christening place with USA
      {true, {{7, 3}}},                              // deleted: not walked
      {false, {{7, 7}, {8, 8}, {9, 5}}},
  });
}

TEST(Preview, ListsEachTextChangeWithItsSlotsAndTheSizesOfTheRun) {
  Fixture set(SampleIndividuals());
  EditSelection selection;
  selection.CountyOption = '1';
  selection.CountyLevelBirthDeath = '2';
  selection.CountyLevelChristening = '2';
  selection.CountyLevelBurial = '2';
  selection.UsaOption = '5';
  const std::vector<std::string> before = set.fs.FilePaths();
  const Bytes individuals = *set.fs.GetFile(set.files.individuals);

  const RunPreview preview = PreviewRun(set.fs, set.files, selection);
  // Adams County is reached from record 1 slot 7 and record 2 slot 11, hence 2; the deleted record
  // 3 points to it too but does not count. The order matters to the comparison: most slots first.
  const std::vector<TextChange> county = {
      {MakeNameText("Adams County"), MakeNameText("Adams Co."), 2},
      {MakeNameText("Travis"), MakeNameText("Travis Co."), 1},
  };
  EXPECT_EQ(preview.county, county);
  EXPECT_TRUE(preview.state.empty());
  // Only place 1 of record 1 gains "USA": the others had it already.
  const std::vector<TextChange> usa = {{"", MakeNameText("USA"), 1}};
  EXPECT_EQ(preview.usa, usa);
  // NAME, USA, Smith, Quincy, Adams Co., Illinois, Travis Co., Texas and
  // the header, against ten records with Unused.
  EXPECT_EQ(preview.sizes.oldSize, 10);
  EXPECT_EQ(preview.sizes.newSize, 9);
  EXPECT_EQ(SummaryWords(preview.sizes), "deleted 1 records from");

  EXPECT_EQ(set.fs.FilePaths(), before) << "no NAME2.TMP";
  EXPECT_EQ(*set.fs.GetFile(set.files.individuals), individuals);
}

TEST(Preview, WithoutEditsThereAreNoChanges) {
  Fixture set(SampleIndividuals());
  const RunPreview preview = PreviewRun(set.fs, set.files, {});
  EXPECT_TRUE(preview.county.empty());
  EXPECT_TRUE(preview.state.empty());
  EXPECT_TRUE(preview.usa.empty());
  // Eight texts are reached and the header makes nine; no slot points to Unused.
  EXPECT_EQ(preview.sizes.newSize, 9);
}

TEST(Preview, AStopIsWordedAsTheRehearsalWordsIt) {
  // The name file ends at record 9, so pointer 70 cannot be read.
  Fixture set(Individuals({{false, {{1, 6}}}, {false, {{3, 70}}}}));
  try {
    PreviewRun(set.fs, set.files, {});
    FAIL() << "expected the run's stop";
  } catch (const RunError& stop) {
    EXPECT_STREQ(stop.what(), "INDIV2.DAT record 2 slot 3 points to name record 70, beyond the end of NAME2.DAT; "
                              "nothing was changed");
  }
}

TEST(Preview, SummaryWordsFollowTheRunsSummary) {
  EXPECT_EQ(SummaryWords({100, 60}), "deleted 40 records from");
  EXPECT_EQ(SummaryWords({100, 100}), "added 0 records to");
  EXPECT_EQ(SummaryWords({2, 3}), "added 1 records to");
}

}  // namespace
}  // namespace rollshear
