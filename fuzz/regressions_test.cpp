// The fuzz targets' checks as regular tests: every input of the committed
// corpus, and the inputs of past findings, spelled out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/generated_sets.h"
#include "paf/name_text.h"
#include "places/county_terms.h"
#include "places/state_class.h"

namespace rollshear::fuzz {
namespace {

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ReplayCorpus(const char* target, Finding (*check)(std::span<const std::uint8_t>)) {
  const std::filesystem::path dir = std::filesystem::path(ROLLSHEAR_FUZZ_CORPUS) / target;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const Finding finding = check(ReadFile(entry.path()));
    EXPECT_FALSE(finding) << entry.path().filename() << ": " << *finding;
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << "empty corpus " << dir;
}

TEST(FuzzCorpus, NameRecordsHoldEveryProperty) { ReplayCorpus("name_records", CheckNameRecords); }

TEST(FuzzCorpus, DataSetsHoldEveryProperty) { ReplayCorpus("data_set", CheckDataSet); }

// The seeds reach the end of the run, so that the fuzzer starts from
// complete walks; only the seed without a name file stops.
TEST(FuzzCorpus, DataSetSeedsCompleteTheirRun) {
  for (const char* seed : {"no_edits", "add_county_codes_usa", "remove_county_names_no_usa", "mixed_answers_folded",
                           "generated_1_option_set_5", "generated_1_option_set_13", "generated_1_option_set_26"}) {
    const DataSetRun run = RunDataSet(ReadFile(std::filesystem::path(ROLLSHEAR_FUZZ_CORPUS) / "data_set" / seed));
    EXPECT_FALSE(run.stop) << seed << ": " << *run.stop;
  }
}

// The kept walk against the plain one and the replay on generated sets,
// under every one of the 27 option sets with level answers that differ
// between places: all must leave the same files byte for byte.
TEST(GeneratedSets, EveryWalkLeavesTheSameFilesUnderEveryOptionSet) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    DataSetInput set = GeneratedDataSet(seed);
    std::mt19937 answers(seed);
    for (int optionSet = 0; optionSet < 27; ++optionSet) {
      set.selectionNumber = OptionSetNumber(optionSet, answers);
      const DataSetRun run = RunDataSet(set.Serialise());
      EXPECT_FALSE(run.finding) << "seed " << seed << ", option set " << optionSet << ": " << *run.finding;
      EXPECT_FALSE(run.stop) << "seed " << seed << ", option set " << optionSet << ": " << *run.stop;
    }
  }
}

// Found by fuzz_name_records: a county text that holds a term twice, an
// earlier " CO." (" PAR.") and an unfinished " Co" (" Par") ending at
// position 16. The unfinished
// term is finished in place, its point landing on position 17; the earlier
// term is the one kept, so the finished one is never moved to end by 16. The
// name file then keeps "X Co.YYYYYYYY Co" without the point. For a parish
// the point at 17 lies behind the NUL that ends the kept term.
TEST(FuzzFindings, TermFinishedAtTheEndBehindAnEarlierTermKeepsItsPointAt17) {
  struct Case {
    const char* text;
    StateClass stateClass;
    NameText expected;
  };
  const Case cases[] = {
      {"X CO.YYYYYYYY Co", kStateWithCounties, "X Co.YYYYYYYY Co."},
      {"X PAR.YYYYYY Par", kStateWithParishes, std::string("X Par.\0YYYYY Par.", 17)},
  };
  for (const Case& c : cases) {
    NameText text = MakeNameText(c.text);
    AddCountyTerm(text, c.stateClass);
    EXPECT_EQ(text, c.expected) << "case: " << c.text << " class " << static_cast<char>(c.stateClass);
  }
}

// The tree check itself: a name file by hand, records 0 to 3.
Bytes HandMadeNameFile(std::uint8_t rootLeft, std::uint8_t rootRight, const char* leftText, const char* rightText) {
  Bytes file(21 * 4, 0);
  const char* texts[] = {"", "NAME", leftText, rightText};
  for (std::size_t record = 1; record < 4; ++record) {
    for (std::size_t i = 0; texts[record][i] != '\0'; ++i) {
      file[record * 21 + 2 + i] = static_cast<std::uint8_t>(texts[record][i]);
    }
  }
  file[21] = rootLeft;
  file[21 + 19] = rootRight;
  return file;
}

TEST(FuzzTreeCheck, FindsKeysOutOfOrderAndLinksOutOfTheTree) {
  EXPECT_FALSE(TraverseTree(HandMadeNameFile(2, 3, "adams", "texas")).finding);
  EXPECT_EQ(TraverseTree(HandMadeNameFile(2, 3, "adams", "texas")).inOrder, (std::vector<std::int32_t>{2, 1, 3}));
  EXPECT_TRUE(TraverseTree(HandMadeNameFile(3, 2, "adams", "texas")).finding) << "keys out of order";
  EXPECT_TRUE(TraverseTree(HandMadeNameFile(1, 0, "adams", "texas")).finding) << "a cycle";
  EXPECT_TRUE(TraverseTree(HandMadeNameFile(9, 0, "adams", "texas")).finding) << "a link past the end";
}

TEST(FuzzSelections, EveryNumberGivesAMenuSelection) {
  for (unsigned number = 0; number < kSelectionCount; ++number) {
    const EditSelection s = SelectionNumber(number);
    SCOPED_TRACE("selection " + std::to_string(number));
    EXPECT_NE(std::string(" 12").find(s.CountyOption), std::string::npos);
    EXPECT_NE(std::string(" 34").find(s.StateOption), std::string::npos);
    EXPECT_NE(std::string(" 56").find(s.UsaOption), std::string::npos);
    if (s.CountyOption != ' ') {
      EXPECT_NE(s.CountyLevelBurial, ' ');
    }
    if (s.StateOption != ' ') {
      EXPECT_NE(s.StateLevelChristening, ' ');
    }
  }
  EXPECT_EQ(SelectionNumber(0), EditSelection{});
}

TEST(FuzzDataSetInput, SerialisedInputParsesBack) {
  DataSetInput set;
  set.selectionNumber = 1874;
  set.flags = DataSetInput::kWithLeftover | DataSetInput::kFoldPointers;
  set.individuals = Bytes(92 * 2, 7);
  set.marriages = Bytes(28, 3);
  set.names = Bytes(21 * 3, 1);
  set.leftover = Bytes(5, 9);
  const DataSetInput parsed = DataSetInput::Parse(set.Serialise());
  EXPECT_EQ(parsed.selectionNumber, set.selectionNumber);
  EXPECT_EQ(parsed.flags, set.flags);
  EXPECT_EQ(parsed.individuals, set.individuals);
  EXPECT_EQ(parsed.marriages, set.marriages);
  EXPECT_EQ(parsed.names, set.names);
  EXPECT_EQ(parsed.leftover, set.leftover);
}

}  // namespace
}  // namespace rollshear::fuzz
