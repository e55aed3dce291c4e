#include "app/rebuild.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/rehearsal.h"
#include "app/run_stops.h"
#include "app/walk_memory.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"
#include "tests/support/record_builder.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;

// A name file as PAF writes it: a header, then one record per text, padded
// with |pad| (old PAF files pad with blanks) unless the text fills all 17
// bytes.
Bytes OldNameFile(const std::vector<std::string>& texts, char pad = ' ') {
  Bytes bytes(kNameRecordSize, ' ');
  for (const std::string& text : texts) {
    NameRecord record{};
    std::fill(record.begin() + kTextByte, record.begin() + kRightLinkByte, static_cast<std::uint8_t>(pad));
    std::copy(text.begin(), text.end(), record.begin() + kTextByte);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

using Slots = std::vector<std::pair<int, std::uint16_t>>;

const testing::RecordLayout& LayoutOf(RecordKind kind) {
  return kind == kMarriage ? testing::kMarriageLayout : testing::kIndividualLayout;
}

// Record 0, then one live record per entry, spelled out apart from the
// program's slot map; every byte the slots leave alone is filled, so that
// a byte the walk should carry through but changes shows.
Bytes RecordFile(RecordKind kind, const std::vector<Slots>& records) {
  std::vector<testing::RecordSlots> planned;
  for (const Slots& slots : records) planned.push_back({slots});
  return testing::RecordFileOf(LayoutOf(kind), planned);
}

// A data set in /d/ of a file system of its own.
struct DataSet {
  DataSet(const Bytes& names, const Bytes& individuals, const Bytes& marriages) {
    fs.SetFile("/d/name2.dat", names);
    fs.SetFile("/d/indiv2.dat", individuals);
    fs.SetFile("/d/marr2.dat", marriages);
    files = LocateDataFiles(fs, "/d/");
  }
  Files Now() const { return fs.FilesUnder("/d/"); }

  // The rehearsal without edits, then its replay on these files, closed.
  std::unique_ptr<Rehearsal> RehearseAndReplay(WalkProgress& progress) {
    std::unique_ptr<Rehearsal> rehearsal = Rehearse(fs, files, FilesAsRead::Read(fs, AllDataFilePaths(files)), {});
    OpenDataSet open;
    StartReplay(fs, files, {}, open, *rehearsal);
    Replay(files, progress, open, *rehearsal);
    open.CloseAll();
    return rehearsal;
  }

  // A full rebuild with |memory|; the stop's report when it stops.
  std::optional<std::string> Rebuild(const EditSelection& selection, WalkMemory memory) {
    NoProgress progress;
    OpenDataSet open;
    RebuildChoices choices;
    choices.memory = memory;
    try {
      RebuildNameFile(fs, files, selection, progress, open, choices);
    } catch (const RunError& error) {
      return error.Report();
    }
    open.CloseAll();
    return std::nullopt;
  }

  MemoryFileSystem fs;
  DataFiles files;
};

// The progress told, as a line of text.
class ProgressLog : public WalkProgress {
 public:
  void IndividualWalkBegins() override { log_ += "I"; }
  void AtIndividual(std::int64_t recordNumber) override { log_ += " " + std::to_string(recordNumber); }
  void MarriageWalkBegins() override { log_ += " M"; }
  void AtMarriage(std::int64_t recordNumber) override { log_ += " " + std::to_string(recordNumber); }
  const std::string& log() const { return log_; }

 private:
  std::string log_;
};

// The texts of a name file's records 1 on, up to their first NUL.
std::vector<std::string> TextsOf(const Bytes& names) {
  std::vector<std::string> texts;
  for (std::size_t at = kNameRecordSize; at + kNameRecordSize <= names.size(); at += kNameRecordSize) {
    std::string text(names.begin() + static_cast<std::ptrdiff_t>(at + kTextByte),
                     names.begin() + static_cast<std::ptrdiff_t>(at + kRightLinkByte));
    texts.push_back(text.substr(0, text.find('\0')));
  }
  return texts;
}

// The text the slot points to after the rebuild.
std::string TextAt(const DataSet& set, RecordKind kind, std::int64_t number, int slot) {
  const Bytes records = *set.fs.GetFile(kind == kIndividual ? "/d/indiv2.dat" : "/d/marr2.dat");
  const Bytes newNames = *set.fs.GetFile("/d/name2.tmp");
  const NamePointer pointer = testing::SlotPointerOf(LayoutOf(kind), records, static_cast<std::size_t>(number), slot);
  if (pointer == 0) return "";
  return TextsOf(newNames).at(static_cast<std::size_t>(pointer - 1));
}

// The hooks read the texts they judge from the old name file, through the
// slots as they stand when the slot in hand is re-homed.
TEST(RebuildTest, TheHooksJudgeTheOldTextsOfThePlace) {
  const EditSelection addCountiesAndUsa{.CountyOption = kAddCountyTerms,
                                        .UsaOption = kPutUsaAtLevelFour,
                                        .CountyLevelBirthDeath = '2'};
  // 1 Adams, 2 Louisiana, 3 Texas, 4 England, 5 Illinois
  const Bytes names = OldNameFile({"Adams", "Louisiana", "Texas", "England", "Illinois"});
  for (const WalkMemory memory : {WalkMemory::kPlain, WalkMemory::kKept}) {
    SCOPED_TRACE(memory == WalkMemory::kPlain ? "plain" : "kept");
    DataSet set(names,
                RecordFile(kIndividual, {{{7, 1}, {8, 2}},           // Adams in Louisiana
                                         {{7, 1}, {8, 3}},           // Adams in Texas
                                         {{7, 1}, {8, 4}},           // Adams in England
                                         {{7, 1}},                   // Adams, no state
                                         {{7, 1}, {8, 5}, {16, 4}}}),  // option 5: level 3 Illinois
                RecordFile(kMarriage, {}));
    ASSERT_EQ(set.Rebuild(addCountiesAndUsa, memory), std::nullopt);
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
  fs.SetFile("/n", OldNameFile({"Adams"}));
  std::unique_ptr<rollshear::RecordFile> names = fs.OpenRecordFile("/n", kNameRecordSize, "NAME2.DAT").file;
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
  fs.SetFile("/n", OldNameFile({"Adams", "Texas"}));
  std::unique_ptr<rollshear::RecordFile> names = fs.OpenRecordFile("/n", kNameRecordSize, "NAME2.DAT").file;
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
  const Bytes names = OldNameFile({"Adams Co", "Nebraska", "La"});
  const EditSelection addCounties{.CountyOption = kAddCountyTerms, .CountyLevelBirthDeath = '2'};
  DataSet set(names, RecordFile(kIndividual, {{{7, 1}, {8, 2}}, {{7, 1}, {8, 3}}}), RecordFile(kMarriage, {}));
  ASSERT_EQ(set.Rebuild(addCounties, WalkMemory::kKept), std::nullopt);
  EXPECT_EQ(TextAt(set, kIndividual, 1, 7), "Adams Co.");
  EXPECT_EQ(TextAt(set, kIndividual, 2, 7), "Adams Co Par.");
}

// A text filling all 17 bytes never equals a node: each slot that points to
// it gets a node of its own.
TEST(RebuildTest, ATextWithoutNulIsPlacedAnewForEverySlot) {
  const Bytes names = OldNameFile({"Abcdefghijklmnopq"});
  DataSet set(names, RecordFile(kIndividual, {{{1, 1}, {2, 1}}}), RecordFile(kMarriage, {{{5, 1}}}));
  ASSERT_EQ(set.Rebuild({}, WalkMemory::kKept), std::nullopt);
  const Bytes newNames = *set.fs.GetFile("/d/name2.tmp");
  EXPECT_EQ(TextsOf(newNames), (std::vector<std::string>{"NAME", "Abcdefghijklmnop", "Abcdefghijklmnop",
                                                         "Abcdefghijklmnop"}));
}

TEST(RebuildTest, APointerBeyondTheOldNameFileNamesItsSlot) {
  const Bytes names = OldNameFile({"Adams", "Texas"});
  const EditSelection addCounties{.CountyOption = kAddCountyTerms, .CountyLevelBirthDeath = '2'};
  struct Case {
    const char* name;
    Bytes individuals;
    EditSelection selection;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"the slot in hand", RecordFile(kIndividual, {{{1, 1}}, {{3, 9}}}), {},
       "Runtime error 100: INDIV2.DAT record 2 slot 3 points to name record 9, beyond the end of NAME2.DAT"},
      {"the next slot, for the county hook", RecordFile(kIndividual, {{{7, 1}, {8, 700}}}), addCounties,
       "Runtime error 100: INDIV2.DAT record 1 slot 8 points to name record 700, beyond the end of NAME2.DAT"},
  };
  for (const Case& c : cases) {
    for (const WalkMemory memory : {WalkMemory::kPlain, WalkMemory::kKept}) {
      DataSet set(names, c.individuals, RecordFile(kMarriage, {}));
      EXPECT_EQ(set.Rebuild(c.selection, memory), c.report) << c.name;
    }
  }
}

// The replay makes the rehearsal's rebuild again from its journal: the very
// files and progress a walk gives. Data files changed after the rehearsal
// stop it before the first write that depends on them; of the data set's
// own files, none is written then.
TEST(ReplayTest, MakesTheRehearsalsRebuildAgainOrStopsBeforeAChangedFile) {
  const Bytes names = OldNameFile({"Smith", "unused", "John"});
  const Bytes individuals = RecordFile(kIndividual, {{{1, 3}, {2, 1}}, {{1, 1}}});
  const Bytes marriages = RecordFile(kMarriage, {{{5, 3}}, {{5, 1}}});
  DataSet walked(names, individuals, marriages);
  ProgressLog walkProgress;
  OpenDataSet walkedOpen;
  const RebuildSizes walkedSizes =
      RebuildNameFile(walked.fs, walked.files, {}, walkProgress, walkedOpen);
  walkedOpen.CloseAll();

  struct Change {
    const char* what;
    std::function<void(MemoryFileSystem&)> make;
    std::string stop;  // empty when the replay completes
  };
  const std::vector<Change> changes = {
      {"nothing", [](MemoryFileSystem&) {}, ""},
      {"a slot of INDIV2.DAT record 1",
       [](MemoryFileSystem& fs) { fs.SetFile("/d/indiv2.dat", RecordFile(kIndividual, {{{1, 2}, {2, 1}}, {{1, 1}}})); },
       "INDIV2.DAT record 1"},
      {"INDIV2.DAT one record longer",
       [](MemoryFileSystem& fs) {
         Bytes longer = *fs.GetFile("/d/indiv2.dat");
         longer.resize(longer.size() + kIndividualRecordSize, 0);
         fs.SetFile("/d/indiv2.dat", longer);
       },
       "INDIV2.DAT"},
      {"INDIV2.DAT record 2 deleted",
       [](MemoryFileSystem& fs) {
         Bytes deleted = *fs.GetFile("/d/indiv2.dat");
         deleted[2 * testing::kIndividualSize + testing::kIndividualFlag] = 'D';
         fs.SetFile("/d/indiv2.dat", deleted);
       },
       "INDIV2.DAT record 2"},
      {"a text of NAME2.DAT",
       [&](MemoryFileSystem& fs) { fs.SetFile("/d/name2.dat", OldNameFile({"Smith", "unused", "Joan"})); },
       "NAME2.DAT"},
      {"a NAME2.TMP made by another program",
       [](MemoryFileSystem& fs) { fs.SetFile("/d/name2.tmp", Bytes(10 * kNameRecordSize, 'x')); }, "NAME2.TMP"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    DataSet set(names, individuals, marriages);
    std::unique_ptr<Rehearsal> rehearsal =
        Rehearse(set.fs, set.files, FilesAsRead::Read(set.fs, AllDataFilePaths(set.files)), {});
    change.make(set.fs);
    Files changed = set.Now();
    changed.erase("/d/name2.tmp");
    ProgressLog progress;
    OpenDataSet open;
    try {
      StartReplay(set.fs, set.files, {}, open, *rehearsal);
      const RebuildSizes sizes = Replay(set.files, progress, open, *rehearsal);
      open.CloseAll();
      EXPECT_EQ(change.stop, "") << "expected a run-time error";
      EXPECT_EQ(sizes.oldSize, walkedSizes.oldSize);
      EXPECT_EQ(sizes.newSize, walkedSizes.newSize);
      EXPECT_EQ(set.Now(), walked.Now());
      EXPECT_EQ(progress.log(), walkProgress.log());
      EXPECT_NO_THROW(RequireFilesAsReplayed(set.fs, set.files, *rehearsal));
    } catch (const RunError& error) {
      EXPECT_EQ(error.Report(), ReportHeading(ErrorCode::kChangedDuringRun) +
                                    "the data files changed after the check before writing, " + change.stop);
      Files now = set.Now();
      now.erase("/d/name2.tmp");
      EXPECT_EQ(now, changed);
    }
  }
}

// Many blocks of records, with deleted ones among them: the very files and
// progress of the walk.
TEST(ReplayTest, MakesTheWalksFilesOverManyBlocks) {
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("Name" + std::to_string(i * 7919 % 300));
  std::vector<Slots> records;
  for (int r = 0; r < 9'000; ++r) {
    records.push_back(
        {{1, static_cast<std::uint16_t>(1 + r % 300)}, {6, static_cast<std::uint16_t>(1 + r * 31 % 300)}});
  }
  Bytes individuals = RecordFile(kIndividual, records);
  for (std::size_t r = 1; r < 9'000; r += 97) {
    individuals[r * testing::kIndividualSize + testing::kIndividualFlag] = 'D';
  }
  const Bytes names = OldNameFile(texts);
  const Bytes marriages = RecordFile(kMarriage, std::vector<Slots>(5'000, Slots{{5, 2}}));
  DataSet walked(names, individuals, marriages);
  ProgressLog walkProgress;
  OpenDataSet walkedOpen;
  RebuildNameFile(walked.fs, walked.files, {}, walkProgress, walkedOpen);
  walkedOpen.CloseAll();

  DataSet set(names, individuals, marriages);
  ProgressLog progress;
  set.RehearseAndReplay(progress);
  EXPECT_EQ(set.Now(), walked.Now());
  EXPECT_EQ(progress.log(), walkProgress.log());
}

TEST(ReplayTest, AChangeAfterTheReplayIsFoundBeforeTheExchange) {
  const Bytes names = OldNameFile({"Smith", "John"});
  struct Change {
    const char* what;
    std::function<void(Bytes&)> make;
  };
  const std::vector<Change> changes = {
      {"a byte of the second record", [](Bytes& bytes) { bytes[kNameRecordSize + 3] ^= 0x20; }},
      {"the last byte", [](Bytes& bytes) { bytes.back() ^= 0x01; }},
      {"a byte more", [](Bytes& bytes) { bytes.push_back(0); }},
      {"a byte less", [](Bytes& bytes) { bytes.pop_back(); }},
  };
  // INDIV2.DAT longer than a part the comparison reads at a time.
  const Bytes individuals = RecordFile(kIndividual, std::vector<Slots>(12'000, Slots{{1, 2}}));
  for (const char* file : {"/d/name2.dat", "/d/indiv2.dat", "/d/marr2.dat", "/d/name2.tmp"}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(file) + ", " + change.what);
      DataSet set(names, individuals, RecordFile(kMarriage, {{{5, 1}}, {{5, 2}}}));
      NoProgress progress;
      const std::unique_ptr<Rehearsal> rehearsal = set.RehearseAndReplay(progress);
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
  DataSet set(OldNameFile({"Smith", "John", "Smith"}), RecordFile(kIndividual, {{{1, 1}, {2, 2}, {3, 3}}}),
              RecordFile(kMarriage, {{{5, 1}}, {{5, 3}}}));
  NoProgress progress;
  const std::unique_ptr<Rehearsal> rehearsal = set.RehearseAndReplay(progress);
  const std::vector<FileState> expected = StatesAfterTheRun(set.files, *rehearsal);
  ASSERT_TRUE(set.fs.RenameReplacing(set.files.newNames, set.files.names));
  std::vector<FileState> now;
  for (const std::string& path : {set.files.individuals, set.files.marriages, set.files.names}) {
    now.push_back(StateOf(path, *set.fs.GetFile(path)));
  }
  EXPECT_EQ(expected, now);
}

}  // namespace
}  // namespace rollshear
