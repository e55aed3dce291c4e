#include "app/rehearsal.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "paf/name_file.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"
#include "tests/support/small_data_set.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "Text1" to "Text|count|", NUL padded.
Bytes Names(int count) {
  std::vector<std::string> texts;
  for (int i = 1; i <= count; ++i) texts.push_back("Text" + std::to_string(i));
  return testing::UnlinkedNameFile(texts, 0);
}

// |records| records (1 on) with the given slots; |extra| bytes of a
// partial record after them.
Bytes Records(RecordKind kind, const testing::Slots& slots, std::size_t extra = 0, int records = 1) {
  Bytes bytes = testing::RecordFileOf(kind, std::vector<testing::Slots>(static_cast<std::size_t>(records), slots));
  bytes.resize(bytes.size() + extra, 0);
  return bytes;
}

// The stop a rehearsal of the set in /d/ meets, or nothing when it passes.
// The walk on one thread, and spread over three.
constexpr int kWalkThreads[] = {1, 3};

std::optional<RunError> StopOfRehearsal(MemoryFileSystem& disk, const EditSelection& selection, int threads) {
  const DataFiles files = LocateDataFiles(disk, "/d/");
  try {
    Rehearse(disk, files, FilesAsRead::Read(disk, AllDataFilePaths(files)), selection, threads);
  } catch (const RunError& stop) {
    return stop;
  }
  return std::nullopt;
}

struct StopCase {
  const char* name;
  Bytes individuals;
  Bytes marriages;
  EditSelection selection;
  ErrorCode code;
  const char* message;  // empty when the run completes
};

TEST(RehearsalTest, DataBorneStopsAreFoundBeforeAnythingIsWritten) {
  EditSelection addCounties;
  addCounties.CountyOption = '1';
  addCounties.CountyLevelBirthDeath = '2';
  const std::vector<StopCase> cases = {
      {"clean", Records(kIndividual, {{1, 2}, {8, 3}}), Records(kMarriage, {{3, 1}}, 0, 2), {}, {}, ""},
      {"partial individual record", Records(kIndividual, {{1, 2}}, 50), {}, {}, ErrorCode::kReadFailed,
       "INDIV2.DAT ends with a partial record after record 1; nothing was changed"},
      {"partial marriage record", Records(kIndividual, {}), Records(kMarriage, {{3, 1}}, 10, 2), {},
       ErrorCode::kReadFailed, "MARR2.DAT ends with a partial record after record 2; nothing was changed"},
      {"one and a half marriages: no walk", Records(kIndividual, {}), Records(kMarriage, {}, 14, 0), {}, {},
       ""},
      {"pointer beyond the end", Records(kIndividual, {{1, 2}, {8, 700}}), {}, {}, ErrorCode::kReadFailed,
       "INDIV2.DAT record 1 slot 8 points to name record 700, beyond the end of NAME2.DAT; nothing was changed"},
      {"pointer read by the classification", Records(kIndividual, {{7, 2}, {8, 65535}}), {}, addCounties,
       ErrorCode::kReadFailed,
       "INDIV2.DAT record 1 slot 8 points to name record 65535, beyond the end of NAME2.DAT; nothing was "
       "changed"},
      {"marriage pointer", Records(kIndividual, {}), Records(kMarriage, {{5, 4}}, 0, 2), {}, ErrorCode::kReadFailed,
       "MARR2.DAT record 1 slot 5 points to name record 4, beyond the end of NAME2.DAT; nothing was changed"},
  };
  for (const StopCase& c : cases) {
    for (const int threads : kWalkThreads) {
      MemoryFileSystem disk;
      disk.SetFile("/d/name2.dat", Names(3));
      disk.SetFile("/d/indiv2.dat", c.individuals);
      disk.SetFile("/d/marr2.dat", c.marriages);
      const std::optional<RunError> stop = StopOfRehearsal(disk, c.selection, threads);
      SCOPED_TRACE(std::to_string(threads) + " threads");
      if (std::string(c.message).empty()) {
        EXPECT_FALSE(stop) << c.name << ": " << stop->what();
      } else {
        ASSERT_TRUE(stop) << c.name;
        EXPECT_EQ(stop->code(), c.code) << c.name;
        EXPECT_STREQ(stop->what(), c.message) << c.name;
      }
      EXPECT_EQ(disk.GetFile("/d/indiv2.dat"), c.individuals) << c.name;
      EXPECT_EQ(disk.FilePaths().size(), 3u) << c.name << ": no NAME2.TMP on the disk";
    }
  }
}

// MARR2.DAT missing, a directory, or there but left out of the files as
// read (as one that cannot be read is): each stops the run as its open
// would.
TEST(RehearsalTest, MissingAndUnopenableFiles) {
  enum class Marriages { kMissing, kDirectory, kNotRead };
  struct Case {
    const char* name;
    Marriages marriages;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {"missing", Marriages::kMissing, ErrorCode::kFileNotFound, "open failed, MARR2.DAT; nothing was changed"},
      {"a directory", Marriages::kDirectory, ErrorCode::kAccessDenied, "open failed, MARR2.DAT; nothing was changed"},
      {"not read", Marriages::kNotRead, ErrorCode::kAccessDenied, "open failed, MARR2.DAT; nothing was changed"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    disk.SetFile("/d/name2.dat", Names(1));
    disk.SetFile("/d/indiv2.dat", Records(kIndividual, {{1, 1}}));
    if (c.marriages == Marriages::kDirectory) disk.AddDirectory("/d/marr2.dat");
    const DataFiles files = LocateDataFiles(disk, "/d/");
    const FilesAsRead asRead = FilesAsRead::Read(disk, AllDataFilePaths(files));
    if (c.marriages == Marriages::kNotRead) disk.SetFile(files.marriages, Records(kMarriage, {}));
    try {
      Rehearse(disk, files, asRead, {});
      ADD_FAILURE() << c.name << ": the rehearsal went on";
    } catch (const RunError& stop) {
      EXPECT_EQ(stop.code(), c.code) << c.name;
      EXPECT_STREQ(stop.what(), c.message) << c.name;
    }
  }
}

TEST(RehearsalTest, ANameFileBeyond65536RecordsIsFound) {
  // 65535 distinct texts after the header and the root need record 65536.
  constexpr int kTexts = 65535;
  std::vector<testing::Slots> records((kTexts + 23) / 24);
  for (int i = 0; i < kTexts; ++i) {
    records[static_cast<std::size_t>(i / 24)].emplace_back(1 + i % 24, static_cast<std::uint16_t>(i + 1));
  }
  MemoryFileSystem disk;
  disk.SetFile("/d/name2.dat", Names(kTexts));
  disk.SetFile("/d/indiv2.dat", testing::RecordFileOf(kIndividual, records));
  disk.SetFile("/d/marr2.dat", {});
  for (const int threads : kWalkThreads) {
    const std::optional<RunError> stop = StopOfRehearsal(disk, {}, threads);
    ASSERT_TRUE(stop) << threads << " threads";
    EXPECT_EQ(stop->code(), ErrorCode::kNameFileFull) << threads << " threads";
    EXPECT_STREQ(stop->what(), "the new name file would need more than 65536 records; nothing was changed");
  }
}

// Every call an observer of the walk gets, one line each: the slot with its
// three texts and the record they landed on, or the record written back.
class CallLog final : public WalkObserver {
 public:
  void Repointed(RecordKind kind, std::int64_t recordNumber, int slot, std::string_view read,
                 std::string_view afterCounty, std::string_view placed, NamePointer placedRecord) override {
    calls_.push_back(std::string(1, static_cast<char>(kind)) + " " + std::to_string(recordNumber) + " slot " +
                     std::to_string(slot) + " [" + std::string(read) + "] [" + std::string(afterCounty) + "] [" +
                     std::string(placed) + "] " + std::to_string(placedRecord));
  }
  void Rewritten(RecordKind kind, std::int64_t recordNumber, std::span<const std::uint8_t> record) override {
    calls_.push_back(std::string(1, static_cast<char>(kind)) + " " + std::to_string(recordNumber) + " written " +
                     std::string(record.begin(), record.end()));
  }
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  std::vector<std::string> calls_;
};

// Old texts as PAF pads them, for every edit to act on: names in two
// letter cases, counties with and without their term, states by name and
// by code, a state whose full name is longer than a node keeps, countries,
// and a text that fills all 17 characters.
const std::vector<std::string> kPlaceTexts = {
    "Smith", "SMITH", "John", "Adams", "Adams County", "Adams Co.", "Adams Co", "Lafayette Parish", "Travis",
    "Texas", "TX", "Tex.", "Louisiana", "La", "DC", "New York", "N.Y.", "Ontario", "United States", "USA", "usa",
    "England", "Abcdefghijklmnopq", "Quincy"};

Bytes PlaceNames() { return testing::UnlinkedNameFile(kPlaceTexts); }

// Records whose slots meet the same texts and places again and again, in
// an order that mixes them, with some slots empty and some records
// deleted: the kept walk recalls most slots.
std::vector<testing::RecordSlots> MixedSlots(RecordKind kind, int count) {
  const auto texts = static_cast<std::uint32_t>(kPlaceTexts.size());
  std::vector<testing::RecordSlots> records;
  std::uint32_t mix = 1994;
  for (int r = 1; r <= count; ++r) {
    testing::RecordSlots record{{}, r % 17 == 0};
    for (int slot = 1; slot <= static_cast<int>(testing::LayoutOf(kind).slotBytes.size()); ++slot) {
      mix = mix * 1103515245 + 12345;
      const std::uint32_t pick = (mix >> 16) % (texts + 3);
      if (pick < texts) record.slots.emplace_back(slot, static_cast<std::uint16_t>(pick + 1));
    }
    records.push_back(record);
  }
  return records;
}

Bytes MixedRecords(RecordKind kind, int count) {
  return testing::RecordFileOf(testing::LayoutOf(kind), MixedSlots(kind, count));
}

// Every choice of the menu: each pair of options, none or one of them,
// with level answers that differ from one choice to the next.
std::vector<EditSelection> EveryChoice() {
  std::vector<EditSelection> choices;
  int index = 0;
  for (const char county : {' ', kAddCountyTerms, kRemoveCountyTerms}) {
    for (const char state : {' ', kStateNamesToCodes, kCodesToStateNames}) {
      for (const char usa : {' ', kPutUsaAtLevelFour, kRemoveUsaFromLevelFour}) {
        EditSelection selection;
        const auto level = [index](int bit, char low) { return static_cast<char>(low + ((index >> bit) & 1)); };
        if (county != ' ') {
          selection.CountyOption = county;
          selection.CountyLevelBirthDeath = level(0, '2');
          selection.CountyLevelChristening = level(1, '2');
          selection.CountyLevelBurial = level(2, '2');
        }
        if (state != ' ') {
          selection.StateOption = state;
          selection.StateLevelBirthDeath = level(1, '3');
          selection.StateLevelChristening = level(2, '3');
          selection.StateLevelBurial = level(0, '3');
        }
        selection.UsaOption = usa;
        choices.push_back(selection);
        ++index;
      }
    }
  }
  return choices;
}

struct FollowedWalk {
  RebuildSizes sizes;
  std::vector<std::string> calls;
  MemoryFileSystem copies;
  std::string stop;  // empty when the walks went to their end
};

FollowedWalk Follow(const MemoryFileSystem& set, const EditSelection& selection, WalkMemory memory) {
  MemoryFileSystem disk = set;
  FollowedWalk walk;
  CallLog log;
  try {
    walk.sizes = RehearseFollowed(disk, LocateDataFiles(disk, "/d/"), selection, memory, log, walk.copies);
  } catch (const RunError& error) {
    walk.stop = error.what();
  }
  walk.calls = log.calls();
  return walk;
}

// The kept walk tells its observer of every slot and every record exactly
// what the plain walk, the reference, tells it: for slots whose outcome it
// recalls, the texts the slot it was kept for went through.
TEST(RehearsalTest, BothWalksTellAnObserverTheVerySame) {
  MemoryFileSystem set;
  set.SetFile("/d/name2.dat", PlaceNames());
  set.SetFile("/d/indiv2.dat", MixedRecords(kIndividual, 400));
  set.SetFile("/d/marr2.dat", MixedRecords(kMarriage, 150));
  for (const EditSelection& selection : EveryChoice()) {
    SCOPED_TRACE(std::string("county ") + selection.CountyOption + selection.CountyLevelBirthDeath +
                 selection.CountyLevelChristening + selection.CountyLevelBurial + ", state " + selection.StateOption +
                 selection.StateLevelBirthDeath + selection.StateLevelChristening + selection.StateLevelBurial +
                 ", USA " + selection.UsaOption);
    const FollowedWalk plain = Follow(set, selection, WalkMemory::kPlain);
    const FollowedWalk kept = Follow(set, selection, WalkMemory::kKept);
    ASSERT_GT(plain.calls.size(), 400u);
    ASSERT_EQ(kept.calls.size(), plain.calls.size());
    const auto differs = std::mismatch(kept.calls.begin(), kept.calls.end(), plain.calls.begin());
    EXPECT_EQ(differs.first, kept.calls.end()) << "kept: " << *differs.first << "\nplain: " << *differs.second;
    EXPECT_EQ(kept.sizes.newSize, plain.sizes.newSize);
    EXPECT_EQ(kept.copies.FilesUnder("/d/"), plain.copies.FilesUnder("/d/"));
  }
}

// Followed, as for the preview, the kept walk still recalls every slot
// like one met before: a text is read, edited and placed once for each of
// its keys, and the slots that share a key are told as kept, however many
// there are. A walk that placed each of them afresh would tell the same,
// only many times slower and larger.
TEST(RehearsalTest, AFollowedKeptWalkPlacesATextOnceForAllTheSlotsThatShareItsKey) {
  class Counts final : public WalkObserver {
   public:
    void Repointed(RecordKind, std::int64_t, int, std::string_view, std::string_view, std::string_view,
                   NamePointer) override {
      ++placed;
    }
    void RepointedAsRecalled(RecordKind, std::int64_t, std::span<const RecalledSlot> slots) override {
      recalled += static_cast<std::int64_t>(slots.size());
    }
    void Rewritten(RecordKind, std::int64_t, std::span<const std::uint8_t>) override {}
    std::int64_t placed = 0;
    std::int64_t recalled = 0;
  };
  constexpr int kRecords = 2'000;
  // A name, and place 1's county (Adams, record 4) and state (Texas, 10),
  // in every record: one key each, with counties added and USA put in.
  MemoryFileSystem disk;
  disk.SetFile("/d/name2.dat", PlaceNames());
  disk.SetFile("/d/indiv2.dat",
               testing::RecordFileOf(testing::kIndividualLayout,
                                     std::vector<testing::RecordSlots>(kRecords, {{{1, 1}, {7, 4}, {8, 10}}})));
  disk.SetFile("/d/marr2.dat", Bytes(testing::kMarriageSize, 0));
  const EditSelection selection{.CountyOption = kAddCountyTerms,
                                .UsaOption = kPutUsaAtLevelFour,
                                .CountyLevelBirthDeath = '2',
                                .CountyLevelBurial = '2',
                                .CountyLevelChristening = '2'};
  Counts counts;
  MemoryFileSystem copies;
  RehearseFollowed(disk, LocateDataFiles(disk, "/d/"), selection, WalkMemory::kKept, counts, copies);
  EXPECT_EQ(counts.placed, 3);
  EXPECT_EQ(counts.placed + counts.recalled, 3 * kRecords);
}

// A stop in the middle of a record: both walks have told the very same up
// to the slot that stops them, the slots before it in its record included.
TEST(RehearsalTest, BothWalksTellTheVerySameUpToAStop) {
  MemoryFileSystem set;
  set.SetFile("/d/name2.dat", PlaceNames());
  std::vector<testing::RecordSlots> individuals = MixedSlots(kIndividual, 400);
  testing::Slots& stopping = individuals[300 - 1].slots;
  std::erase_if(stopping, [](const auto& slot) { return slot.first == 20; });
  stopping.emplace_back(20, 999);
  set.SetFile("/d/indiv2.dat", testing::RecordFileOf(testing::kIndividualLayout, individuals));
  set.SetFile("/d/marr2.dat", MixedRecords(kMarriage, 150));
  const FollowedWalk plain = Follow(set, {}, WalkMemory::kPlain);
  const FollowedWalk kept = Follow(set, {}, WalkMemory::kKept);
  EXPECT_NE(plain.stop.find("INDIV2.DAT record 300 slot 20 points to name record 999"), std::string::npos)
      << plain.stop;
  EXPECT_EQ(kept.stop, plain.stop);
  ASSERT_GT(plain.calls.size(), 300u);
  EXPECT_EQ(kept.calls, plain.calls);
}

// A walk is shared out on as many threads as were asked for, but never
// more than have 8192 individual records each; at least one.
TEST(RehearsalTest, TheWalkTakesThreadsOnlyForEnoughRecords) {
  struct Case {
    const char* name;
    std::size_t individuals;  // bytes of INDIV2.DAT
    int asked;
    int threads;
  };
  const std::size_t record = kIndividualRecordSize;
  const std::vector<Case> cases = {
      {"no INDIV2.DAT", 0, 4, 1},
      {"one record short of a thread's share", 8191 * record, 4, 1},
      {"two threads' shares", 2 * 8192 * record, 4, 2},
      {"more shares than threads asked for", 3 * 8192 * record, 2, 2},
      {"one thread asked for", 3 * 8192 * record, 1, 1},
      {"fewer than one asked for", 3 * 8192 * record, -1, 1},
      {"none asked for: one a core, up to 8", 9 * 8192 * record, 0,
       std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8)},
  };
  for (const Case& c : cases) {
    testing::SmallDataSet set(Names(1), Bytes(c.individuals, 0), Bytes());
    if (c.individuals == 0) set.fs.Erase(set.files.individuals);
    const FilesAsRead asRead = FilesAsRead::Read(set.fs, AllDataFilePaths(set.files));
    EXPECT_EQ(WalkThreadsFor(set.files, asRead, c.asked), c.threads) << c.name;
  }
}

}  // namespace
}  // namespace rollshear
