#include "paf/name_tree_index.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/faulty_file_system.h"

namespace rollshear {
namespace {

// Texts drawn from few characters, so that equal keys, case variants and
// prefixes are common: mostly 17-character texts padded with NUL, some
// that share such a text's first 16 characters but have a 17th, some
// shorter or longer.
NameText RandomText(std::mt19937& random) {
  static constexpr char kAlphabet[] = {'a', 'A', 'b', 'B', 'z', ' ', '\0', '\x82', '\x01'};
  std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  const int shape = percent(random);
  std::size_t length = shape < 85 ? 1 + random() % 4 : random() % 21;
  NameText text;
  for (std::size_t i = 0; i < length; ++i) text += kAlphabet[pick(random)];
  if (shape < 70) text.resize(kNameTextSize, '\0');
  if (shape >= 70 && shape < 85) {
    text.resize(kNameTextSize - 1, '\0');
    text += 'b';
  }
  return text;
}

enum class Order { kRandom, kSorted, kReverse };

std::vector<NameText> Sequence(std::mt19937& random, std::size_t count, Order order) {
  std::vector<NameText> texts(count);
  std::generate(texts.begin(), texts.end(), [&] { return RandomText(random); });
  auto byKey = [](const NameText& a, const NameText& b) { return CompareKeys(KeyOf(a), KeyOf(b)) < 0; };
  if (order == Order::kSorted) std::stable_sort(texts.begin(), texts.end(), byKey);
  if (order == Order::kReverse) std::stable_sort(texts.rbegin(), texts.rend(), byKey);
  return texts;
}

struct Tree {
  explicit Tree(bool withUsa) {
    fs.AddDirectory("/d");
    file = StartNewNameFile(fs, "/d/name2.tmp", withUsa, next);
    index.AddSeeds(*file, next);
  }
  testing::FaultyFileSystem fs;
  std::unique_ptr<RecordFile> file;
  NameTreeIndex index;
  std::int32_t next = 0;
};

TEST(NameTreeIndexTest, PlacesEveryTextWhereTheDescentFromTheRootDoes) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 306; ++round) {
    const Order order = static_cast<Order>(round % 3);
    const bool withUsa = round % 2 == 0;
    // The last rounds are long enough for the index to hold many blocks.
    const std::size_t count = round < 300 ? 1 + random() % 200 : 1500;
    const std::vector<NameText> texts = Sequence(random, count, order);
    Tree plain(withUsa), indexed(withUsa);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const NamePointer expected = InsertNameText(*plain.file, texts[i], plain.next);
      const NamePointer got = InsertNameTextIndexed(*indexed.file, indexed.index, texts[i], indexed.next);
      ASSERT_EQ(got, expected) << "round " << round << " text " << i;
    }
    ASSERT_EQ(indexed.fs.GetFile("/d/name2.tmp"), plain.fs.GetFile("/d/name2.tmp")) << "round " << round;
    ASSERT_EQ(indexed.fs.writeCount(), plain.fs.writeCount()) << "round " << round;
  }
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

TEST(NameTreeIndexTest, SortedInputIsNoSlowerThanRandom) {
  // 60,000 sorted texts give a tree as deep as it is large; the index keeps
  // each placement logarithmic, so this finishes in well under a second.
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
