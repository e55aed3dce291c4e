/*
 * Builds small data sets in memory from lists of typed places, lets the gatherer read their bytes,
 * and compares the counts, answers, examples and warnings with numbers worked out by hand. The
 * helpers turn lists into a set, pick one group out of the evidence and shorten it to a comparable
 * verdict. The later tests lay out single records themselves, change bytes of a finished set, or
 * carry the evidence on to the warnings and their wording. No state is shared between tests: each
 * builds its own sets.
 */
#include "survey/level_evidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/place_sets.h"
#include "tests/support/record_builder.h"

namespace rollshear {
namespace {

using testing::TypedPlace;
using testing::TypedPlaces;

using testing::AllTypedAs;
using testing::HalfAndHalf;
using testing::kAbroad;
using testing::kCountyStateUsa;
using testing::kTownshipCountyState;

DataSetBytes BytesOf(const TypedPlaces& places) {
  return {places.Individuals(), places.Marriages(), places.Names()};
}

// A birth list counts twice in the birth & death group, since each individual's death place is
// filled as well: six typed births give 12 places there, while six christenings, burials or
// marriages give 6.
DataSetBytes SetOf(const std::vector<TypedPlace>& births, const std::vector<TypedPlace>& christenings,
                   const std::vector<TypedPlace>& burials, const std::vector<TypedPlace>& marriages) {
  return BytesOf(testing::PlacesOf(births, christenings, burials, marriages));
}

DataSetBytes TypedAs(const std::vector<TypedPlace>& typed) { return BytesOf(AllTypedAs(typed)); }

// Gives a reference into |evidence|, so the evidence must be held in a variable that outlives it;
// a temporary passed here would leave the reference dangling.
const GroupEvidence& Group(const LevelEvidence& evidence, PlaceEvent event) {
  for (const GroupEvidence& group : evidence.groups) {
    if (group.event == event) return group;
  }
  // An event outside the four groups ends the test with an exception, so that no wrong group is
  // judged in its place.
  throw std::logic_error("no such group");
}

// What a group's places say, in short, for a table of cases.
struct Verdict {
  // Index 0 counts places with the state at level 3, index 1 at level 4; for the counties below,
  // the two are levels 2 and 3.
  std::array<std::int64_t, 2> states;
  char stateAnswer;
  Evidence stateEvidence;
  std::array<std::int64_t, 2> counties;
  char countyAnswer;
  Evidence countyEvidence;
  bool operator==(const Verdict&) const = default;
};

// The values must stand in the order of Verdict's fields. States and counties have the same types,
// so swapping the two lines would still compile and only show as wrong verdicts.
Verdict VerdictOf(const GroupEvidence& group) {
  return {group.states.places,   group.states.answer,   group.states.evidence,
          group.counties.places, group.counties.answer, group.counties.evidence};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Verdict's namespace;
// without it a failure would show raw bytes. Evidence is printed as its number: 0 none, 1 unclear,
// 2 clear.
void PrintTo(const Verdict& v, std::ostream* out) {
  *out << "states " << v.states[0] << "/" << v.states[1] << " answer '" << v.stateAnswer << "' evidence "
       << static_cast<int>(v.stateEvidence) << ", counties " << v.counties[0] << "/" << v.counties[1] << " answer '"
       << v.countyAnswer << "' evidence " << static_cast<int>(v.countyEvidence);
}

// The sets a careful genealogist would answer at once: each group's places
// point to the answers it would give.
TEST(LevelEvidence, EachGroupPointsToTheAnswersItsPlacesAreTypedFor) {
  // Six births and six deaths make the 12; the groups with one place per typed entry have 6, which
  // still passes the minimum of five places for clear evidence.
  const Verdict usual = {{12, 0}, '3', Evidence::kClear, {12, 0}, '2', Evidence::kClear};
  const Verdict usualOnce = {{6, 0}, '3', Evidence::kClear, {6, 0}, '2', Evidence::kClear};
  const Verdict townships = {{0, 12}, '4', Evidence::kClear, {0, 12}, '3', Evidence::kClear};
  const Verdict townshipsOnce = {{0, 6}, '4', Evidence::kClear, {0, 6}, '3', Evidence::kClear};
  // A tie leaves the answer blank, yet the evidence is unclear rather than none, because places do
  // point to an answer.
  const Verdict mixed = {{6, 6}, ' ', Evidence::kUnclear, {6, 6}, ' ', Evidence::kUnclear};
  const Verdict mixedOnce = {{3, 3}, ' ', Evidence::kUnclear, {3, 3}, ' ', Evidence::kUnclear};
  const Verdict none = {{0, 0}, ' ', Evidence::kNone, {0, 0}, ' ', Evidence::kNone};
  struct Case {
    const char* name;
    DataSetBytes set;
    // In the order of kLevelGroups, which the loop below checks before it trusts the index.
    std::array<Verdict, 4> verdicts;  // birth & death, christening, burial, marriage
  };
  const std::vector<Case> cases = {
      {"Town, County, State, USA", TypedAs(kCountyStateUsa), {usual, usualOnce, usualOnce, usualOnce}},
      {"Town, Township, County, State", TypedAs(kTownshipCountyState),
       {townships, townshipsOnce, townshipsOnce, townshipsOnce}},
      {"half and half", TypedAs(HalfAndHalf()), {mixed, mixedOnce, mixedOnce, mixedOnce}},
      {"no places in the United States", TypedAs(kAbroad), {none, none, none, none}},
      {"christenings typed otherwise than births",
       SetOf(kCountyStateUsa, kTownshipCountyState, kCountyStateUsa, kCountyStateUsa),
       {usual, townshipsOnce, usualOnce, usualOnce}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LevelEvidence evidence = GatherLevelEvidence(c.set);
    for (std::size_t i = 0; i < kLevelGroups.size(); ++i) {
      EXPECT_EQ(evidence.groups[i].event, kLevelGroups[i]);
      EXPECT_EQ(VerdictOf(evidence.groups[i]), c.verdicts[i]) << EventName(kLevelGroups[i]);
    }
  }
}

TEST(LevelEvidence, CountsEachKindOfPlaceAndKeepsTheFirstAsExamples) {
  std::vector<TypedPlace> births = kCountyStateUsa;
  // Becomes individual 7, after the six usual ones, and has its state at level 4; the place abroad
  // becomes individual 8. With birth and death each, that makes 16 places, 14 of them with a
  // state.
  births.push_back(kTownshipCountyState[2]);
  births.push_back(kAbroad[0]);
  const LevelEvidence evidence = GatherLevelEvidence(SetOf(births, kAbroad, kAbroad, kAbroad));
  const GroupEvidence& birthDeath = Group(evidence, PlaceEvent::kBirthDeath);
  EXPECT_EQ(birthDeath.places, 16);
  EXPECT_EQ(birthDeath.states.places, (std::array<std::int64_t, 2>{12, 2}));
  EXPECT_EQ(birthDeath.states.both, 0);
  EXPECT_EQ(birthDeath.noState, 2) << "London, twice";
  EXPECT_EQ(birthDeath.usaOrNoneAtFour, 14) << "USA twelve times, and London's level four without a text";
  // Cook Co., Travis County and Lafayette Parish, each twice: the terms the
  // county edits would find; Butler Co. at level 3.
  EXPECT_EQ(birthDeath.countiesWithTerm, (std::array<std::int64_t, 2>{6, 2}));
  EXPECT_EQ(birthDeath.states.answer, '3');
  // 12 of 14 falls short since 12 x 10 = 120 is less than 14 x 9 = 126. The answer is still '3':
  // it names the side that is ahead, clear or not.
  EXPECT_EQ(birthDeath.states.evidence, Evidence::kUnclear) << "12 of 14 places are fewer than 9 in 10";
  // Twelve places point to level 3, but the list stops at the limit. The size is asserted because
  // the lines below index into it.
  ASSERT_EQ(birthDeath.states.examples[0].size(), kExamplesKept);
  const PlaceExample first = {kIndividual, 1, 8, {MakeNameText("Springfield"), MakeNameText("Sangamon"),
                                                  MakeNameText("Illinois"), MakeNameText("USA")}};
  EXPECT_EQ(birthDeath.states.examples[0][0], first);
  EXPECT_EQ(birthDeath.states.examples[0][1].slot, 16) << "the death place of the same individual";
  // The state stands at level 4 here, so the example names slot 9, one after the level 3 slot 8 of
  // the birth place.
  const PlaceExample contradicting = {kIndividual, 7, 9, {MakeNameText("Milford"), MakeNameText("Milford Twp"),
                                                          MakeNameText("Butler Co."), MakeNameText("Ohio")}};
  ASSERT_EQ(birthDeath.states.examples[1].size(), 2u);
  EXPECT_EQ(birthDeath.states.examples[1][0], contradicting);
  // The same birth place serves as an example for both questions, each time with the slot of its
  // own subject: 9 for the state, 8 for the county.
  EXPECT_EQ(birthDeath.counties.examples[1][0].slot, 8) << "the county at level 3";
  EXPECT_EQ(Group(evidence, PlaceEvent::kChristening).places, 8);
  EXPECT_EQ(Group(evidence, PlaceEvent::kChristening).states.evidence, Evidence::kNone);
  EXPECT_EQ(Group(evidence, PlaceEvent::kMarriage).places, 3);
}

// Clear evidence: at least 9 in 10 of the places that point to an answer,
// and at least 5 places.
TEST(LevelEvidence, EvidenceIsClearFromNineInTenAndFivePlaces) {
  struct Case {
    std::size_t atThree, atFour;
    char answer;
    Evidence evidence;
  };
  // The share is met at its exact limit: 9 of 10 gives 90 against 90 and is clear, 17 of 19 gives
  // 170 against 171 and is not. Four of four has the full share but too few places.
  const std::vector<Case> cases = {
      {9, 1, '3', Evidence::kClear},   {18, 2, '3', Evidence::kClear},  {17, 2, '3', Evidence::kUnclear},
      {8, 2, '3', Evidence::kUnclear}, {5, 0, '3', Evidence::kClear},   {4, 0, '3', Evidence::kUnclear},
      {1, 9, '4', Evidence::kClear},   {0, 5, '4', Evidence::kClear},   {0, 4, '4', Evidence::kUnclear},
      {5, 5, ' ', Evidence::kUnclear}, {0, 0, ' ', Evidence::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.atThree) + " at level 3, " + std::to_string(c.atFour) + " at level 4");
    TypedPlaces places;
    for (std::size_t i = 0; i < c.atThree + c.atFour; ++i) {
      // Only the birth place is filled, so each individual adds exactly one place to the group and
      // the case's numbers are the group's counts. The index wraps at six because a case may ask
      // for more places than the lists hold.
      places.Individual({i < c.atThree ? kCountyStateUsa[i % 6] : kTownshipCountyState[i % 6], {}, {}, {}});
    }
    const LevelEvidence evidence = GatherLevelEvidence(BytesOf(places));
    const QuestionEvidence& states = Group(evidence, PlaceEvent::kBirthDeath).states;
    EXPECT_EQ(states.answer, c.answer);
    EXPECT_EQ(states.evidence, c.evidence);
  }
}

// Deleted records are not walked, and a slot that points beyond the end of
// NAME2.DAT names nothing; the places of marriages are a group of their own.
TEST(LevelEvidence, OnlyWhatARunWalksCounts) {
  TypedPlaces places;
  places.Individual({kCountyStateUsa[0], {}, {}, {}}).Individual({kCountyStateUsa[1], {}, {}, {}});
  places.Marriage(kTownshipCountyState[0]);
  DataSetBytes set = BytesOf(places);
  // Records are numbered from 1, so individual 1 begins one record size into the file.
  set.individuals[testing::kIndividualSize + testing::kIndividualFlag] = 'D';
  // Individual 2, birth slot 8, which lies at index 7. The byte makes the pointer larger than the
  // few records of this name file.
  set.individuals[2 * testing::kIndividualSize + testing::kIndividualSlotBytes[7]] = 0xFF;  // level 3: Illinois
  const LevelEvidence evidence = GatherLevelEvidence(set);
  const GroupEvidence& birthDeath = Group(evidence, PlaceEvent::kBirthDeath);
  // The damaged place still counts as a place, because its other levels have texts; it only loses
  // its state, and with it the county that is judged under that state.
  EXPECT_EQ(birthDeath.places, 1);
  EXPECT_EQ(birthDeath.states.Pointing(), 0);
  EXPECT_EQ(birthDeath.noState, 1);
  EXPECT_EQ(birthDeath.counties.Pointing(), 0) << "no state above the county";
  EXPECT_EQ(Group(evidence, PlaceEvent::kMarriage).states.places, (std::array<std::int64_t, 2>{0, 1}));
}

// Each text is judged as the run judges it, in the mode the edit asks in
// and for the state above it: Alaska is a state with no counties, and "Lake
// Park" ends in a parish term in Louisiana but in no county term in Texas.
TEST(LevelEvidence, JudgesEachTextAsTheEditThatWouldActOnItDoes) {
  TypedPlaces places;
  places.Individual({TypedPlace{"Juneau", "Juneau", "Alaska", "USA"}, {}, {}, {}});
  places.Individual({TypedPlace{"Austin", "Lake Park", "Texas", "USA"}, {}, {}, {}});
  places.Individual({TypedPlace{"Monroe", "Lake Park", "Louisiana", "USA"}, {}, {}, {}});
  const LevelEvidence evidence = GatherLevelEvidence(BytesOf(places));
  const GroupEvidence& birthDeath = Group(evidence, PlaceEvent::kBirthDeath);
  EXPECT_EQ(birthDeath.states.places, (std::array<std::int64_t, 2>{3, 0}));
  // The Juneau at level 2 is not counted, though its state is: a county is recognized only under a
  // state that has counties.
  EXPECT_EQ(birthDeath.counties.places, (std::array<std::int64_t, 2>{2, 0})) << "none in Alaska";
  EXPECT_EQ(birthDeath.countiesWithTerm, (std::array<std::int64_t, 2>{1, 0})) << "the parish";
}

// Each place's verdict is found once for its four texts and kept: many
// places typed apart are judged alike to the last.
TEST(LevelEvidence, ManyPlacesTypedApartAreEachJudged) {
  TypedPlaces places;
  constexpr int kTowns = 3'000;
  for (int i = 0; i < kTowns; ++i) {
    // Odd towns get a county with a term, even ones a county without. That is 1,500 individuals
    // with two places each, hence 3,000 places with a term out of 6,000.
    const TypedPlace typed = {"Town " + std::to_string(i), i % 2 ? "Cook Co." : "Sangamon", "Illinois", "USA"};
    places.Individual({typed, {}, typed, {}});
  }
  const LevelEvidence evidence = GatherLevelEvidence(BytesOf(places));
  const GroupEvidence& birthDeath = Group(evidence, PlaceEvent::kBirthDeath);
  EXPECT_EQ(birthDeath.places, 2 * kTowns);
  EXPECT_EQ(birthDeath.states.places, (std::array<std::int64_t, 2>{2 * kTowns, 0}));
  EXPECT_EQ(birthDeath.counties.places, (std::array<std::int64_t, 2>{2 * kTowns, 0}));
  EXPECT_EQ(birthDeath.countiesWithTerm, (std::array<std::int64_t, 2>{kTowns, 0}));
  EXPECT_EQ(birthDeath.usaOrNoneAtFour, 2 * kTowns);
}

// The answers given that clear evidence contradicts, for the options
// chosen; the marriage place is judged by the birth & death answers.
TEST(LevelEvidence, WarnsOfEachAnswerClearEvidenceContradicts) {
  // Births and burials typed with the state at 3, christenings at 4,
  // marriages too few to be clear.
  const LevelEvidence evidence = GatherLevelEvidence(
      SetOf(kCountyStateUsa, kTownshipCountyState, kCountyStateUsa, {kTownshipCountyState[0]}));
  // Each levels string is read at three positions, birth & death, christening and burial, so it
  // needs three characters even when blank. The marriage place has none of its own.
  const auto select = [](char county, const char* countyLevels, char state, const char* stateLevels) {
    EditSelection selection;
    selection.CountyOption = county;
    selection.CountyLevelBirthDeath = countyLevels[0];
    selection.CountyLevelChristening = countyLevels[1];
    selection.CountyLevelBurial = countyLevels[2];
    selection.StateOption = state;
    selection.StateLevelBirthDeath = stateLevels[0];
    selection.StateLevelChristening = stateLevels[1];
    selection.StateLevelBurial = stateLevels[2];
    return selection;
  };
  struct Case {
    const char* name;
    EditSelection selection;
    std::vector<std::string> warnings;
  };
  // Without a county or state option the levels are ignored, even where they contradict the
  // places. With "444" the christenings agree, and the single marriage is too little to be clear,
  // so two warnings remain, in the order of the groups.
  const std::vector<Case> cases = {
      {"answers as the places are typed", select('1', "232", '3', "343"), {}},
      {"no place edits", select(' ', "333", ' ', "444"), {}},
      {"USA alone", [] {
         EditSelection usa;
         usa.UsaOption = kPutUsaAtLevelFour;
         return usa;
       }(),
       {}},
      {"every state answer 4", select(' ', "   ", '4', "444"),
       {"birth & death states are at level 3 in 12 of 12 places; you answered 4",
        "burial states are at level 3 in 6 of 6 places; you answered 4"}},
      {"the county answers the other way round", select('2', "323", ' ', "   "),
       {"birth & death counties are at level 2 in 12 of 12 places; you answered 3",
        "christening counties are at level 3 in 6 of 6 places; you answered 2",
        "burial counties are at level 2 in 6 of 6 places; you answered 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words;
    for (const LevelWarning& warning : ContradictedAnswers(evidence, c.selection)) {
      words.push_back(LevelWarningText(warning));
    }
    EXPECT_EQ(words, c.warnings);
  }
  // All marriages now have the state at level 4, six of them, enough to be clear. The birth &
  // death answer 3 is therefore contradicted twice, once for its own 12 places and once for the
  // marriages, while christenings and burials, answered 4, agree.
  const LevelEvidence marriages = GatherLevelEvidence(TypedAs(kTownshipCountyState));
  const std::vector<LevelWarning> warnings = ContradictedAnswers(marriages, select(' ', "   ", '3', "344"));
  // Stops the test here if the count is wrong, before the list is indexed.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(LevelWarningText(warnings[0]), "birth & death states are at level 4 in 12 of 12 places; you answered 3");
  EXPECT_EQ(LevelWarningText(warnings[1]), "marriage states are at level 4 in 6 of 6 places; you answered 3");
}

TEST(LevelEvidence, CountsAreGroupedInThousands) {
  // Covers both sides of the first comma, zeros that must be kept within a group (1,000), and a
  // number that needs two commas.
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {8412, "8,412"}, {123456, "123,456"}, {1234567, "1,234,567"}};
  for (const auto& [count, words] : cases) EXPECT_EQ(WithThousands(count), words);
}

}  // namespace
}  // namespace rollshear
