#include "app/rehearsal.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "paf/name_file.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Names(int count) {
  Bytes bytes(kNameRecordSize, ' ');
  for (int i = 1; i <= count; ++i) {
    NameRecord record{};
    const std::string text = "Text" + std::to_string(i);
    std::copy(text.begin(), text.end(), record.begin() + kTextByte);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Record 1 with the given slots; |extra| bytes of a partial record after it.
Bytes Records(RecordKind kind, const std::vector<std::pair<int, NamePointer>>& slots, std::size_t extra = 0,
              int records = 1) {
  const std::size_t size = RecordSize(kind);
  Bytes bytes((records + 1) * size + extra, 0);
  for (int r = 1; r <= records; ++r) {
    std::span<std::uint8_t> record(bytes.data() + r * size, size);
    for (auto [slot, pointer] : slots) {
      SlotPointer at = GetSlotPointer(kind, record, slot);
      SetSlotPointer(record, pointer, at.lowPosition, at.highPosition);
    }
  }
  return bytes;
}

// The stop a rehearsal of the set in /d/ meets, or nothing when it passes.
std::optional<RunError> StopOfRehearsal(MemoryFileSystem& disk, const EditSelection& selection) {
  const DataFiles files = LocateDataFiles(disk, "/d/");
  try {
    Rehearse(disk, files, FilesAsRead::Read(disk, AllDataFilePaths(files)), selection);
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
    MemoryFileSystem disk;
    disk.SetFile("/d/name2.dat", Names(3));
    disk.SetFile("/d/indiv2.dat", c.individuals);
    disk.SetFile("/d/marr2.dat", c.marriages);
    const std::optional<RunError> stop = StopOfRehearsal(disk, c.selection);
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

TEST(RehearsalTest, MissingAndUnopenableFiles) {
  struct Case {
    const char* name;
    bool marriagesIsDirectory;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {"missing", false, ErrorCode::kFileNotFound, "open failed, MARR2.DAT; nothing was changed"},
      {"a directory", true, ErrorCode::kAccessDenied, "open failed, MARR2.DAT; nothing was changed"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    disk.SetFile("/d/name2.dat", Names(1));
    disk.SetFile("/d/indiv2.dat", Records(kIndividual, {{1, 1}}));
    if (c.marriagesIsDirectory) disk.AddDirectory("/d/marr2.dat");
    const std::optional<RunError> stop = StopOfRehearsal(disk, {});
    ASSERT_TRUE(stop) << c.name;
    EXPECT_EQ(stop->code(), c.code) << c.name;
    EXPECT_STREQ(stop->what(), c.message) << c.name;
  }
}

TEST(RehearsalTest, ANameFileBeyond65536RecordsIsFound) {
  // 65535 distinct texts after the header and the root need record 65536.
  constexpr int kTexts = 65535;
  std::vector<std::pair<int, NamePointer>> none;
  const int records = (kTexts + 23) / 24;
  Bytes individuals((records + 1) * kIndividualRecordSize, 0);
  for (int i = 0; i < kTexts; ++i) {
    std::span<std::uint8_t> record(individuals.data() + (1 + i / 24) * kIndividualRecordSize, kIndividualRecordSize);
    SlotPointer at = GetSlotPointer(kIndividual, record, 1 + i % 24);
    SetSlotPointer(record, i + 1, at.lowPosition, at.highPosition);
  }
  MemoryFileSystem disk;
  disk.SetFile("/d/name2.dat", Names(kTexts));
  disk.SetFile("/d/indiv2.dat", individuals);
  disk.SetFile("/d/marr2.dat", {});
  const std::optional<RunError> stop = StopOfRehearsal(disk, {});
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code(), kNameFileFull);
  EXPECT_STREQ(stop->what(), "the new name file would need more than 65536 records; nothing was changed");
}

}  // namespace
}  // namespace rollshear
