#include "paf/name_tree_index.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/faulty_file_system.h"
#include "tests/support/random_name_texts.h"

namespace rollshear {
namespace {

using testing::Order;

struct Tree : testing::NewNameFile {
  explicit Tree(bool withUsa) : NewNameFile(withUsa) { index.AddSeeds(*file, next); }
  NameTreeIndex index;
};

TEST(NameTreeIndexTest, PlacesEveryTextWhereTheDescentFromTheRootDoes) {
  // The last rounds are long enough for the index to hold many blocks.
  testing::ForRandomRounds(20261222, 306, 200, 6, 1500, [](int round, const std::vector<NameText>& texts, bool withUsa) {
    Tree plain(withUsa), indexed(withUsa);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const NamePointer expected = InsertNameText(*plain.file, texts[i], plain.next);
      const NamePointer got = InsertNameTextIndexed(*indexed.file, indexed.index, texts[i], indexed.next);
      ASSERT_EQ(got, expected) << "round " << round << " text " << i;
    }
    ASSERT_EQ(indexed.fs.GetFile("/d/name2.tmp"), plain.fs.GetFile("/d/name2.tmp")) << "round " << round;
    ASSERT_EQ(indexed.fs.writeCount(), plain.fs.writeCount()) << "round " << round;
  });
}

TEST(NameTreeIndexTest, TextsSharingANodesSixteenCharactersGoWhereTheDescentPutsThem) {
  // A node keeps 16 characters and a NUL: a text equal to it in those lands
  // on it only when it has 17 characters, the last one NUL.
  const std::vector<NameText> texts = {
      MakeNameText("Washington County"),          // the node "Washington Count"
      MakeNameText("washington count"),           // equal but for case: lands on it
      NameText("Washington Countx"),              // 17 characters, the 17th not NUL: after it
      NameText("WASHINGTON COUNTY"),              // the same, upper case
      NameText("Washington Count"),               // 16 characters: a prefix, before it
      NameText("Washington County of Old"),       // longer: after it
      NameText("Washington Count") + '\0' + "x",  // NUL then more: after it
      MakeNameText("Washington Countx"),          // the node of the 17-character text
  };
  for (const bool withUsa : {false, true}) {
    Tree plain(withUsa), indexed(withUsa);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const NamePointer expected = InsertNameText(*plain.file, texts[i], plain.next);
      ASSERT_EQ(InsertNameTextIndexed(*indexed.file, indexed.index, texts[i], indexed.next), expected)
          << "text " << i << (withUsa ? " with USA" : "");
    }
    EXPECT_EQ(indexed.fs.GetFile("/d/name2.tmp"), plain.fs.GetFile("/d/name2.tmp"));
  }
}

// The records of a name file read and written through it.
class CountingFile : public RecordFileWrapper {
 public:
  explicit CountingFile(RecordFile& file) : RecordFileWrapper(file) {}
  void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) override {
    ++reads;
    RecordFileWrapper::ReadRecord(record, buffer);
  }
  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    ++writes;
    RecordFileWrapper::WriteRecord(record, buffer);
  }
  std::int64_t reads = 0;
  std::int64_t writes = 0;
};

// |count| distinct texts in |order|, placed in a new name file through the
// index, or by the descent from the root: the records read and written.
struct Placed {
  std::int64_t reads = 0;
  std::int64_t writes = 0;
  std::int64_t depth = 0;  // of the tree, in nodes below the root
};

Placed PlaceDistinctTexts(std::size_t count, Order order, bool indexed) {
  std::vector<NameText> texts(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Room for the widest number, though the counts here take eight digits.
    char name[24];
    std::snprintf(name, sizeof name, "N%08zu", order == Order::kRandom ? (i * 7919) % count : i);
    texts[order == Order::kReverse ? count - 1 - i : i] = MakeNameText(name);
  }
  Tree tree(false);
  CountingFile file(*tree.file);
  for (const NameText& text : texts) {
    if (indexed) {
      InsertNameTextIndexed(file, tree.index, text, tree.next);
    } else {
      InsertNameText(file, text, tree.next);
    }
  }
  EXPECT_EQ(tree.next, static_cast<std::int32_t>(count) + 2) << "every text has a node of its own";
  Placed placed{file.reads, file.writes, 0};
  // The longest path from the root, each node's depth one more than its
  // parent's: a parent always lies at a lower record than its children.
  const FileSystem::Bytes bytes = *tree.fs.GetFile("/d/name2.tmp");
  std::vector<std::int64_t> depth(bytes.size() / kNameRecordSize, 0);
  for (std::size_t record = kRootRecord; record < depth.size(); ++record) {
    NameRecord node;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(record * kNameRecordSize), kNameRecordSize, node.begin());
    for (const NamePointer child : {LeftLink(node), RightLink(node)}) {
      if (child != 0) depth[static_cast<std::size_t>(child)] = depth[record] + 1;
    }
    placed.depth = std::max(placed.depth, depth[record]);
  }
  return placed;
}

// A text's place costs the same whatever the tree's shape: texts in sorted
// or reverse order give a tree as deep as it is large, through which the
// descent from the root reads a node per level, while the index reads the
// new node's parent alone and writes it and the node.
TEST(NameTreeIndexTest, SortedInputCostsAPlaceNoMoreThanRandomInput) {
  constexpr std::size_t kTexts = 2'000;
  const Placed random = PlaceDistinctTexts(kTexts, Order::kRandom, true);
  EXPECT_LT(random.depth, 64) << "a random order gives a shallow tree";
  for (const Order order : {Order::kRandom, Order::kSorted, Order::kReverse}) {
    SCOPED_TRACE(order == Order::kRandom ? "random" : order == Order::kSorted ? "sorted" : "reverse");
    const Placed indexed = PlaceDistinctTexts(kTexts, order, true);
    EXPECT_EQ(indexed.reads, static_cast<std::int64_t>(kTexts)) << "each new node's parent";
    EXPECT_EQ(indexed.writes, 2 * static_cast<std::int64_t>(kTexts)) << "each new node and its parent";
    EXPECT_EQ(indexed.reads, random.reads);
    if (order == Order::kRandom) continue;
    EXPECT_EQ(indexed.depth, static_cast<std::int64_t>(kTexts)) << "one long branch";
    const Placed descended = PlaceDistinctTexts(kTexts, order, false);
    EXPECT_GT(descended.reads, static_cast<std::int64_t>(kTexts / 4) * indexed.reads)
        << "the descent reads the whole branch for each text";
  }
}

// 60,000 sorted texts, near the name file's limit, are placed each at the
// end of one branch.
TEST(NameTreeIndexTest, SixtyThousandSortedTextsArePlacedInOrder) {
  Tree tree(false);
  for (int i = 0; i < 60000; ++i) {
    char name[18];
    std::snprintf(name, sizeof name, "N%08d", i);
    ASSERT_EQ(InsertNameTextIndexed(*tree.file, tree.index, MakeNameText(name), tree.next), i + 2);
  }
  EXPECT_EQ(tree.next, 60002);
}

}  // namespace
}  // namespace rollshear
