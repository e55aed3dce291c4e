/*
 * Sends writes through both noting wrappers over files in memory, then compares the journal and
 * the files underneath with what was written.
 */
#include "app/walk_journal.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"

namespace rollshear {
namespace {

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

  const std::vector<std::uint8_t> rewritten(kMarriageRecordSize, 2);
  const NameRecord node{'x'};
  notedNames->WriteRecord(1, node);
  notedNames->WriteRecord(2, node);
  notedRecords->WriteRecord(1, rewritten);
  notedRecords->WriteRecord(2, rewritten);
  // No record write follows, so this name write is in the journal but in no record's share: both
  // ends stay at 2.
  notedNames->WriteRecord(3, node);

  ASSERT_EQ(journal.nameWrites().size(), 3u);
  EXPECT_EQ(journal.nameWrites()[2].record, 3);
  ASSERT_EQ(journal.recordWrites(kMarriage).size(), 2u);
  EXPECT_EQ(journal.recordWrites(kMarriage)[0].number, 1);
  EXPECT_EQ(journal.recordWrites(kMarriage)[0].nameWritesEnd, 2u);
  // The same end as the record before, which means that no name write was made for this one.
  EXPECT_EQ(journal.recordWrites(kMarriage)[1].nameWritesEnd, 2u);
  EXPECT_TRUE(journal.recordWrites(kIndividual).empty());
  std::vector<std::uint8_t> nowInFile(kMarriageRecordSize);
  records->ReadRecord(2, nowInFile);
  EXPECT_EQ(nowInFile, rewritten);
  // The file began with records 0 and 1; the write to 1 replaced a record, those to 2 and 3
  // lengthened it to four.
  EXPECT_EQ(fs.GetFile("/n")->size(), 4 * kNameRecordSize);
}

}  // namespace
}  // namespace rollshear
