#include "survey/preview.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"
#include "tests/support/record_builder.h"

namespace rollshear {
namespace {

using Bytes = FileSystem::Bytes;

// Blank padded, as PAF writes them; the links are not read by a run.
Bytes OldNames(const std::vector<std::string>& texts) {
  Bytes bytes(kNameRecordSize, ' ');
  for (const std::string& text : texts) {
    NameRecord record{};
    std::fill(record.begin() + kTextByte, record.begin() + kRightLinkByte, static_cast<std::uint8_t>(' '));
    std::copy(text.begin(), text.end(), record.begin() + kTextByte);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

using Slots = std::vector<std::pair<int, std::uint16_t>>;

// Spelled out apart from the program's slot map: each record deleted or
// not, with its slots.
Bytes Individuals(const std::vector<std::pair<bool, Slots>>& records) {
  std::vector<testing::RecordSlots> planned;
  for (const auto& [deleted, slots] : records) planned.push_back({slots, deleted});
  return testing::RecordFileOf(testing::kIndividualLayout, planned);
}

struct Fixture {
  MemoryFileSystem fs;
  DataFiles files = {"/d/indiv2.dat", "/d/marr2.dat", "/d/name2.dat", "/d/name2.tmp", "/d/alpha.dat"};

  explicit Fixture(Bytes individuals) {
    fs.SetFile(files.names, OldNames({"NAME", "Quincy", "Adams County", "Illinois", "USA", "Smith", "Travis",
                                      "Texas", "Unused"}));
    fs.SetFile(files.individuals, std::move(individuals));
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

// Option 6 clears each level four that names USA: the change is from the
// text the walk placed there to no text at all.
TEST(Preview, TheUsaRemovedFromLevelFourIsAChangeToNoText) {
  Fixture set(SampleIndividuals());
  EditSelection selection;
  selection.UsaOption = kRemoveUsaFromLevelFour;
  const RunPreview preview = PreviewRun(set.fs, set.files, selection);
  const std::vector<TextChange> usa = {{MakeNameText("USA"), "", 2}};
  EXPECT_EQ(preview.usa, usa);
}

TEST(Preview, WithoutEditsThereAreNoChanges) {
  Fixture set(SampleIndividuals());
  const RunPreview preview = PreviewRun(set.fs, set.files, {});
  EXPECT_TRUE(preview.county.empty());
  EXPECT_TRUE(preview.state.empty());
  EXPECT_TRUE(preview.usa.empty());
  EXPECT_EQ(preview.sizes.newSize, 9);
}

TEST(Preview, AStopIsWordedAsTheRehearsalWordsIt) {
  Fixture set(Individuals({{false, {{1, 6}}}, {false, {{3, 70}}}}));
  try {
    PreviewRun(set.fs, set.files, {});
    FAIL() << "expected the run's stop";
  } catch (const RunError& stop) {
    EXPECT_STREQ(stop.what(), "INDIV2.DAT record 2 slot 3 points to name record 70, beyond the end of NAME2.DAT; "
                              "nothing was changed");
  }
}

// Texts that merge in the new name file: SMITH is placed before Smith and
// smith, Name meets the root NAME, United States comes before UNITED
// STATES, usa meets the seeded USA of option 5, and DC becomes District of
// Columbia with option 4, of which a node keeps "District of Colu".
struct MergeFixture {
  MemoryFileSystem fs;
  DataFiles files = {"/d/indiv2.dat", "/d/marr2.dat", "/d/name2.dat", "/d/name2.tmp", "/d/alpha.dat"};

  MergeFixture() {
    fs.SetFile(files.names, OldNames({"NAME", "Smith", "SMITH", "smith", "Name", "Quincy", "Illinois", "usa",
                                      "United States", "UNITED STATES", "DC", "DISTRICT OF COLU"}));
    fs.SetFile(files.individuals, Individuals({
                                      {false, {{1, 3}, {3, 2}}},
                                      {false, {{1, 2}, {22, 4}, {23, 5}}},
                                      {true, {{1, 4}}},  // deleted: not walked
                                      {false, {{6, 6}, {8, 7}, {9, 9}}},
                                      {false, {{8, 7}, {9, 8}}},
                                      {false, {{9, 10}}},
                                      {false, {{8, 11}, {16, 12}}},
                                  }));
    fs.SetFile(files.marriages, Bytes(kMarriageRecordSize, 0));
  }
};

Spelling Spelled(const char* text, std::int64_t slots) { return {MakeNameText(text), slots}; }

}  // namespace

// Merges as a failed test shows them: "SMITH 1 <- Smith 2, smith 1".
void PrintTo(const Spelling& spelling, std::ostream* out) {
  *out << ::testing::PrintToString(spelling.text) << " " << spelling.slots;
}
void PrintTo(const Merge& merge, std::ostream* out) {
  PrintTo(merge.kept, out);
  *out << " <-";
  for (const Spelling& other : merge.others) {
    *out << " ";
    PrintTo(other, out);
  }
}

namespace {

TEST(Preview, ListsEachRecordThatKeepsOneSpellingForOthersWithTheSlotsOfEach) {
  const Merge smith = {Spelled("SMITH", 1), {Spelled("Smith", 2), Spelled("smith", 1)}};
  const Merge name = {Spelled("NAME", 0), {Spelled("Name", 1)}};
  const Merge unitedStates = {Spelled("United States", 1), {Spelled("UNITED STATES", 1)}};
  struct Case {
    const char* name;
    EditSelection selection;
    std::vector<Merge> merges;
  };
  EditSelection usa;
  usa.UsaOption = '5';
  EditSelection codesToNames;
  codesToNames.StateOption = '4';
  codesToNames.StateLevelBirthDeath = '3';
  codesToNames.StateLevelChristening = '3';
  codesToNames.StateLevelBurial = '3';
  const std::vector<Case> cases = {
      // Equal slots: on the kept texts' bytes.
      {"no edits", {}, {smith, name, unitedStates}},
      // The only slot of United States is pointed to USA after the walk
      // placed it: no slot keeps that spelling. The usa of record 5 is
      // placed at the seeded USA.
      {"USA put in level four",
       usa,
       {smith, name, {Spelled("USA", 0), {Spelled("usa", 1)}},
        {Spelled("United States", 0), {Spelled("UNITED STATES", 1)}}}},
      // District of Columbia is kept as its first 16 characters.
      {"codes to names",
       codesToNames,
       {smith, {Spelled("District of Colu", 1), {Spelled("DISTRICT OF COLU", 1)}}, name, unitedStates}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergeFixture set;
    const RunPreview preview = PreviewRun(set.fs, set.files, c.selection);
    EXPECT_EQ(preview.merges, c.merges);
  }
}

// The root "NAME" is a record like the others for the merges: a slot
// spelled "NAME" carries the kept spelling, and slots spelled otherwise are
// counted whether the walk tells each of them or recalls them as kept.
TEST(Preview, SlotsThatMergeIntoTheRootAreCounted) {
  MemoryFileSystem fs;
  const DataFiles files = {"/d/indiv2.dat", "/d/marr2.dat", "/d/name2.dat", "/d/name2.tmp", "/d/alpha.dat"};
  // 1 NAME (the old root), 2 Name, 3 NAME, 4 name
  fs.SetFile(files.names, OldNames({"NAME", "Name", "NAME", "name"}));
  fs.SetFile(files.individuals, Individuals({
                                    {false, {{1, 2}, {2, 3}}},
                                    {false, {{1, 2}, {2, 3}}},
                                    {false, {{1, 2}, {22, 4}}},
                                }));
  fs.SetFile(files.marriages, Bytes(kMarriageRecordSize, 0));
  const RunPreview preview = PreviewRun(fs, files, {});
  const std::vector<Merge> merges = {{Spelled("NAME", 2), {Spelled("Name", 3), Spelled("name", 1)}}};
  EXPECT_EQ(preview.merges, merges);
}

// The level answers the places contradict are judged on the files as the
// run reads them, and known even when the run would stop.
TEST(Preview, TellsTheLevelAnswersThePlacesContradict) {
  testing::TypedPlaces places;
  for (int i = 0; i < 6; ++i) places.Individual({testing::TypedPlace{"Austin", "Travis", "Texas", "USA"}, {}, {}, {}});
  MemoryFileSystem fs;
  const DataFiles files = {"/d/indiv2.dat", "/d/marr2.dat", "/d/name2.dat", "/d/name2.tmp", "/d/alpha.dat"};
  fs.SetFile(files.names, places.Names());
  fs.SetFile(files.marriages, places.Marriages());
  EditSelection selection;
  selection.StateOption = kStateNamesToCodes;
  selection.StateLevelBirthDeath = '4';
  selection.StateLevelChristening = '3';
  selection.StateLevelBurial = '3';
  const std::vector<LevelWarning> expected = {
      {PlaceEvent::kBirthDeath, LevelQuestion::kStates, '4', '3', 6, 6}};
  for (const bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "a run that stops" : "a run that completes");
    testing::Bytes individuals = places.Individuals();
    if (stops) individuals[testing::kIndividualSize + testing::kIndividualSlotBytes[0]] = 0xFF;
    fs.SetFile(files.individuals, individuals);
    std::vector<LevelWarning> warnings;
    try {
      PreviewRun(fs, files, selection, &warnings);
      EXPECT_FALSE(stops);
    } catch (const RunError&) {
      EXPECT_TRUE(stops);
    }
    EXPECT_EQ(warnings, expected);
  }
  selection.StateLevelBirthDeath = '3';
  fs.SetFile(files.individuals, places.Individuals());
  std::vector<LevelWarning> none = {{}};
  PreviewRun(fs, files, selection, &none);
  EXPECT_TRUE(none.empty());
}

// Texts that reach one record of the new name file on several ways: each
// way's change is counted on its own, and the record keeps the spelling
// placed first. Marriages are followed like individuals.
TEST(Preview, EachWayToARecordIsCountedOnItsOwn) {
  MemoryFileSystem fs;
  const DataFiles files = {"/d/indiv2.dat", "/d/marr2.dat", "/d/name2.dat", "/d/name2.tmp", "/d/alpha.dat"};
  // 1 NAME, 2 Adams County, 3 Adams Co, 4 Adams, 5 ADAMS CO., 6 Adams Co.,
  // 7 Texas, 8 United States
  fs.SetFile(files.names, OldNames({"NAME", "Adams County", "Adams Co", "Adams", "ADAMS CO.", "Adams Co.", "Texas",
                                    "United States"}));
  std::vector<std::pair<bool, Slots>> individuals;
  const std::vector<std::uint16_t> counties = {2, 3, 4, 2, 5, 6, 3, 2, 4, 5, 2};
  for (const std::uint16_t county : counties) individuals.push_back({false, {{7, county}, {8, 7}, {9, 8}}});
  fs.SetFile(files.individuals, Individuals(individuals));
  // Marriage places, levels 1 to 4 in slots 1 to 4: Adams County in Texas,
  // once with the United States at level four and once without.
  fs.SetFile(files.marriages, testing::RecordFileOf(testing::kMarriageLayout,
                                                    {{{{2, 2}, {3, 7}, {4, 8}}}, {{{2, 2}, {3, 7}}}}));
  EditSelection selection;
  selection.CountyOption = kAddCountyTerms;
  selection.CountyLevelBirthDeath = '2';
  selection.CountyLevelChristening = '2';
  selection.CountyLevelBurial = '2';
  selection.UsaOption = kPutUsaAtLevelFour;

  const RunPreview preview = PreviewRun(fs, files, selection);
  const std::vector<TextChange> county = {
      {MakeNameText("Adams County"), MakeNameText("Adams Co."), 6},
      {MakeNameText("ADAMS CO."), MakeNameText("ADAMS Co."), 2},
      {MakeNameText("Adams"), MakeNameText("Adams Co."), 2},
      {MakeNameText("Adams Co"), MakeNameText("Adams Co."), 2},
  };
  EXPECT_EQ(preview.county, county);
  // Every place names Texas at level three: its level four points to USA,
  // from the United States or from no text.
  const std::vector<TextChange> usa = {{MakeNameText("United States"), MakeNameText("USA"), 12},
                                       {"", MakeNameText("USA"), 1}};
  EXPECT_EQ(preview.usa, usa);
  const std::vector<Merge> merges = {{Spelled("Adams Co.", 11), {Spelled("ADAMS Co.", 2)}}};
  EXPECT_EQ(preview.merges, merges);
  // NAME, USA, Adams Co., Texas, United States (placed before the USA edit
  // points its slots elsewhere) and the header.
  EXPECT_EQ(preview.sizes.newSize, 6);
}

// A spelling is merged only where slots carry it after the run: the USA
// edit points every slot of UNITED STATES to USA, and United States keeps
// its own.
TEST(Preview, ASpellingNoSlotCarriesAfterTheRunIsNoMerge) {
  MemoryFileSystem fs;
  const DataFiles files = {"/d/indiv2.dat", "/d/marr2.dat", "/d/name2.dat", "/d/name2.tmp", "/d/alpha.dat"};
  fs.SetFile(files.names, OldNames({"NAME", "United States", "UNITED STATES", "Texas"}));
  fs.SetFile(files.individuals, Individuals({
                                    {false, {{1, 2}, {8, 4}, {9, 3}}},
                                    {false, {{8, 4}, {9, 3}}},
                                    {false, {{2, 2}}},
                                }));
  fs.SetFile(files.marriages, Bytes(kMarriageRecordSize, 0));
  EditSelection selection;
  selection.UsaOption = kPutUsaAtLevelFour;

  const RunPreview preview = PreviewRun(fs, files, selection);
  EXPECT_TRUE(preview.merges.empty());
  const std::vector<TextChange> usa = {{MakeNameText("United States"), MakeNameText("USA"), 2}};
  EXPECT_EQ(preview.usa, usa) << "the text the walk placed, as its record keeps it";
}

// Full state names longer than a node keeps are placed as a new node for
// every slot that carries them.
TEST(Preview, AFullStateNameLongerThanANodeKeepsIsCountedForEverySlot) {
  MemoryFileSystem fs;
  const DataFiles files = {"/d/indiv2.dat", "/d/marr2.dat", "/d/name2.dat", "/d/name2.tmp", "/d/alpha.dat"};
  fs.SetFile(files.names, OldNames({"NAME", "DC", "TX", "Smith", "NT"}));
  fs.SetFile(files.individuals, Individuals({
                                    {false, {{1, 4}, {8, 2}}},
                                    {false, {{8, 2}, {12, 3}}},
                                    {false, {{1, 4}, {8, 3}, {12, 2}, {16, 2}, {20, 5}}},
                                }));
  fs.SetFile(files.marriages, Bytes(kMarriageRecordSize, 0));
  EditSelection selection;
  selection.StateOption = kCodesToStateNames;
  selection.StateLevelBirthDeath = '3';
  selection.StateLevelChristening = '3';
  selection.StateLevelBurial = '3';

  const RunPreview preview = PreviewRun(fs, files, selection);
  const std::vector<TextChange> state = {
      {MakeNameText("DC"), NameText("District of Columbia"), 4},
      {MakeNameText("TX"), MakeNameText("Texas"), 2},
      {MakeNameText("NT"), NameText("Northwest Territories"), 1},
  };
  EXPECT_EQ(preview.state, state);
  EXPECT_TRUE(preview.merges.empty());
  // NAME, Smith, Texas, four nodes "District of Colu", one "Northwest Terr"
  // and the header.
  EXPECT_EQ(preview.sizes.newSize, 9);
}

TEST(Preview, ChangedSlotsAreThoseOfTheOtherSpellings) {
  EXPECT_EQ(ChangedSlots({Spelled("SMITH", 5), {Spelled("Smith", 2), Spelled("smith", 1)}}), 3);
  EXPECT_EQ(ChangedSlots({Spelled("NAME", 0), {Spelled("Name", 4)}}), 4);
}

TEST(Preview, SummaryWordsFollowTheRunsSummary) {
  EXPECT_EQ(SummaryWords({100, 60}), "deleted 40 records from");
  EXPECT_EQ(SummaryWords({100, 100}), "added 0 records to");
  EXPECT_EQ(SummaryWords({2, 3}), "added 1 records to");
}

TEST(Preview, TheNameFilesSizesAsJsonAreNumbersOnly) {
  EXPECT_EQ(NameFileJson({83, 75}),
            "{\"recordsBefore\": 83, \"recordsAfter\": 75, \"deletedRecords\": 8, \"addedRecords\": 0}");
  EXPECT_EQ(NameFileJson({2, 3}),
            "{\"recordsBefore\": 2, \"recordsAfter\": 3, \"deletedRecords\": 0, \"addedRecords\": 1}");
  EXPECT_EQ(NameFileJson({5, 5}),
            "{\"recordsBefore\": 5, \"recordsAfter\": 5, \"deletedRecords\": 0, \"addedRecords\": 0}");
}

}  // namespace
}  // namespace rollshear
