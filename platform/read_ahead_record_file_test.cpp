/*
 * Checks a caching record file against a plain one open on the same file: a cached read is right
 * when it equals what the plain one returns. The fixture opens the pair, and each test writes
 * through the cached one and then reads both.
 */
#include "platform/read_ahead_record_file.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "tests/support/faulty_file_system.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Files {
  Files(std::size_t length) {
    Bytes bytes(length);
    // Over the 30 or 32 bytes used here each byte gets a value of its own (the last is 31 * 7 =
    // 217), so a read at a wrong offset shows.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    fs.SetFile("/f", bytes);
    plain = std::move(fs.OpenRecordFile("/f", 3, "F").file);
    cached = std::make_unique<ReadAheadRecordFile>(std::move(fs.OpenRecordFile("/f", 3, "F").file), 4, 2);
  }
  // Declared first, so that it is destroyed after the two record files opened from it.
  testing::FaultyFileSystem fs;
  std::unique_ptr<RecordFile> plain;
  std::unique_ptr<RecordFile> cached;
};

Bytes Read(RecordFile& file, std::int64_t record) {
  Bytes buffer(3);
  file.ReadRecord(record, buffer);
  return buffer;
}

TEST(ReadAheadRecordFileTest, ReadsWhatTheFileHoldsAfterEveryWrite) {
  Files files(3 * 10 + 2);  // ten whole records and a partial one
  // Ten records span three blocks of four, one more than the cache may keep.
  for (std::int64_t r = 0; r < 10; ++r) EXPECT_EQ(Read(*files.cached, r), Read(*files.plain, r)) << r;
  EXPECT_THROW(Read(*files.cached, 10), RunError) << "the partial record fails as in the file";
  EXPECT_THROW(Read(*files.cached, -1), RunError);

  const Bytes written = {1, 2, 3};
  files.cached->WriteRecord(5, written);
  EXPECT_EQ(Read(*files.plain, 5), written) << "written through at once";
  EXPECT_EQ(Read(*files.cached, 5), written);

  files.cached->WriteRecord(13, written);  // past the end, two blocks on
  EXPECT_EQ(files.cached->LengthInBytes(), 42);
  for (std::int64_t r = 0; r < 14; ++r) EXPECT_EQ(Read(*files.cached, r), Read(*files.plain, r)) << r;
}

TEST(ReadAheadRecordFileTest, AFailedWriteChangesNothing) {
  Files files(30);
  // Brings the block of record 2 into memory, so that the last read would show a block changed by
  // the failed write.
  EXPECT_EQ(Read(*files.cached, 2), Read(*files.plain, 2));
  files.fs.FailWriteNumber(1);
  EXPECT_THROW(files.cached->WriteRecord(2, Bytes{9, 9, 9}), RunError);
  EXPECT_EQ(Read(*files.cached, 2), Read(*files.plain, 2));
}

}  // namespace
}  // namespace rollshear
