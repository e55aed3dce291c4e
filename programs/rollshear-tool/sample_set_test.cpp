/*
 * Builds sample data sets in a file system held in memory and reads their bytes back to check what
 * the generator promises. The tests get a set from Generate, cut its files into records or gather
 * its slot pointers, and compare the result with what the options asked for. A shared recursive
 * walk checks the order and links of the name tree. Another helper replays the order in which live
 * records first meet the texts, which is how the sorted and reverse orders are told from the
 * random one.
 */
#include "programs/rollshear-tool/sample_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "paf/name_file.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"

namespace rollshear {
namespace {

using Bytes = MemoryFileSystem::Bytes;

constexpr const char* kPrefix = "/data/";
// Compared whole with FilePaths(), so both the order of this list and its lower case, the default
// of SampleOptions, matter.
const std::vector<std::string> kSampleFiles = {"/data/alpha.dat", "/data/indiv2.dat", "/data/marr2.dat",
                                               "/data/name2.dat"};

MemoryFileSystem Generate(const SampleOptions& options = {}) {
  MemoryFileSystem fs;
  fs.AddDirectory(kPrefix);
  WriteSampleDataSet(fs, kPrefix, options);
  return fs;
}

std::vector<NameRecord> NameRecords(const Bytes& file) {
  // The index in the result is the record number, so a slot pointer or tree link can be used as an
  // index directly: 0 is the header, 1 the root "NAME". The division drops an incomplete record at
  // the end.
  std::vector<NameRecord> records(file.size() / kNameRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(i * kNameRecordSize), kNameRecordSize,
                records[i].begin());
  }
  return records;
}

std::string StoredKey(const NameRecord& record) {
  // The padding stays in the key, which is why the expected keys below are written with trailing
  // spaces. Upper-casing makes "SMITH" and "Smith" equal.
  return UpperCased(std::string(record.begin() + kTextByte, record.begin() + kRightLinkByte));
}

// Walks the subtree at |node| with every key in [low, high): a left child
// sorts before its parent, a right child not before it (another letter case
// of a text lies to its right). Counts each visit.
void CheckSubtree(const std::vector<NameRecord>& records, NamePointer node, const std::string* low,
                  const std::string* high, std::vector<int>& visits) {
  // A link of 0 means no child; it can't mean a record, since record 0 is the header.
  if (node == 0) return;
  ASSERT_LT(static_cast<std::size_t>(node), records.size()) << "link past the end";
  ++visits[static_cast<std::size_t>(node)];
  // Leaving here on a second visit also ends the walk when links form a cycle, which would
  // otherwise recurse without end.
  ASSERT_EQ(visits[static_cast<std::size_t>(node)], 1) << "record " << node << " reached twice";
  const std::string key = StoredKey(records[static_cast<std::size_t>(node)]);
  // A null bound means none, as at the root. The strings compare byte by byte as unsigned values,
  // so accented bytes sort after the ASCII letters.
  if (low != nullptr) {
    EXPECT_GE(key, *low) << "record " << node;
  }
  if (high != nullptr) {
    EXPECT_LT(key, *high) << "record " << node;
  }
  // Each child inherits one bound and takes this key as the other. Below the root "NAME", the left
  // side must stay under "NAME" and the right side at or above it. The bounds point at the local
  // key, which outlives both calls.
  CheckSubtree(records, LeftLink(records[static_cast<std::size_t>(node)]), low, &key, visits);
  CheckSubtree(records, RightLink(records[static_cast<std::size_t>(node)]), &key, high, visits);
}

// Every slot pointer of every record of a file, live and deleted.
struct SlotUse {
  // Counts record 0 too, although SlotsOf skips it: 40 individuals give 41.
  std::size_t records = 0;
  std::size_t deleted = 0;
  // Empty slots are kept as 0, so users of this list must skip them before treating an entry as a
  // record number.
  std::vector<NamePointer> pointers;
};

SlotUse SlotsOf(RecordKind kind, const Bytes& file) {
  SlotUse use;
  const std::size_t size = RecordSize(kind);
  use.records = file.size() / size;
  for (std::size_t record = 1; record < use.records; ++record) {
    const std::span<const std::uint8_t> bytes(file.data() + record * size, size);
    if (IsDeleted(kind, bytes)) ++use.deleted;
    for (int slot = 1; slot <= SlotCount(kind); ++slot) use.pointers.push_back(GetSlotPointer(kind, bytes, slot).pointer);
  }
  return use;
}

TEST(SampleSet, SameOptionsGiveTheSameBytesAndAnotherSeedOthers) {
  MemoryFileSystem first = Generate();
  MemoryFileSystem second = Generate();
  // Only the seed differs here, so a difference in the bytes can come from nothing else.
  MemoryFileSystem reseeded = Generate({.seed = kDefaultSampleSeed + 1});
  ASSERT_EQ(first.FilePaths(), kSampleFiles);
  for (const std::string& path : kSampleFiles) EXPECT_EQ(first.GetFile(path), second.GetFile(path)) << path;
  EXPECT_NE(first.GetFile("/data/indiv2.dat"), reseeded.GetFile("/data/indiv2.dat"));
}

TEST(SampleSet, NameFileIsAProperTreeWithItsHeader) {
  // The generated file system is a temporary that lasts until the end of this statement; the
  // records are copies, so they stay valid after it.
  const std::vector<NameRecord> records = NameRecords(*Generate().GetFile("/data/name2.dat"));
  ASSERT_GT(records.size(), 2u);
  EXPECT_EQ(records[0], FinalHeader(static_cast<std::int64_t>(records.size())));
  EXPECT_EQ(StoredKey(records[1]), "NAME             ");
  std::vector<int> visits(records.size(), 0);
  CheckSubtree(records, kRootRecord, nullptr, nullptr, visits);
  // The walk has already reported records reached twice; this finds those reached by no link,
  // whose count is still 0.
  for (std::size_t record = 1; record < records.size(); ++record) {
    EXPECT_EQ(visits[record], 1) << "record " << record << " is not in the tree";
  }
}

TEST(SampleSet, EverySlotPointsIntoTheNameFileAndTheSetHoldsTheCasesToTry) {
  MemoryFileSystem fs = Generate();
  const std::vector<NameRecord> names = NameRecords(*fs.GetFile("/data/name2.dat"));
  const SlotUse individuals = SlotsOf(kIndividual, *fs.GetFile("/data/indiv2.dat"));
  const SlotUse marriages = SlotsOf(kMarriage, *fs.GetFile("/data/marr2.dat"));
  EXPECT_EQ(individuals.records, 41u);
  EXPECT_EQ(marriages.records, 16u);
  EXPECT_GT(individuals.deleted, 0u);
  EXPECT_GT(marriages.deleted, 0u);

  std::set<NamePointer> used;
  for (const SlotUse* use : {&individuals, &marriages}) {
    for (NamePointer pointer : use->pointers) {
      EXPECT_LT(static_cast<std::size_t>(pointer), names.size());
      if (pointer != 0) used.insert(pointer);
    }
  }
  EXPECT_FALSE(used.contains(kRootRecord)) << "no one is called NAME";
  // The 2 stands for the header and "NAME", which no slot uses. With 100 records there are 98
  // texts, and at most 97 may be used. Deleted records count as users here.
  EXPECT_LT(used.size() + 2, names.size()) << "some names are used by no record";

  std::map<std::string, int> letterCases;
  bool accented = false;
  for (std::size_t record = 1; record < names.size(); ++record) {
    ++letterCases[StoredKey(names[record])];
    // ASCII ends at 0x7F, so a byte from 0x80 up within the text can only be a code page 437
    // character.
    accented = accented || std::any_of(names[record].begin() + kTextByte, names[record].begin() + kRightLinkByte,
                                       [](std::uint8_t byte) { return byte >= 0x80; });
  }
  EXPECT_EQ(letterCases["SMITH            "], 2) << "SMITH and Smith";
  EXPECT_TRUE(accented);
  EXPECT_FALSE(fs.GetFile("/data/alpha.dat")->empty());
}


TEST(SampleSet, NamesOptionFillsTheNameFileWithDistinctTexts) {
  for (int names : {0, 500, 3000}) {
    SCOPED_TRACE(names);
    const std::vector<NameRecord> records = NameRecords(*Generate({.names = names}).GetFile("/data/name2.dat"));
    std::set<std::string> texts;
    for (std::size_t record = 2; record < records.size(); ++record) {
      // The raw bytes are compared, not the keys, so "SMITH" and "Smith" count as two distinct
      // texts.
      texts.insert(std::string(records[record].begin() + kTextByte, records[record].begin() + kRightLinkByte));
    }
    EXPECT_EQ(texts.size(), records.size() - 2) << "every text once";
    // For 0 the size depends on the built-in tables, so no exact count is expected. For 500 it is
    // 502: the header, "NAME" and the 500 texts.
    if (names > 0) {
      EXPECT_EQ(records.size(), static_cast<std::size_t>(names) + 2);
    }
    std::vector<int> visits(records.size(), 0);
    CheckSubtree(records, kRootRecord, nullptr, nullptr, visits);
  }
}

TEST(SampleSet, FileNamesComeInTheLetterCaseAskedFor) {
  const std::vector<std::string> upper = {"/data/ALPHA.DAT", "/data/INDIV2.DAT", "/data/MARR2.DAT", "/data/NAME2.DAT"};
  EXPECT_EQ(Generate({.fileNameCase = LetterCase::kUpper}).FilePaths(), upper);
}

// The keys of the texts in the order the walk first meets them.
std::vector<std::string> FirstMetKeys(MemoryFileSystem& fs) {
  // Goes through the individuals before the marriages, each by record and then by slot, passing
  // over deleted records and empty slots. Changing that order changes what the sorted test
  // measures.
  const std::vector<NameRecord> names = NameRecords(*fs.GetFile("/data/name2.dat"));
  std::vector<std::string> keys;
  std::set<std::string> met;
  for (RecordKind kind : {kIndividual, kMarriage}) {
    const Bytes file = *fs.GetFile(kind == kIndividual ? "/data/indiv2.dat" : "/data/marr2.dat");
    const std::size_t size = RecordSize(kind);
    for (std::size_t record = 1; record < file.size() / size; ++record) {
      const std::span<const std::uint8_t> bytes(file.data() + record * size, size);
      if (IsDeleted(kind, bytes)) continue;
      for (int slot = 1; slot <= SlotCount(kind); ++slot) {
        const NamePointer pointer = GetSlotPointer(kind, bytes, slot).pointer;
        if (pointer == 0) continue;
        const std::string key = KeyOf(TextOfRecord(names[static_cast<std::size_t>(pointer)]));
        // The insertion succeeds only the first time a key is met, so later uses, and other letter
        // cases of the same text, add nothing.
        if (met.insert(key).second) keys.push_back(key);
      }
    }
  }
  return keys;
}

TEST(SampleSet, SortedOrderMeetsEveryTextInTreeOrder) {
  MemoryFileSystem sorted = Generate({.individuals = 300, .marriages = 80, .names = 2000, .order = TextOrder::kSorted});
  const std::vector<std::string> keys = FirstMetKeys(sorted);
  // Keeps the check of the order from passing on an empty or tiny list.
  ASSERT_GT(keys.size(), 500u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  MemoryFileSystem random = Generate({.individuals = 300, .marriages = 80, .names = 2000});
  const std::vector<std::string> randomKeys = FirstMetKeys(random);
  EXPECT_FALSE(std::is_sorted(randomKeys.begin(), randomKeys.end()));
  // Sets ignore the order of meeting, so this shows that the order option moves texts about
  // without adding or losing any.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), std::set<std::string>(randomKeys.begin(), randomKeys.end()))
      << "the same texts, met in another order";
  MemoryFileSystem reverse =
      Generate({.individuals = 300, .marriages = 80, .names = 2000, .order = TextOrder::kReverse});
  std::vector<std::string> reverseKeys = FirstMetKeys(reverse);
  std::reverse(reverseKeys.begin(), reverseKeys.end());
  EXPECT_EQ(reverseKeys, keys) << "the sorted order, from the last key to the first";
}

}  // namespace
}  // namespace rollshear
