#include "app/walk_journal.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"

namespace rollshear {
namespace {

// A record changed anywhere, by any bit, or cut short, has another
// fingerprint: the run on the disk relies on it to see records changed
// since the check.
TEST(WalkJournalTest, EveryOneBitChangeOfARecordChangesItsFingerprint) {
  std::vector<std::uint8_t> record(kIndividualRecordSize);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7);
  std::set<std::uint64_t> seen = {FingerprintOf(record)};
  for (std::size_t byte = 0; byte < record.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> changed = record;
      changed[byte] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_TRUE(seen.insert(FingerprintOf(changed)).second) << "byte " << byte << " bit " << bit;
    }
  }
  const std::vector<std::uint8_t> zeros(kMarriageRecordSize, 0);
  const std::vector<std::uint8_t> longerZeros(kMarriageRecordSize + 1, 0);
  EXPECT_NE(FingerprintOf(zeros), FingerprintOf(longerZeros));
}

// The journal keeps the writes in the order made: each record's name writes
// end where its own write comes, and a record file's copy is written too.
TEST(WalkJournalTest, NotesWritesInTheOrderMade) {
  MemoryFileSystem fs;
  fs.SetFile("/i", std::vector<std::uint8_t>(3 * kMarriageRecordSize, 1));
  fs.SetFile("/n", std::vector<std::uint8_t>(2 * kNameRecordSize, 0));
  std::unique_ptr<RecordFile> records = fs.OpenRecordFile("/i", kMarriageRecordSize, "MARR2.DAT").file;
  std::unique_ptr<RecordFile> names = fs.OpenRecordFile("/n", kNameRecordSize, "NAME2.TMP").file;
  WalkJournal journal;
  std::unique_ptr<RecordFile> notedRecords = journal.NotingRecordWrites(kMarriage, *records);
  std::unique_ptr<RecordFile> notedNames = journal.NotingNameWrites(*names);

  const std::vector<std::uint8_t> asRead(kMarriageRecordSize, 1);
  const std::vector<std::uint8_t> rewritten(kMarriageRecordSize, 2);
  const NameRecord node{'x'};
  notedNames->WriteRecord(1, node);
  notedNames->WriteRecord(2, node);
  notedRecords->WriteRecord(1, rewritten);
  notedRecords->WriteRecord(2, rewritten);
  notedNames->WriteRecord(3, node);

  ASSERT_EQ(journal.nameWrites().size(), 3u);
  EXPECT_EQ(journal.nameWrites()[2].record, 3);
  ASSERT_EQ(journal.recordWrites(kMarriage).size(), 2u);
  EXPECT_EQ(journal.recordWrites(kMarriage)[0].number, 1);
  EXPECT_EQ(journal.recordWrites(kMarriage)[0].nameWritesEnd, 2u);
  EXPECT_EQ(journal.recordWrites(kMarriage)[1].nameWritesEnd, 2u);
  EXPECT_EQ(journal.recordWrites(kMarriage)[1].fingerprintAsRead, FingerprintOf(asRead));
  EXPECT_TRUE(journal.recordWrites(kIndividual).empty());
  std::vector<std::uint8_t> nowInFile(kMarriageRecordSize);
  records->ReadRecord(2, nowInFile);
  EXPECT_EQ(nowInFile, rewritten);
  EXPECT_EQ(fs.GetFile("/n")->size(), 4 * kNameRecordSize);
}

}  // namespace
}  // namespace rollshear
