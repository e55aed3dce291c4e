#include "app/rebuild.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/walk_memory.h"
#include "paf/data_file_names.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"
#include "tests/support/small_data_set.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RecordFileOf;
using testing::SmallDataSet;
using testing::UnlinkedNameFile;

// The walks, by what they keep and on how many threads.
struct Walk {
  const char* name;
  WalkMemory memory;
  int threads;
};
constexpr Walk kWalks[] = {{"plain", WalkMemory::kPlain, 1}, {"kept", WalkMemory::kKept, 1},
                           {"kept, spread over three threads", WalkMemory::kKept, 3}};

// A full rebuild of |set| with |memory|; the stop's report when it stops.
std::optional<std::string> Rebuild(SmallDataSet& set, const EditSelection& selection, WalkMemory memory,
                                   int threads = 1) {
  NoProgress progress;
  OpenDataSet open;
  RebuildChoices choices;
  choices.memory = memory;
  choices.threads = threads;
  try {
    RebuildInMemory(set.fs, set.files, selection, progress, open, choices);
  } catch (const RunError& error) {
    return error.Report();
  }
  open.CloseAll();
  return std::nullopt;
}

// The texts of a name file's records 1 on, up to their first NUL.
std::vector<std::string> TextsOf(const Bytes& names) {
  std::vector<std::string> texts;
  for (std::size_t at = testing::kNameSize; at + testing::kNameSize <= names.size(); at += testing::kNameSize) {
    std::string text(names.begin() + static_cast<std::ptrdiff_t>(at + testing::kNameTextByte),
                     names.begin() + static_cast<std::ptrdiff_t>(at + testing::kNameRightLinkByte));
    texts.push_back(text.substr(0, text.find('\0')));
  }
  return texts;
}

// The text the slot points to after the rebuild.
std::string TextAt(const SmallDataSet& set, RecordKind kind, std::int64_t number, int slot) {
  const Bytes records = *set.fs.GetFile(kind == kIndividual ? "/d/indiv2.dat" : "/d/marr2.dat");
  const Bytes newNames = *set.fs.GetFile("/d/name2.tmp");
  const NamePointer pointer =
      testing::SlotPointerOf(testing::LayoutOf(kind), records, static_cast<std::size_t>(number), slot);
  if (pointer == 0) return "";
  return TextsOf(newNames).at(static_cast<std::size_t>(pointer - 1));
}

// The hooks read the texts they judge from the old name file, through the
// slots as they stand when the slot in hand is re-pointed.
TEST(RebuildTest, TheHooksJudgeTheOldTextsOfThePlace) {
  const EditSelection addCountiesAndUsa{.CountyOption = kAddCountyTerms,
                                        .UsaOption = kPutUsaAtLevelFour,
                                        .CountyLevelBirthDeath = '2'};
  // 1 Adams, 2 Louisiana, 3 Texas, 4 England, 5 Illinois
  const Bytes names = UnlinkedNameFile({"Adams", "Louisiana", "Texas", "England", "Illinois"});
  for (const Walk& walk : kWalks) {
    SCOPED_TRACE(walk.name);
    SmallDataSet set(names,
                RecordFileOf(kIndividual, {{{7, 1}, {8, 2}},           // Adams in Louisiana
                                         {{7, 1}, {8, 3}},           // Adams in Texas
                                         {{7, 1}, {8, 4}},           // Adams in England
                                         {{7, 1}},                   // Adams, no state
                                         {{7, 1}, {8, 5}, {16, 4}}}),  // option 5: level 3 Illinois
                RecordFileOf(kMarriage, {}));
    ASSERT_EQ(Rebuild(set, addCountiesAndUsa, walk.memory, walk.threads), std::nullopt);
    EXPECT_EQ(TextAt(set, kIndividual, 1, 7), "Adams Par.");
    EXPECT_EQ(TextAt(set, kIndividual, 2, 7), "Adams Co.");
    EXPECT_EQ(TextAt(set, kIndividual, 3, 7), "Adams");
    EXPECT_EQ(TextAt(set, kIndividual, 4, 7), "Adams");
    EXPECT_EQ(TextAt(set, kIndividual, 5, 9), "USA") << "level 3 of place 1 names a state";
    EXPECT_EQ(TextAt(set, kIndividual, 5, 17), "") << "level 3 of place 3 does not";
  }
}

// A slot like one met before may take that one's outcome only when all that
// decides it is the same: the group of its hooks, its old record and, where
// the county hook looks, the class of the next slot's text. And only a text
// that lands on the same node each time it is placed repeats.
TEST(RebuildTest, AnOutcomeIsReusedOnlyWhereItRepeats) {
  struct Case {
    const char* name;
    NameText placed;
    bool repeats;
  };
  const std::vector<Case> cases = {
      {"17 characters ending in NUL", MakeNameText("Adams Co."), true},
      {"17 characters, none of them NUL", NameText("Abcdefghijklmnopq"), false},
      {"a full name longer than 16 characters", NameText("District of Columbia"), false},
      {"a text of NUL characters only", NameText(kNameTextSize, '\0'), true},
      {"shorter than 17 characters", NameText("Adams"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(RepeatsWherePlaced(c.placed), c.repeats) << c.name;

  MemoryFileSystem fs;
  fs.SetFile("/n", UnlinkedNameFile({"Adams"}));
  std::unique_ptr<rollshear::RecordFile> names =
      fs.OpenRecordFile("/n", kNameRecordSize, DataFileName(DataFile::kNames)).file;
  KeptWalkMemory memory(*names);
  const SlotKey key{1, kStateWithCounties, 1};
  memory.Keep(key, SlotOutcome{7, 2});
  ASSERT_NE(memory.Recall(key), nullptr);
  EXPECT_EQ(memory.Recall(key)->placed, 7);
  EXPECT_EQ(memory.Recall(key)->usaMark, 2);
  const std::vector<std::pair<const char*, SlotKey>> others = {
      {"another group", {0, kStateWithCounties, 1}},
      {"another class of the next slot", {1, kStateWithParishes, 1}},
      {"no class of the next slot", {1, kNoClass, 1}},
      {"another old record", {1, kStateWithCounties, 2}},
  };
  for (const auto& [what, other] : others) EXPECT_EQ(memory.Recall(other), nullptr) << what;
}

// For a walk that is followed, the texts a slot went through are kept
// beside its outcome, each for its own key, and only when all three have
// 17 characters.
TEST(RebuildTest, TheTextsOfASlotAreKeptForItsKeyAlone) {
  const NameText adams = MakeNameText("Adams");
  const NameText adamsCo = MakeNameText("Adams Co.");
  const std::optional<SlotTexts> texts = SlotTextsOf(adams, adamsCo, adamsCo);
  ASSERT_TRUE(texts);
  EXPECT_EQ(std::string(texts->read.begin(), texts->read.end()), adams);
  EXPECT_EQ(std::string(texts->afterCounty.begin(), texts->afterCounty.end()), adamsCo);
  EXPECT_EQ(std::string(texts->placed.begin(), texts->placed.end()), adamsCo);
  const NameText longer = "District of Columbia";
  const NameText shorter = "Adams";
  EXPECT_FALSE(SlotTextsOf(shorter, adamsCo, adamsCo)) << "read";
  EXPECT_FALSE(SlotTextsOf(adams, longer, adamsCo)) << "after the county edit";
  EXPECT_FALSE(SlotTextsOf(adams, adamsCo, longer)) << "placed";

  MemoryFileSystem fs;
  fs.SetFile("/n", UnlinkedNameFile({"Adams", "Texas"}));
  std::unique_ptr<rollshear::RecordFile> names =
      fs.OpenRecordFile("/n", kNameRecordSize, DataFileName(DataFile::kNames)).file;
  KeptWalkMemory memory(*names);
  const SlotKey key{1, kStateWithCounties, 1};
  const SlotKey other{1, kStateWithCounties, 2};
  EXPECT_EQ(memory.RecallTexts(key).texts, nullptr) << "nothing kept yet";
  memory.KeepTexts(key, *texts);
  const std::optional<SlotTexts> texas = SlotTextsOf(MakeNameText("Texas"), MakeNameText("Texas"), MakeNameText("TX"));
  memory.KeepTexts(other, *texas);
  ASSERT_NE(memory.RecallTexts(key).texts, nullptr);
  EXPECT_EQ(memory.RecallTexts(key).texts->afterCounty, texts->afterCounty);
  ASSERT_NE(memory.RecallTexts(other).texts, nullptr);
  EXPECT_EQ(memory.RecallTexts(other).texts->placed, texas->placed);
  EXPECT_NE(memory.RecallTexts(key).number, memory.RecallTexts(other).number) << "each kept texts has its number";
  EXPECT_NE(memory.RecallTexts(key).number, 0u);
  const std::vector<std::pair<const char*, SlotKey>> unknown = {
      {"another group", {0, kStateWithCounties, 1}},
      {"another class of the next slot", {1, kStateWithParishes, 1}},
      {"another old record", {1, kStateWithCounties, 3}},
  };
  for (const auto& [what, unknownKey] : unknown) EXPECT_EQ(memory.RecallTexts(unknownKey).texts, nullptr) << what;
}

// Two records share one county text; the state that follows it differs.
TEST(RebuildTest, ACountyTextBeforeAnotherStateIsEditedAgain) {
  const Bytes names = UnlinkedNameFile({"Adams Co", "Nebraska", "La"});
  const EditSelection addCounties{.CountyOption = kAddCountyTerms, .CountyLevelBirthDeath = '2'};
  SmallDataSet set(names, RecordFileOf(kIndividual, {{{7, 1}, {8, 2}}, {{7, 1}, {8, 3}}}), RecordFileOf(kMarriage, {}));
  ASSERT_EQ(Rebuild(set, addCounties, WalkMemory::kKept), std::nullopt);
  EXPECT_EQ(TextAt(set, kIndividual, 1, 7), "Adams Co.");
  EXPECT_EQ(TextAt(set, kIndividual, 2, 7), "Adams Co Par.");
}

// A text filling all 17 bytes never equals a node: each slot that points to
// it gets a node of its own.
TEST(RebuildTest, ATextWithoutNulIsPlacedAnewForEverySlot) {
  const Bytes names = UnlinkedNameFile({"Abcdefghijklmnopq"});
  for (const Walk& walk : kWalks) {
    SmallDataSet set(names, RecordFileOf(kIndividual, {{{1, 1}, {2, 1}}, {{3, 1}}}),
                     RecordFileOf(kMarriage, {{{5, 1}}}));
    ASSERT_EQ(Rebuild(set, {}, walk.memory, walk.threads), std::nullopt) << walk.name;
    const Bytes newNames = *set.fs.GetFile("/d/name2.tmp");
    EXPECT_EQ(TextsOf(newNames), (std::vector<std::string>{"NAME", "Abcdefghijklmnop", "Abcdefghijklmnop",
                                                           "Abcdefghijklmnop", "Abcdefghijklmnop"}))
        << walk.name;
    EXPECT_EQ(TextAt(set, kIndividual, 2, 3), "Abcdefghijklmnop") << walk.name;
    const Bytes individuals = *set.fs.GetFile("/d/indiv2.dat");
    EXPECT_EQ(testing::SlotPointerOf(testing::LayoutOf(kIndividual), individuals, 2, 3), 4) << walk.name;
    EXPECT_EQ(testing::SlotPointerOf(testing::LayoutOf(kIndividual), individuals, 1, 2), 3) << walk.name;
  }
}

TEST(RebuildTest, APointerBeyondTheOldNameFileNamesItsSlot) {
  const Bytes names = UnlinkedNameFile({"Adams", "Texas"});
  const EditSelection addCounties{.CountyOption = kAddCountyTerms, .CountyLevelBirthDeath = '2'};
  struct Case {
    const char* name;
    Bytes individuals;
    EditSelection selection;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"the slot in hand", RecordFileOf(kIndividual, {{{1, 1}}, {{3, 9}}}), {},
       "Runtime error 100: INDIV2.DAT record 2 slot 3 points to name record 9, beyond the end of NAME2.DAT"},
      {"the next slot, for the county hook", RecordFileOf(kIndividual, {{{7, 1}, {8, 700}}}), addCounties,
       "Runtime error 100: INDIV2.DAT record 1 slot 8 points to name record 700, beyond the end of NAME2.DAT"},
  };
  for (const Case& c : cases) {
    for (const Walk& walk : kWalks) {
      SmallDataSet set(names, c.individuals, RecordFileOf(kMarriage, {}));
      EXPECT_EQ(Rebuild(set, c.selection, walk.memory, walk.threads), c.report) << c.name << ", " << walk.name;
    }
  }
}

}  // namespace
}  // namespace rollshear
