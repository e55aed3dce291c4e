/*
 * Builds small data sets in memory, changes them in known ways and compares the problems, notes
 * and counts the check reports with the expected ones. The first tests hand the bytes of the three
 * files straight to CheckDataSetBytes. The later ones put the files into a MemoryFileSystem
 * through BackedUpSet, add backups, leftovers and locks, and go through CheckDataDirectory. There
 * the order of steps is part of the case: a backup holds the files as they are when it is made, so
 * one meant to hold the original state must come before the change.
 */
#include "survey/data_set_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/backup.h"
#include "app/data_set_lock.h"
#include "app/restore.h"
#include "app/data_files.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"
#include "platform/shell_words.h"
#include "tests/support/backups.h"
#include "tests/support/fixed_environment.h"
#include "tests/support/record_builder.h"

namespace rollshear {
namespace {

using testing::MakeBackup;

using Bytes = FileSystem::Bytes;

// The name file of a small set as a rebuild leaves it: NUL padded, keys
// ADAMS < BROWN < NAME < PARKER < SMITH, in order 2, 4, 1, 5, 3.
//        1 NAME
//      /        \.
//   2 Adams    3 Smith
//      \        /
//    4 Brown  5 Parker
struct Node {
  // A link of 0 means no child; record 0 is the header and cannot be a node.
  NamePointer left;
  // Borrowed, not copied: a text made at run time has to outlive the call that turns the nodes
  // into bytes.
  const char* text;
  NamePointer right;
};

// The node at index i becomes record i + 1, since the header takes record 0. Tests pick nodes by
// index but link them by record number: nodes[3] is Brown, record 4.
std::vector<Node> CleanTree() {
  return {{2, "NAME", 3}, {0, "Adams", 4}, {5, "Smith", 0}, {0, "Brown", 0}, {0, "Parker", 0}};
}

// A node as a rebuild writes it, NUL padded.
Bytes NodeOf(const Node& node) {
  return testing::NameRecord(static_cast<std::uint16_t>(node.left), node.text, static_cast<std::uint16_t>(node.right));
}

Bytes NameFile(const std::vector<Node>& nodes) {
  // The header is given the number of records with itself included, so five nodes pass 6. That is
  // why NameHeader(7) is later reported as counting 6 records after itself.
  Bytes bytes = testing::NameHeader(static_cast<std::int64_t>(nodes.size()) + 1);
  for (const Node& node : nodes) {
    const Bytes record = NodeOf(node);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

using Slots = std::vector<std::pair<int, std::uint16_t>>;

// Record 0, then one record per entry, spelled out apart from the
// program's slot map; a record whose slots start with slot 0 is deleted.
Bytes RecordFile(RecordKind kind, const std::vector<Slots>& records) {
  std::vector<testing::RecordSlots> planned;
  for (Slots slots : records) {
    // The test for empty comes first because front() needs an element; an empty entry is a live
    // record without slots. For {{0, 0}, {1, 60000}} the marker is erased from the loop's own copy
    // and slot 1 is still written, so a deleted record can carry a pointer that would be a problem
    // in a live one.
    const bool deleted = !slots.empty() && slots.front().first == 0;
    if (deleted) slots.erase(slots.begin());
    planned.push_back({slots, deleted});
  }
  return testing::RecordFileOf(kind == kMarriage ? testing::kMarriageLayout : testing::kIndividualLayout, planned);
}

// Live slots use records 2, 3, 4 and 5, so each text but the root is in use and no note arises.
// The deleted individual points far beyond the names, which would be a problem if its slots were
// read.
DataSetBytes CleanSet() {
  return {RecordFile(kIndividual, {{{1, 2}, {3, 3}, {8, 5}}, {{0, 0}, {1, 60000}}, {{2, 4}}}),
          RecordFile(kMarriage, {{{1, 5}}}), NameFile(CleanTree())};
}

// Drops the counts, so that a case can say which kinds occur without fixing how often.
std::set<FindingKind> KindsOf(const DataSetReport& report) {
  std::set<FindingKind> kinds;
  for (const auto& entry : report.problemCounts) kinds.insert(entry.first);
  return kinds;
}

// |report| finds |problem| alone, or is clean when there is none, and its
// findings and notes say |words|.
void ExpectFindings(const DataSetReport& report, const std::optional<FindingKind>& problem,
                    const std::string& words) {
  // Problems and notes are joined because a case may expect its words in either; the same text
  // explains a failure.
  std::string text;
  for (const Finding& finding : report.problems) text += finding.message + "\n";
  for (const std::string& note : report.notes) text += note + "\n";
  if (problem) {
    // Comparing whole sets rejects a second kind beside the expected one, while several findings
    // of that one kind pass.
    EXPECT_EQ(KindsOf(report), std::set<FindingKind>{*problem}) << text;
  } else {
    // Notes do not make a report unclean, so a case without a problem can still look for the words
    // of a note.
    EXPECT_TRUE(report.clean()) << text;
  }
  EXPECT_NE(text.find(words), std::string::npos) << text;
}

// The byte at |offset| of name record |number|.
Bytes::iterator NameByte(Bytes& names, NamePointer number, std::size_t offset) {
  // Records lie end to end from byte 0. Six of them fill 126 bytes, 21 each, so record 4 starts at
  // byte 84. The iterator is lost when the vector is resized.
  return names.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(number) * testing::kNameSize + offset);
}

// Replaces links and text together, in place: the record must exist already, and the file's length
// and header stay as they were.
void SetRecord(Bytes& names, NamePointer number, const Node& node) {
  const Bytes record = NodeOf(node);
  std::copy(record.begin(), record.end(), NameByte(names, number, 0));
}

void SetHeader(Bytes& names, const Bytes& header) { std::copy(header.begin(), header.end(), names.begin()); }

TEST(DataSetCheck, ARebuiltSetIsCleanAndDeletedRecordsAreNotLookedAt) {
  const DataSetReport report = CheckDataSetBytes(CleanSet());
  EXPECT_TRUE(report.clean());
  EXPECT_TRUE(report.problems.empty());
  // The streamed front() is evaluated only when the expectation fails, that is, when there is a
  // note to show.
  EXPECT_TRUE(report.notes.empty()) << report.notes.front();
  // Record 0 is counted in each file: three individuals, one of them deleted, give 4, one marriage
  // gives 2 and five nodes give 6. The live slots are 3 + 1 in the individuals and 1 in the
  // marriage.
  EXPECT_EQ(report.individuals, 4);
  EXPECT_EQ(report.marriages, 2);
  EXPECT_EQ(report.nameRecords, 6);
  EXPECT_EQ(report.liveSlots, 5);
}

// Some faults work at a distance. Zed as the right child of Adams precedes NAME in tree order, so
// it is the root that is reported as out of order. Without Smith's left link, Parker drops out of
// the tree while individual 1 and marriage 1 still point to it.
TEST(DataSetCheck, EachFaultIsFoundAndNamed) {
  struct Case {
    const char* name;
    std::function<void(DataSetBytes&)> fault;
    // Compared as a whole, so a fault with side effects has to list them all; the message needs to
    // turn up in just one finding.
    std::set<FindingKind> kinds;
    const char* message;
  };
  // One byte less in the names leaves records 0 to 4 whole, which gives four kinds at once: the
  // partial record itself, a header that still counts five, Smith's left link to record 5, and the
  // slots that point to record 5.
  const std::vector<Case> cases = {
      {"link beyond the end", [](DataSetBytes& set) { SetRecord(set.names, 4, {0, "Brown", 9}); },
       {FindingKind::kLinkOutOfRange}, "NAME2.DAT record 4's right link points to record 9, beyond the end"},
      {"link back to an ancestor", [](DataSetBytes& set) { SetRecord(set.names, 4, {0, "Brown", 2}); },
       {FindingKind::kCycle}, "record 4's right link leads back to record 2"},
      {"link back to the root", [](DataSetBytes& set) { SetRecord(set.names, 5, {1, "Parker", 0}); },
       {FindingKind::kCycle}, "record 5's left link leads back to record 1"},
      {"node linked twice", [](DataSetBytes& set) { SetRecord(set.names, 5, {4, "Parker", 0}); },
       {FindingKind::kReachedTwice}, "record 5's left link points to record 4, which the tree already reaches"},
      {"node out of order", [](DataSetBytes& set) { SetRecord(set.names, 4, {0, "Zed", 0}); },
       {FindingKind::kOutOfOrder}, "record 1 \"NAME\" is out of the tree order: it sorts before record 4 \"Zed\""},
      {"pointer beyond the end",
       [](DataSetBytes& set) { set.individuals = RecordFile(kIndividual, {{{1, 2}, {8, 6}}}); },
       {FindingKind::kPointerOutOfRange},
       "INDIV2.DAT record 1 slot 8 points to name record 6, beyond the end of NAME2.DAT"},
      {"pointer at a text outside the tree", [](DataSetBytes& set) { SetRecord(set.names, 3, {0, "Smith", 0}); },
       {FindingKind::kPointerOutsideTree}, "MARR2.DAT record 1 slot 1 points to name record 5, which the tree"},
      {"header with another count", [](DataSetBytes& set) { SetHeader(set.names, testing::NameHeader(7)); },
       {FindingKind::kHeader}, "counts 6 records after itself, but the file holds 5"},
      {"header of another form",
       [](DataSetBytes& set) { SetHeader(set.names, Bytes(testing::kNameSize, ' ')); },
       {FindingKind::kHeader}, "is not in the form a rebuild writes"},
      {"provisional header", [](DataSetBytes& set) { SetHeader(set.names, testing::ProvisionalNameHeader()); },
       {FindingKind::kUnfinishedRebuild}, "that rebuild did not finish"},
      {"partial individual record", [](DataSetBytes& set) { set.individuals.resize(set.individuals.size() + 50); },
       {FindingKind::kPartialRecord}, "INDIV2.DAT is 418 bytes: 4 whole records of 92 bytes and a partial record of 50"},
      {"partial name record", [](DataSetBytes& set) { set.names.resize(set.names.size() - 1); },
       {FindingKind::kPartialRecord, FindingKind::kHeader, FindingKind::kLinkOutOfRange,
        FindingKind::kPointerOutOfRange},
       "NAME2.DAT is 125 bytes: 5 whole records"},
      {"no root", [](DataSetBytes& set) { set.names = NameFile({}); },
       {FindingKind::kNoRoot, FindingKind::kPointerOutOfRange}, "NAME2.DAT has no record 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, because the fault changes the set in place and would otherwise
    // carry over into the next.
    DataSetBytes set = CleanSet();
    c.fault(set);
    const DataSetReport report = CheckDataSetBytes(set);
    EXPECT_FALSE(report.clean());
    EXPECT_EQ(KindsOf(report), c.kinds);
    // All findings are searched, since a fault of several kinds may report another one first.
    bool named = false;
    for (const Finding& finding : report.problems) named = named || finding.message.find(c.message) != std::string::npos;
    EXPECT_TRUE(named) << "first message: " << (report.problems.empty() ? "" : report.problems.front().message);
  }
}

TEST(DataSetCheck, EqualKeysInTreeOrderAreNoFault) {
  // "adams" below Brown, after Adams in order: a key equal to an
  // ancestor's, as the tree of an old PAF file or a 17-character text has.
  std::vector<Node> nodes = CleanTree();
  // Brown's new left child comes right after Adams in tree order, so the walk meets two equal keys
  // in a row. A check that asked for strictly rising keys would report them.
  nodes[3].left = 6;
  nodes.push_back({0, "adams", 0});
  EXPECT_TRUE(CheckDataSetBytes({CleanSet().individuals, CleanSet().marriages, NameFile(nodes)}).clean());
}

TEST(DataSetCheck, ManyProblemsOfOneKindAreCountedButOnlyTheFirstSpelledOut) {
  DataSetBytes set = CleanSet();
  // Each of the 100 records has one pointer beyond the five names, so the count must reach 100
  // although fewer messages are kept.
  set.individuals = RecordFile(kIndividual, std::vector<Slots>(100, Slots{{1, 40000}}));
  const DataSetReport report = CheckDataSetBytes(set);
  EXPECT_EQ(report.problemCounts.at(FindingKind::kPointerOutOfRange), 100);
  EXPECT_LT(report.problems.size(), 100u);
  EXPECT_FALSE(report.problems.empty());
}

TEST(DataSetCheck, TheProblemsSpelledOutAreTheFirstOfTheirKindInTheWalksOrder) {
  DataSetBytes set = CleanSet();
  // Slot 1 is valid, slots 2 and 3 are not: 30 records hold 60 problems. The 20 kept are two from
  // each record, so the last one is slot 3 of record 10.
  set.individuals = RecordFile(kIndividual, std::vector<Slots>(30, Slots{{1, 2}, {2, 40000}, {3, 50000}}));
  const DataSetReport report = CheckDataSetBytes(set);
  EXPECT_EQ(report.problemCounts.at(FindingKind::kPointerOutOfRange), 60);
  ASSERT_EQ(report.problems.size(), 20u);
  EXPECT_EQ(report.problems.front().message,
            "INDIV2.DAT record 1 slot 2 points to name record 40000, beyond the end of NAME2.DAT");
  EXPECT_EQ(report.problems.back().message,
            "INDIV2.DAT record 10 slot 3 points to name record 50000, beyond the end of NAME2.DAT");
}

TEST(DataSetCheck, CountsTextsARebuildWouldLeaveOutAndMerge) {
  // 6 "SMITH" right of Smith, 7 "Zebra" right of it: SMITH is used and
  // merges with Smith, Zebra and Brown are used by no live record.
  std::vector<Node> nodes = CleanTree();
  // The new nodes follow Smith in tree order as SMITH and Zebra, so the tree stays valid and the
  // report clean.
  nodes[2].right = 6;
  nodes.push_back({0, "SMITH", 7});
  nodes.push_back({0, "Zebra", 0});
  // Brown's one slot lies in the deleted record 2, which is why it counts as unused.
  const DataSetBytes set{RecordFile(kIndividual, {{{1, 2}, {3, 3}, {8, 5}}, {{0, 0}, {1, 4}}, {{4, 6}}}),
                         RecordFile(kMarriage, {}), NameFile(nodes)};
  const DataSetReport report = CheckDataSetBytes(set);
  EXPECT_TRUE(report.clean());
  EXPECT_EQ(report.unusedTexts, 2);
  EXPECT_EQ(report.mergingTexts, 1);
  EXPECT_EQ(report.outsideTree, 0);
  const std::vector<std::string> notes = {
      "2 texts of NAME2.DAT are used by no live record: a rebuild leaves them out",
      "1 text differs from another at most in letter case: a rebuild merges them"};
  EXPECT_EQ(report.notes, notes);
}

TEST(DataSetCheck, NamesEachLetterCaseGroupInTheOrderTheWalkMeetsThem) {
  // 6 "SMITH" right of Smith, 7 "Zebra" right of it, 8 "name" left of
  // Parker and 9 "ADAMS" left of Adams: equal keys in tree order.
  std::vector<Node> nodes = CleanTree();
  // In tree order the file now reads ADAMS, Adams, Brown, NAME, name, Parker, Smith, SMITH, Zebra.
  nodes[1].left = 9;
  nodes[2].right = 6;
  nodes[4].left = 8;
  nodes.push_back({0, "SMITH", 7});
  nodes.push_back({0, "Zebra", 0});
  nodes.push_back({0, "name", 0});
  nodes.push_back({0, "ADAMS", 0});
  // The walk meets SMITH, Smith, name, Adams, then ADAMS in the marriage.
  const DataSetBytes set{RecordFile(kIndividual, {{{1, 6}, {3, 3}}, {{0, 0}, {1, 9}}, {{2, 8}, {4, 3}, {22, 2}}}),
                         RecordFile(kMarriage, {{{5, 9}}}), NameFile(nodes)};
  const DataSetReport report = CheckDataSetBytes(set);
  EXPECT_TRUE(report.clean()) << report.problems.front().message;
  // An entry is a record number, its text and the number of live slots that point to it. The
  // root's group comes first, with 0 uses for NAME, although the walk meets SMITH before it. Smith
  // has 2, from slot 3 of individual 1 and slot 4 of individual 3. ADAMS has 1, from the marriage,
  // as the deleted individual's slot does not count.
  const std::vector<LetterCaseGroup> groups = {
      {{1, MakeNameText("NAME"), 0}, {8, MakeNameText("name"), 1}},
      {{6, MakeNameText("SMITH"), 1}, {3, MakeNameText("Smith"), 2}},
      {{2, MakeNameText("Adams"), 1}, {9, MakeNameText("ADAMS"), 1}},
  };
  EXPECT_EQ(report.letterCaseGroups, groups);
  // A merge of two texts does away with one, so three pairs give 3.
  EXPECT_EQ(report.mergingTexts, 3);
  EXPECT_EQ(report.unusedTexts, 3) << "Brown, Parker, Zebra";
}

// The record 2 that a run seeds for putting "USA" in level four belongs to
// the file like the root: it is not a text no record uses.
TEST(DataSetCheck, TheSeededUsaRecordIsNotCountedAsUnused) {
  // The first case has USA at record 2, as the root's right child, stored as those three letters
  // and NULs. The cases that give up any of this expect USA to count as unused, and the last has
  // no such record at all.
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::string record2;      // bytes written over record 2's text; empty: none
    NamePointer texasRecord;  // the one record a slot uses; 0: none
    std::int64_t unused;
  };
  // Texas lies left of USA.
  const std::vector<Node> seeded = {{0, "NAME", 2}, {3, "USA", 0}, {0, "Texas", 0}};
  // A replacement covers just as many bytes as it has: "Usa" keeps the NULs behind it, while "USA"
  // and 14 blanks fill all 17. The length 5 is given because a string made from the bare literal
  // would end at its NUL. The trees with USA elsewhere keep the order NAME, Texas, USA, so the
  // place of USA is what differs.
  const std::vector<Case> cases = {
      {"as a run seeds it", seeded, "", 3, 0},
      {"in another letter case", seeded, "Usa", 3, 1},
      {"padded with blanks, as PAF writes a text", seeded, "USA" + std::string(14, ' '), 3, 1},
      {"with a byte after its NUL", seeded, std::string("USA\0x", 5), 3, 1},
      {"not the root's right child", {{0, "NAME", 3}, {0, "USA", 0}, {0, "Texas", 2}}, "", 3, 1},
      {"at record 3", {{0, "NAME", 2}, {0, "Texas", 3}, {0, "USA", 0}}, "", 2, 1},
      {"no record 2", {{0, "NAME", 0}}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes names = NameFile(c.nodes);
    std::copy(c.record2.begin(), c.record2.end(), NameByte(names, 2, testing::kNameTextByte));
    // For 0 the individual is live but has no slots, so no text is used.
    const Slots slots = c.texasRecord == 0 ? Slots{} : Slots{{8, c.texasRecord}};
    const DataSetReport report =
        CheckDataSetBytes({RecordFile(kIndividual, {slots}), RecordFile(kMarriage, {}), names});
    EXPECT_TRUE(report.clean()) << report.problems.front().message;
    EXPECT_EQ(report.unusedTexts, c.unused);
  }
}

TEST(DataSetCheck, ACountOfProblemsTakesThePluralOfItsKind) {
  struct Case {
    FindingKind kind;
    std::int64_t count;
    const char* words;
  };
  // The plural goes to the noun and not to the end of the phrase, as in "runs in progress", and a
  // count of 0 takes it too.
  const std::vector<Case> cases = {
      {FindingKind::kInterruptedRun, 2, "2 interrupted runs"},
      {FindingKind::kInterruptedRun, 1, "1 interrupted run"},
      {FindingKind::kReachedTwice, 3, "3 nodes reached twice"},
      {FindingKind::kPointerOutsideTree, 2, "2 pointers outside the tree"},
      {FindingKind::kRunInProgress, 2, "2 runs in progress"},
      {FindingKind::kCycle, 0, "0 cycles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(FindingKindCount(c.kind, c.count), c.words);
  }
}

TEST(DataSetCheck, TextsFillingAllSeventeenCharactersNeverMergeNorStopTheCount) {
  // 2 and 6 differ only in case but fill all 17 characters (no NUL), so a
  // rebuild keeps both; Smith and SMITH, used after them, merge.
  const std::vector<Node> nodes = {{2, "NAME", 3},  {0, "ABCDEFGHIJKLMNOP", 6}, {0, "Smith", 4},
                                   {0, "SMITH", 0}, {0, "Parker", 0},         {0, "abcdefghijklmnop", 0}};
  // The nodes supply 16 characters and the 17th byte is NUL, so the last character is set
  // afterwards, at text offset 16. Q and q differ only in case, which leaves the lack of a NUL as
  // the reason the two stay apart.
  Bytes names = NameFile(nodes);
  *NameByte(names, 2, testing::kNameTextByte + 16) = 'Q';
  *NameByte(names, 6, testing::kNameTextByte + 16) = 'q';
  const DataSetBytes set{RecordFile(kIndividual, {{{1, 2}, {3, 6}}, {{1, 3}, {3, 4}}}), RecordFile(kMarriage, {}),
                         names};
  const DataSetReport report = CheckDataSetBytes(set);
  EXPECT_EQ(report.mergingTexts, 1);
  EXPECT_EQ(report.unusedTexts, 1) << "Parker";
  // Parker has neither a slot nor a link to it, so it is counted both as unused and as outside the
  // tree. Being outside is only a note here because no live slot points to it.
  const std::vector<std::string> notes = {
      "1 text of NAME2.DAT is used by no live record: a rebuild leaves it out",
      "1 text differs from another at most in letter case: a rebuild merges them",
      "1 record of NAME2.DAT is not in its tree"};
  EXPECT_EQ(report.notes, notes);
}

// Keys are compared whole, as a run reads the texts: trailing blanks are
// NUL, and texts alike in their first characters merge only when they are
// alike to the last.
TEST(DataSetCheck, TextsMergeOnlyWhenTheirWholeKeysAreEqual) {
  // No node is linked, so all but the root lie outside the tree and the slots that use them are
  // problems. The test therefore does not ask for a clean report; texts are grouped whether or not
  // the tree reaches them.
  const std::vector<Node> nodes = {{0, "NAME", 0},
                                   {0, "Abcdefghij Co", 0},
                                   {0, "ABCDEFGHIJ CO", 0},
                                   {0, "Abcdefghik Co", 0},
                                   {0, "abcdefghijklmnop", 0},
                                   {0, "ABCDEFGHIJKLMNOQ", 0},
                                   {0, "ABCDEFGHIJKLMNOP", 0},
                                   {0, "Smith", 0},
                                   {0, "SMITH", 0}};
  Bytes names = NameFile(nodes);
  // Twelve blanks from offset 5 fill Smith to its 17th byte, leaving no NUL. It must still be read
  // as plain Smith and group with the NUL padded SMITH.
  std::fill_n(NameByte(names, 8, testing::kNameTextByte + 5), 12, static_cast<std::uint8_t>(' '));
  const DataSetBytes set{
      RecordFile(kIndividual, {{{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {22, 7}, {23, 8}, {24, 9}}}),
      RecordFile(kMarriage, {}), names};
  const DataSetReport report = CheckDataSetBytes(set);
  // Record 4 stays out because its tenth character is k and not j, record 6 because its sixteenth
  // is Q and not P.
  const std::vector<LetterCaseGroup> groups = {
      {{2, MakeNameText("Abcdefghij Co"), 1}, {3, MakeNameText("ABCDEFGHIJ CO"), 1}},
      {{5, MakeNameText("abcdefghijklmnop"), 1}, {7, MakeNameText("ABCDEFGHIJKLMNOP"), 1}},
      {{8, MakeNameText("Smith"), 1}, {9, MakeNameText("SMITH"), 1}},
  };
  EXPECT_EQ(report.letterCaseGroups, groups);
  EXPECT_EQ(report.mergingTexts, 3);
}

// Every one of the 16 characters a node keeps is part of its key: texts
// that differ in any one of them stay apart, and texts that differ there
// only in letter case merge.
TEST(DataSetCheck, EachOfTheSixteenCharactersOfAKeyCounts) {
  for (std::size_t at = 0; at < kStoredTextLength; ++at) {
    SCOPED_TRACE("character " + std::to_string(at + 1));
    std::string one = "ABCDEFGHIJKLMNOP";
    std::string apart = one;
    std::string alike = one;
    // The letters x and y do not occur in A to P, so the three texts differ at this place alone:
    // for the first character they start with x, y and X.
    one[at] = 'x';
    apart[at] = 'y';
    alike[at] = 'X';
    const std::vector<Node> nodes = {
        {0, "NAME", 0}, {0, one.c_str(), 0}, {0, apart.c_str(), 0}, {0, alike.c_str(), 0}};
    const DataSetBytes set{RecordFile(kIndividual, {{{1, 2}, {2, 3}, {3, 4}}}), RecordFile(kMarriage, {}),
                           NameFile(nodes)};
    // A key that left this character out would bring record 3 into the group, and one that kept
    // its letter case would give no group at all.
    const std::vector<LetterCaseGroup> groups = {{{2, MakeNameText(one), 1}, {4, MakeNameText(alike), 1}}};
    EXPECT_EQ(CheckDataSetBytes(set).letterCaseGroups, groups);
  }
}

// A clean set in /data/ with a backup of it, as a run makes one before it
// writes.
struct BackedUpSet {
  BackedUpSet() {
    const DataSetBytes set = CleanSet();
    fs.SetFile("/data/indiv2.dat", set.individuals);
    fs.SetFile("/data/marr2.dat", set.marriages);
    fs.SetFile("/data/name2.dat", set.names);
    files = LocateDataFiles(fs, "/data/");
  }
  // Backs up the files as they are now, then records the wanted stage in the manifest, which
  // stands for a run that stopped there. The run is returned as a copy: a case that changes its
  // manifest has to record it again.
  BackupRun Backup(RunStage stage) {
    BackupStore store(fs, environment, "/data/");
    std::optional<BackupRun> run = MakeBackup(fs, store, files);
    EXPECT_TRUE(run);
    run->manifest.stage = stage;
    EXPECT_TRUE(store.Record(*run));
    return *run;
  }
  // NAME2.DAT with a byte after its first text's end changed: the texts and
  // the tree as they were.
  Bytes ChangedNames() {
    // Works on a copy and writes nothing, so a case can put the state of these bytes into a
    // manifest before it puts the bytes in place.
    Bytes names = *fs.GetFile("/data/name2.dat");
    *NameByte(names, 1, testing::kNameRightLinkByte - 1) ^= 0x40;
    return names;
  }
  // A byte no slot holds, as a walk cut short would leave a record.
  void ChangeARecord() {
    Bytes changed = *fs.GetFile("/data/indiv2.dat");
    // Byte 80 of record 1. The XOR undoes itself, so a second call with no restore between would
    // bring the original bytes back.
    changed[testing::kIndividualSize + 80] ^= 0xFF;
    fs.SetFile("/data/indiv2.dat", changed);
  }
  DataSetReport Check() {
    const DirectoryCheck check = CheckDataDirectory(fs, environment, "/data/", "/data/");
    EXPECT_FALSE(check.unreadable);
    return check.report;
  }

  // Holds the data files and everything a run or restore leaves around them, so a case describes
  // its situation by what it puts in here.
  MemoryFileSystem fs;
  testing::FixedEnvironment environment;
  DataFiles files;
};

TEST(DataSetCheck, AnInterruptedRunIsAProblemUntilTheFilesAreBackAsItsBackupHoldsThem) {
  BackedUpSet set;
  set.Backup(RunStage::kWalking);
  EXPECT_TRUE(set.Check().clean()) << "nothing was written yet";

  // The stage stays kWalking; what turns it into a problem is that a data file no longer matches
  // the backup and a NAME2.TMP is left over.
  set.ChangeARecord();
  set.fs.SetFile("/data/name2.tmp", NameFile({}));
  const DataSetReport interrupted = set.Check();
  ASSERT_EQ(KindsOf(interrupted), std::set<FindingKind>{FindingKind::kInterruptedRun});
  EXPECT_TRUE(interrupted.problems[0].message.ends_with(RestoreCommand("/data/")))
      << interrupted.problems[0].message;

  ASSERT_TRUE(RestoreBackup(set.fs, set.environment, "/data/", {}).restored);
  EXPECT_TRUE(set.Check().clean());
}

TEST(DataSetCheck, EachKindOfUnfinishedRunIsReportedWithWhatToDo) {
  struct Case {
    const char* name;
    // Returns void, as ASSERT_TRUE needs. A failed one leaves only this function, and the loop
    // goes on to the check.
    std::function<void(BackedUpSet&)> leave;
    std::optional<FindingKind> problem;  // none: a note
    std::string words;                   // in the problem or the note
  };
  // The verdict depends on the stage in the manifest, on whether the files match their state
  // before or after the run, and on the leftovers. Many cases differ from a neighbour in just one
  // of these.
  const std::vector<Case> cases = {
      {"a NAME2.TMP no backup explains",
       [](BackedUpSet& set) { set.fs.SetFile("/data/name2.tmp", NameFile({})); }, FindingKind::kInterruptedRun,
       "no backup of this data set is known here"},
      {"a NAME2.TMP left before the walk",
       [](BackedUpSet& set) {
         // The leftover is the same as in the case before; the backup at kCopied is what turns the
         // problem into a note.
         set.Backup(RunStage::kCopied);
         set.fs.SetFile("/data/name2.tmp", NameFile({}));
       },
       std::nullopt, "the next run removes it"},
      {"a walk whose exchange failed",
       [](BackedUpSet& set) {
         BackupRun run = set.Backup(RunStage::kWalked);
         set.ChangeARecord();
         // NAME2.TMP holds the very bytes the manifest gives as the later state of name2.dat, and
         // the records are already in theirs. Only the exchange is open, so the advice is to
         // complete the run and not to restore.
         const Bytes rebuilt = NameFile({{0, "NAME", 0}});
         set.fs.SetFile("/data/name2.tmp", rebuilt);
         run.manifest.after = {StateOf("indiv2.dat", *set.fs.GetFile("/data/indiv2.dat")),
                               StateOf("marr2.dat", *set.fs.GetFile("/data/marr2.dat")),
                               StateOf("name2.dat", rebuilt)};
         ASSERT_TRUE(BackupStore(set.fs, set.environment, "/data/").Record(run));
       },
       FindingKind::kInterruptedRun, "rollshear-tool complete " + PathWord("/data/")},
      {"an exchange made but not noted",
       [](BackedUpSet& set) {
         BackupRun run = set.Backup(RunStage::kWalked);
         set.ChangeARecord();
         // All three states are taken from the files in place, so the set already is what the run
         // was to leave, while the stage still says kWalked.
         run.manifest.after = {StateOf("indiv2.dat", *set.fs.GetFile("/data/indiv2.dat")),
                               StateOf("marr2.dat", *set.fs.GetFile("/data/marr2.dat")),
                               StateOf("name2.dat", *set.fs.GetFile("/data/name2.dat"))};
         ASSERT_TRUE(BackupStore(set.fs, set.environment, "/data/").Record(run));
       },
       FindingKind::kInterruptedRun, "made its exchange but stopped before its backup noted it"},
      {"a restore that did not finish",
       [](BackedUpSet& set) {
         BackupRun run = set.Backup(RunStage::kFinished);
         // A time in this field marks a restore begun and not ended. It is reported although the
         // run itself is at kFinished.
         run.manifest.restoring = "2026-01-02T00:00:00Z";
         ASSERT_TRUE(BackupStore(set.fs, set.environment, "/data/").Record(run));
       },
       FindingKind::kInterruptedRestore,
       "did not finish: some data files may be as they were before that run, others not. Finish it with: "
       "rollshear-tool restore " + PathWord("/data/")},
      {"a restore that did not finish, and the copy it left",
       [](BackedUpSet& set) {
         BackupRun run = set.Backup(RunStage::kWalking);
         run.manifest.restoring = "2026-01-02T00:00:00Z";
         ASSERT_TRUE(BackupStore(set.fs, set.environment, "/data/").Record(run));
         set.fs.SetFile("/data/.rollshear-indiv2.dat", Bytes(10, 1));
       },
       FindingKind::kInterruptedRestore, ".rollshear-indiv2.dat is a copy of indiv2.dat that a restore left before "
                                         "it took its place; the restore removes it when it is run again"},
      {"a copy a restore left, with no restore under way",
       [](BackedUpSet& set) { set.fs.SetFile("/data/.rollshear-marr2.dat", Bytes(10, 1)); }, std::nullopt,
       "it is no part of the data set, and can be deleted"},
      {"a walk cut short, and NAME2.DAT changed since",
       [](BackedUpSet& set) {
         set.Backup(RunStage::kWalking);
         set.ChangeARecord();
         set.fs.SetFile("/data/name2.tmp", NameFile({}));
         // This change is not the walk's, which left its names in NAME2.TMP. A restore would lose
         // it, so the command named carries --force.
         set.fs.SetFile("/data/name2.dat", set.ChangedNames());
       },
       FindingKind::kInterruptedRun, "rollshear-tool restore " + PathWord("/data/") + " --force (what was changed since is then lost)"},
      {"an exchange made but not noted, and the set worked on since",
       [](BackedUpSet& set) {
         BackupRun run = set.Backup(RunStage::kWalking);
         const Bytes rebuilt = set.ChangedNames();
         // Taken before ChangeARecord: in the end name2.dat matches the later state and indiv2.dat
         // does not, which reads as an exchange that was made and work done after it.
         run.manifest.after = {StateOf("indiv2.dat", *set.fs.GetFile("/data/indiv2.dat")),
                               StateOf("marr2.dat", *set.fs.GetFile("/data/marr2.dat")), StateOf("name2.dat", rebuilt)};
         ASSERT_TRUE(BackupStore(set.fs, set.environment, "/data/").Record(run));
         set.fs.SetFile("/data/name2.dat", rebuilt);
         set.ChangeARecord();
       },
       std::nullopt, "the data files were changed since, and the set is whole"},
      {"a run put back by hand",
       [](BackedUpSet& set) {
         set.Backup(RunStage::kWalking);
         // Kept before the change and put back after it, so the files equal the backup again and
         // the kWalking stage is no problem.
         const Bytes original = *set.fs.GetFile("/data/indiv2.dat");
         set.ChangeARecord();
         set.fs.SetFile("/data/indiv2.dat", original);
       },
       std::nullopt, ""},
      {"a run restored, and the set worked on since",
       [](BackedUpSet& set) {
         set.Backup(RunStage::kWalking);
         set.ChangeARecord();
         ASSERT_TRUE(RestoreBackup(set.fs, set.environment, "/data/", {}).restored);
         // The files now hold the same bytes as just before the restore, when they were an
         // interrupted run. The restore in between makes the change ordinary work.
         set.ChangeARecord();
       },
       std::nullopt, ""},
      {"an interrupted run behind a backup whose manifest is lost",
       [](BackedUpSet& set) {
         set.Backup(RunStage::kWalking);
         set.ChangeARecord();
         const std::string folder = BackupStore(set.fs, set.environment, "/data/").folder();
         // A folder with a later name, a data file and no manifest. It still takes a number as the
         // newest, so the run to undo is number 2.
         set.fs.SetFile(folder + "2099-01-01T00-00-00Z/INDIV2.DAT", Bytes(92, 1));
       },
       FindingKind::kInterruptedRun, "rollshear-tool restore " + PathWord("/data/") + " --run 2"},
      // The older run is the one to undo: the newer one changed nothing.
      {"an interrupted run that is not the newest",
       [](BackedUpSet& set) {
         set.Backup(RunStage::kWalking);
         set.ChangeARecord();
         // Made from files that are already changed, this backup matches them; being the newest,
         // it moves the interrupted run to number 2.
         set.Backup(RunStage::kCopied);
       },
       FindingKind::kInterruptedRun, "rollshear-tool restore " + PathWord("/data/") + " --run 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackedUpSet set;
    c.leave(set);
    ExpectFindings(set.Check(), c.problem, c.words);
  }
}

TEST(DataSetCheck, ARunWorkingOnTheSetNowIsSaid) {
  BackedUpSet set;
  // The lock is kept in a local variable so that it is there while the check runs.
  const LockResult held = set.fs.LockDirectory("/data/");
  ASSERT_TRUE(held.lock);
  EXPECT_EQ(KindsOf(set.Check()), std::set<FindingKind>{FindingKind::kRunInProgress});
}

// What the lock file says: a run of another host is working on the set, or
// may be, and the unlock command removes a lock it no longer holds; a lock
// left by a run of this host that has ended is only noted.
TEST(DataSetCheck, TheLockFileSaysWhoWorksOnTheSet) {
  ProcessIdentity elsewhere = testing::FixedEnvironment().ThisProcess();
  elsewhere.host = "pc2";
  ProcessIdentity gone = testing::FixedEnvironment().ThisProcess();
  // The host is the same and only the process number differs, so this host can tell that the
  // process has ended. For pc2 it cannot, and that lock counts as held.
  gone.number = 1;
  const auto lockFileOf = [](const ProcessIdentity& holder) {
    const std::string text = LockFileText({holder, "2026-01-01T00:00:00Z"});
    return Bytes(text.begin(), text.end());
  };
  struct Case {
    const char* what;
    Bytes lockFile;
    std::optional<FindingKind> problem;
    std::string words;
  };
  // Three NUL bytes name no holder. Nothing then shows that the run has ended, so it is reported
  // as in progress.
  const Case cases[] = {
      {"of another host", lockFileOf(elsewhere), FindingKind::kRunInProgress,
       "(process 4242 on host pc2 (Linux or another POSIX system), since 2026-01-01T00:00:00Z): check it again once "
       "that has ended. If it no longer runs there, remove its lock with: rollshear-tool unlock " + PathWord("/data/")},
      {"that says nothing", Bytes(3, 0), FindingKind::kRunInProgress,
       "rollshear.lock does not say who took the data set's lock"},
      {"left by a run of this host", lockFileOf(gone), std::nullopt,
       "rollshear.lock was left by a run that has ended (process 1 on this host, since 2026-01-01T00:00:00Z); the "
       "next run removes it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackedUpSet set;
    set.fs.SetFile("/data/rollshear.lock", c.lockFile);
    ExpectFindings(set.Check(), c.problem, c.words);
  }
}

TEST(DataSetCheck, AMissingFileMakesTheSetUnreadable) {
  // Leaves out one file at a time, so each of the three is shown to be required and to be named by
  // its path.
  for (const char* missing : {"/data/indiv2.dat", "/data/marr2.dat", "/data/name2.dat"}) {
    SCOPED_TRACE(missing);
    MemoryFileSystem fs;
    testing::FixedEnvironment environment;
    for (const char* path : {"/data/indiv2.dat", "/data/marr2.dat", "/data/name2.dat"}) {
      if (std::string(path) != missing) fs.SetFile(path, Bytes(100, 0));
    }
    const DirectoryCheck check = CheckDataDirectory(fs, environment, "/data/", "/data/");
    // Stops the test here on failure, because the next line reads the message.
    ASSERT_TRUE(check.unreadable);
    EXPECT_NE(check.unreadable->find(missing), std::string::npos) << *check.unreadable;
  }
}

}  // namespace
}  // namespace rollshear
