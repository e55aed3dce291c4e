/*
 * Checks how the name file encodes records, compares keys and grows its search tree, using an
 * in-memory file system. The first tests call the pure record and key functions with hand-built
 * bytes. The fixture tests seed a new file, insert texts through one handle and read raw records
 * back, so links, stored letter case and record numbers are checked as stored. The last test reads
 * texts from a prepared old file.
 */
#include "paf/name_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paf/data_file_names.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Both links stay 0, as in a new leaf. The copy has no bound: 17 characters fill bytes 2 to 18
// exactly, and a longer text would run into the right link.
NameRecord RecordWithText(std::string_view text17) {
  NameRecord record{};
  std::copy(text17.begin(), text17.end(), record.begin() + kTextByte);
  return record;
}

std::string Text(std::string_view significant) { return MakeNameText(significant); }

TEST(NameFileTest, ReadingTurnsTrailingBlanksIntoNul) {
  // The scan runs from the end, so in the second case it blanks positions 17 to 6, passes over
  // 0x01, blanks position 5's neighbour at 4 and stops at "C". The 0x82 case needs the unsigned
  // comparison: taken as a negative char it would be passed over, and the blanks after "A" would
  // be lost.
  struct Case {
    std::string stored;  // the 17 bytes as stored
    std::string read;
  } cases[] = {
      {std::string(17, ' '), std::string(17, '\0')},
      {"ABC \x01" + std::string(12, ' '), std::string("ABC\0\x01", 5) + std::string(12, '\0')},
      {"Adams County     ", Text("Adams County")},
      {std::string("New York\0 x      ", 17), std::string("New York\0 x", 12) + std::string(5, '\0')},
      {std::string("A  \x82") + std::string(13, ' '), std::string("A  \x82") + std::string(13, '\0')},
      {"Abcdefghijklmnopq", "Abcdefghijklmnopq"},
      {std::string("AB \x1f ") + std::string(12, '\0'), std::string("AB\0\x1f\0", 5) + std::string(12, '\0')},
      // "!" is the first character above a blank: the scan stops there.
      {"Oh !" + std::string(13, ' '), "Oh !" + std::string(13, '\0')},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.stored.size(), 17u);
    EXPECT_EQ(TextOfRecord(RecordWithText(c.stored)), c.read) << "stored '" << c.stored << "'";
  }
}

TEST(NameFileTest, HeadersHoldTheRecordCount) {
  NameRecord provisional = ProvisionalHeader();
  NameRecord expected;
  expected.fill(' ');
  expected[1] = 0x02;
  expected[11] = '0';
  EXPECT_EQ(provisional, expected);

  // The digits give the last record number, not the count: 1235 records give "1234". The largest
  // file, 65536 records, needs five digits, bytes 1 to 5, well short of the "0" at byte 11.
  struct Case {
    std::int64_t count;
    std::string bytes;
  } cases[] = {
      {1235, " 1234      0         "},
      {2, " 1         0         "},
      {500, " 499       0         "},
      {65536, " 65535     0         "},
  };
  for (const Case& c : cases) {
    NameRecord header = FinalHeader(c.count);
    EXPECT_EQ(std::string(header.begin(), header.end()), c.bytes) << "count " << c.count;
  }
}

TEST(NameFileTest, KeysCompareAsUnsignedBytesWithPrefixFirst) {
  // The padding decides this one: after "LOUIS" the NUL meets "I" and sorts lower.
  EXPECT_LT(CompareKeys(KeyOf(Text("Louis")), KeyOf(Text("LOUISIANA"))), 0);
  EXPECT_EQ(CompareKeys(KeyOf(Text("texas")), KeyOf(Text("TEXAS"))), 0);
  EXPECT_LT(CompareKeys("ABC", std::string("ABC\0", 4)), 0);
  EXPECT_GT(CompareKeys("\x82", "z"), 0);
  EXPECT_LT(CompareKeys(std::string(17, '\0'), Text("A")), 0);
  // Characters after the 17th are not upper-cased.
  EXPECT_EQ(KeyOf("abcdefghijklmnopqrs"), "ABCDEFGHIJKLMNOPQrs");
}

// Start must run before Insert or Record, since it opens the file and sets next_. Insert passes
// next_ by reference, so successive calls continue the numbering.
class NewNameFileTest : public ::testing::Test {
 protected:
  void Start(bool withUsa) {
    fs_.AddDirectory("/data");
    file_ = StartNewNameFile(fs_, kPath, withUsa, next_);
  }
  NameRecord Record(NamePointer n) {
    NameRecord record;
    file_->ReadRecord(n, record);
    return record;
  }
  NamePointer Insert(const NameText& text) { return InsertNameText(*file_, text, next_); }

  static constexpr const char* kPath = "/data/name2.tmp";
  MemoryFileSystem fs_;
  std::unique_ptr<RecordFile> file_;
  std::int32_t next_ = 0;
};

TEST_F(NewNameFileTest, SeedsWithAndWithoutUsa) {
  Start(false);
  EXPECT_EQ(next_, 2);
  EXPECT_EQ(file_->SizeInRecords(), 2);
  EXPECT_EQ(Record(0), ProvisionalHeader());
  EXPECT_EQ(Record(1), RecordWithText(Text("NAME")));

  // The handle goes first, before the file system it was opened from is replaced.
  file_.reset();
  fs_ = MemoryFileSystem();
  Start(true);
  EXPECT_EQ(next_, 3);
  NameRecord root = RecordWithText(Text("NAME"));
  root[19] = 0x02;
  EXPECT_EQ(Record(1), root);
  EXPECT_EQ(Record(2), RecordWithText(Text("USA")));
}

TEST_F(NewNameFileTest, FirstTextsBecomeChildrenOfTheRoot) {
  Start(false);
  EXPECT_EQ(Insert(Text("ALABAMA")), 2);
  NameRecord root = RecordWithText(Text("NAME"));
  root[0] = 0x02;
  EXPECT_EQ(Record(1), root);
  EXPECT_EQ(Record(2), RecordWithText(Text("ALABAMA")));
  EXPECT_EQ(Insert(Text("TEXAS")), 3);
  EXPECT_EQ(RightLink(Record(1)), 3);
  EXPECT_EQ(next_, 4);
}

TEST_F(NewNameFileTest, TexasGoesLeftOfTheUsaSeed) {
  Start(true);
  // TEXAS sorts above NAME, so the descent goes right to USA at record 2, then hangs the new node
  // on its left.
  EXPECT_EQ(Insert(Text("TEXAS")), 3);
  EXPECT_EQ(LeftLink(Record(2)), 3);
  EXPECT_EQ(Insert(Text("usa")), kUsaRecord);
  EXPECT_EQ(Insert(Text("Usa")), kUsaRecord);
}

TEST_F(NewNameFileTest, EqualTextsShareANodeThatKeepsTheFirstCase) {
  Start(false);
  for (const char* name : {"NAME", "name", "Name"}) EXPECT_EQ(Insert(Text(name)), kRootRecord) << name;
  EXPECT_EQ(Insert(Text("USA")), 2) << "without the seed USA is an ordinary text";
  EXPECT_EQ(Insert(Text("TEXAS")), 3);
  const std::int32_t before = next_;
  EXPECT_EQ(Insert(Text("Texas")), 3);
  EXPECT_EQ(next_, before);
  EXPECT_EQ(Record(3), RecordWithText(Text("TEXAS")));
}

TEST_F(NewNameFileTest, TextsThatCannotEqualANodeAlwaysGetANewOne) {
  Start(false);
  const NameText full = "Abcdefghijklmnopq";  // 17th character not NUL
  // The node keeps 16 characters and a NUL. On the second insert "Q" meets that NUL at position 17
  // and sorts higher, so the text never matches its own node.
  EXPECT_EQ(Insert(full), 2);
  EXPECT_EQ(Insert(full), 3);
  EXPECT_EQ(Record(3), RecordWithText(Text("Abcdefghijklmnop")));
  const NameText longName = "District of Columbia";
  EXPECT_EQ(Insert(longName), 4);
  EXPECT_EQ(Insert(longName), 5);
  EXPECT_EQ(Record(5), RecordWithText(Text("District of Colu")));
  EXPECT_EQ(Insert("Ohio"), 6) << "a short text is never equal to a 17-byte key";
  EXPECT_EQ(Record(6), RecordWithText(Text("Ohio")));
}

TEST_F(NewNameFileTest, ALeftoverFileIsReusedNotEmptied) {
  fs_.AddDirectory("/data");
  fs_.SetFile(kPath, Bytes(500 * kNameRecordSize, 0x41));
  file_ = StartNewNameFile(fs_, kPath, false, next_);
  Insert(Text("X"));
  EXPECT_EQ(file_->SizeInRecords(), 500);
  // The count comes from the file size, so stale records are included: 499, although next_ is only
  // 3.
  FinishNewNameFile(*file_, file_->SizeInRecords());
  NameRecord header = Record(0);
  EXPECT_EQ(std::string(header.begin(), header.end()), " 499       0         ");
  NameRecord leftover;
  leftover.fill('A');
  EXPECT_EQ(Record(499), leftover);
}

TEST_F(NewNameFileTest, NoNodeIsWrittenAtRecord65536) {
  Start(false);
  next_ = static_cast<std::int32_t>(kMaxNameRecords);
  try {
    Insert(Text("X"));
    FAIL() << "expected the name file to be full";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kNameFileFull);
  }
  // The root is unchanged because the limit is checked before the parent's link is written;
  // otherwise it would point to a node that was never stored.
  EXPECT_EQ(LeftLink(Record(1)), 0);
  EXPECT_EQ(RightLink(Record(1)), 0);
}

TEST(ReadNameTextTest, ReadsOldRecordsAndFailsBeyondTheEnd) {
  MemoryFileSystem fs;
  fs.AddDirectory("/d");
  Bytes bytes(3 * kNameRecordSize, ' ');
  // Record 2 starts at byte 42, so its text starts at byte 44. Records 0 to 2 fill the file, which
  // makes record 3 the first one past the end.
  std::copy_n("Texas", 5, bytes.begin() + 2 * kNameRecordSize + kTextByte);
  fs.SetFile("/d/name2.dat", bytes);
  auto file = std::move(fs.OpenRecordFile("/d/name2.dat", kNameRecordSize, DataFileName(DataFile::kNames)).file);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadNameText(*file, 2), Text("Texas"));
  EXPECT_EQ(ReadNameText(*file, 0), "");
  EXPECT_THROW(ReadNameText(*file, 3), RunError);
}

}  // namespace
}  // namespace rollshear
