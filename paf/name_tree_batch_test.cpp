#include "paf/name_tree_batch.h"

#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "paf/name_tree_index.h"
#include "platform/run_error.h"
#include "tests/support/random_name_texts.h"

namespace rollshear {
namespace {

// Every write a name file takes, in order.
class LoggingFile : public RecordFileWrapper {
 public:
  explicit LoggingFile(RecordFile& file) : RecordFileWrapper(file) {}
  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    writes.emplace_back(record, std::vector<std::uint8_t>(buffer.begin(), buffer.end()));
    RecordFileWrapper::WriteRecord(record, buffer);
  }
  std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> writes;
};

// A new name file whose writes are logged.
struct NewNameFile : testing::NewNameFile {
  explicit NewNameFile(bool withUsa) : testing::NewNameFile(withUsa), logged(std::make_unique<LoggingFile>(*file)) {}
  std::unique_ptr<LoggingFile> logged;
};

// Each text lands where the descent from the root puts it, and the file
// takes the descent's writes, byte for byte and in its order, whatever the
// order of the texts and however many share a stored key. Written in parts
// in any order, the nodes as the writes leave them make the same file.
TEST(NameTreeBatchTest, MakesTheWritesOfTheDescentFromTheRoot) {
  testing::ForRandomRounds(19940317, 240, 300, 6, 3000, [](int round, const std::vector<NameText>& texts, bool withUsa) {
    NewNameFile descent(withUsa), batched(withUsa), inParts(withUsa);
    // Some rounds expect one text only: the hash table grows.
    NameTreeBatch batch(*batched.file, batched.next, round % 5 == 0 ? 1 : texts.size());
    NameTreeBatch parted(*inParts.file, inParts.next, texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const NamePointer expected = InsertNameText(*descent.logged, texts[i], descent.next);
      ASSERT_EQ(batch.Place(texts[i]), expected) << "round " << round << " text " << i;
      parted.Place(texts[i]);
    }
    EXPECT_EQ(batch.nextFreeRecord(), descent.next) << "round " << round;
    batch.Write(*batched.logged);
    ASSERT_EQ(batched.logged->writes, descent.logged->writes) << "round " << round;
    ASSERT_EQ(batched.fs.GetFile("/d/name2.tmp"), descent.fs.GetFile("/d/name2.tmp")) << "round " << round;

    parted.Link();
    inParts.file->GrowTo(static_cast<std::int64_t>(parted.nextFreeRecord()) * kNameRecordSize);
    const std::size_t middle = parted.nodes() * static_cast<std::size_t>(round % 7) / 7;
    parted.WriteLinked(*inParts.file, middle, parted.nodes());
    parted.WriteLinked(*inParts.file, 0, middle);
    ASSERT_EQ(inParts.fs.GetFile("/d/name2.tmp"), descent.fs.GetFile("/d/name2.tmp")) << "round " << round;
  });
}

// The text that would need record 65536 is not placed, where the walk one
// text at a time stops; a text equal to a node still lands on it.
TEST(NameTreeBatchTest, ATextThatWouldPassTheLastRecordIsNotPlaced) {
  NewNameFile indexed(false), batched(false);
  NameTreeIndex index;
  index.AddSeeds(*indexed.file, indexed.next);
  NameTreeBatch batch(*batched.file, batched.next, 70000);
  char name[32];
  NamePointer placed = 0;
  for (std::int64_t i = 2; i < kMaxNameRecords; ++i) {
    std::snprintf(name, sizeof name, "N%08lld", static_cast<long long>(i * 7919 % 65536));
    placed = batch.Place(MakeNameText(name));
    ASSERT_EQ(InsertNameTextIndexed(*indexed.file, index, MakeNameText(name), indexed.next), placed);
  }
  EXPECT_EQ(placed, kMaxNameRecords - 1);
  EXPECT_THROW(InsertNameTextIndexed(*indexed.file, index, MakeNameText("ANOTHER"), indexed.next), RunError);
  EXPECT_EQ(batch.Place(MakeNameText("ANOTHER")), 0) << "a new node";
  EXPECT_EQ(batch.Place(NameText("NAME")), 0) << "a prefix of a node's text is a new node too";
  EXPECT_EQ(batch.Place(MakeNameText("name")), kRootRecord) << "equal to the root";
  EXPECT_EQ(batch.nextFreeRecord(), kMaxNameRecords);
  batch.Write(*batched.file);
  EXPECT_EQ(batched.fs.GetFile("/d/name2.tmp"), indexed.fs.GetFile("/d/name2.tmp"));
}

}  // namespace
}  // namespace rollshear
