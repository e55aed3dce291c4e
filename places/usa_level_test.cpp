/*
 * Checks the USA edit in its steps: which slot may set which mark, whether the slot's class or its
 * text sets it, and what finished marks write into a record. UsaMarkOfSlot is compared with a
 * literal slot table, MarksUsaPlace with given and then computed classes, and ApplyUsaMarks with
 * whole records. The steps are tested apart, so the marks applied come from MarksOf, not from the
 * hook.
 */
#include "places/usa_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace rollshear {

// Shows marks as "YNNN" in failure messages.
void PrintTo(const UsaMarks& marks, std::ostream* out) { *out << std::string(marks.marks.begin(), marks.marks.end()); }

namespace {

using namespace std::string_literals;

// Character i becomes mark i, so "NYNY" marks places 2 and 4. The length is not checked: |flags|
// needs at least four characters.
UsaMarks MarksOf(std::string_view flags) {
  UsaMarks marks;
  for (std::size_t i = 0; i < marks.marks.size(); ++i) marks.marks[i] = flags[i];
  return marks;
}

// Slots count from 1, but |mark| is an index from 0 into UsaMarks::marks.
struct PlaceCase {
  RecordKind kind;
  int stateSlot;
  int countrySlot;
  int mark;
};

// Literal numbers, not taken from kRecordPlaces, so an error in the hook's own table shows as a
// difference.
constexpr std::array<PlaceCase, 5> kPlaces = {{
    {kIndividual, 8, 9, 0},
    {kIndividual, 12, 13, 1},
    {kIndividual, 16, 17, 2},
    {kIndividual, 20, 21, 3},
    {kMarriage, 3, 4, 0},
}};

TEST(UsaHookTest, OptionFiveMarksAtLevelThreeAndOptionSixAtLevelFour) {
  for (const PlaceCase& place : kPlaces) {
    for (int slot = 1; slot <= SlotCount(place.kind); ++slot) {
      const bool state = slot == place.stateSlot;
      const bool country = slot == place.countrySlot;
      // Another place's slots are left out because the hook answers them with that place's mark,
      // not -1: in the row for slots 8 and 9, slot 12 would give 1 under option 5. It is checked
      // in its own row.
      const bool otherPlace = std::any_of(kPlaces.begin(), kPlaces.end(), [&](const PlaceCase& other) {
        return other.kind == place.kind && other.mark != place.mark &&
               (other.stateSlot == slot || other.countrySlot == slot);
      });
      if (otherPlace) continue;
      EXPECT_EQ(UsaMarkOfSlot(place.kind, slot, kPutUsaAtLevelFour), state ? place.mark : -1)
          << "option 5, kind " << static_cast<char>(place.kind) << " slot " << slot;
      EXPECT_EQ(UsaMarkOfSlot(place.kind, slot, kRemoveUsaFromLevelFour), country ? place.mark : -1)
          << "option 6, kind " << static_cast<char>(place.kind) << " slot " << slot;
    }
  }
  // Slots 8 and 9 give mark 0 under options 5 and 6 respectively, so -1 here depends on the option
  // alone.
  for (const char option : {' ', kStateNamesToCodes, kAddCountyTerms}) {
    EXPECT_EQ(UsaMarkOfSlot(kIndividual, 8, option), -1) << "option " << option;
    EXPECT_EQ(UsaMarkOfSlot(kIndividual, 9, option), -1) << "option " << option;
  }
}

TEST(UsaHookTest, OptionFiveJudgesTheOldClassAndOptionSixTheText) {
  struct Case {
    char option;
    StateClass slotClass;  // of the slot's text as stored in the old name file
    NameText text;         // as the county and state edits left it
    bool marked;
  };
  // Rows where class and text disagree show which one decides: option 5 marks "England" for its
  // class, while option 6 refuses "Usa" whatever its class, as the search minds letter case.
  const std::vector<Case> cases = {
      {kPutUsaAtLevelFour, kStateWithCounties, MakeNameText("England"), true},
      {kPutUsaAtLevelFour, kNotAState, MakeNameText("Illinois"), false},
      {kPutUsaAtLevelFour, kMaybeUsa, MakeNameText("USA"), false},
      {kPutUsaAtLevelFour, kStateWithParishes, MakeNameText("Louisiana"), false},
      {kRemoveUsaFromLevelFour, kNotAState, MakeNameText("USA"), true},
      {kRemoveUsaFromLevelFour, kNotAState, MakeNameText("USA."), true},
      {kRemoveUsaFromLevelFour, kNotAState, MakeNameText("The USA"), true},
      {kRemoveUsaFromLevelFour, kNotAState, MakeNameText("X\0USA"s), true},  // all 17 positions are searched
      {kRemoveUsaFromLevelFour, kStateWithCounties, MakeNameText("Usa"), false},
      {kRemoveUsaFromLevelFour, kNotAState, MakeNameText("usa"), false},
      {kRemoveUsaFromLevelFour, kNotAState, MakeNameText("United States"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarksUsaPlace(c.option, c.slotClass, c.text), c.marked)
        << "option " << c.option << ", class " << static_cast<char>(c.slotClass) << ", text " << BeforeFirstNul(c.text);
  }
}

// The classification of the old texts, as the option 5 edge cases give it.
TEST(UsaHookTest, OptionFiveMarksStatesWithoutCountiesToo) {
  struct TextCase {
    std::string_view oldText;
    bool marked;
  };
  constexpr std::array<TextCase, 7> kTexts = {{
      {"Illinois", true},
      {"Texas", true},
      // No county-work rules: states without counties count too.
      {"Alaska", true},
      {"Louisiana", true},
      {"England", false},
      {"Ontario", false},
      {"USA", false},
  }};
  // Option 5 accepts kStateWithCounties alone, so a marked text proves that kPlainMode gave that
  // class, even to "Louisiana".
  for (const TextCase& t : kTexts) {
    const NameText text = MakeNameText(t.oldText);
    EXPECT_EQ(MarksUsaPlace(kPutUsaAtLevelFour, ClassifyStateLevel(kPlainMode, &text), text), t.marked)
        << t.oldText;
  }
}

// |changedBytes| maps record offsets, from 0, to the values expected there; an empty map means an
// unchanged record.
struct ApplyCase {
  std::string_view name;
  RecordKind kind;
  char option;
  std::string_view marks;
  std::map<std::size_t, std::uint8_t> changedBytes;
};

TEST(ApplyUsaMarksTest, WritesOnlyTheLevelFourPointersOfMarkedPlaces) {
  // Pointers are stored low byte first, so record 2 is the bytes 2 and 0.
  const std::vector<ApplyCase> kCases = {
      {"option 5, all places", kIndividual, '5', "YYYY",
       {{21, 2}, {22, 0}, {33, 2}, {34, 0}, {45, 2}, {46, 0}, {57, 2}, {58, 0}}},
      {"option 5, places 2 and 4", kIndividual, '5', "NYNY", {{33, 2}, {34, 0}, {57, 2}, {58, 0}}},
      {"option 6, place 1", kIndividual, '6', "YNNN", {{21, 0}, {22, 0}}},
      {"option 6, place 3", kIndividual, '6', "NNYN", {{45, 0}, {46, 0}}},
      {"option 5, marriage", kMarriage, '5', "YNNN", {{16, 2}, {17, 0}}},
      {"option 6, marriage", kMarriage, '6', "YNNN", {{16, 0}, {17, 0}}},
      {"marriage uses only mark 1", kMarriage, '5', "NYYY", {}},
      {"no marks", kIndividual, '5', "NNNN", {}},
      {"no USA option", kIndividual, ' ', "YYYY", {}},
      {"state option", kMarriage, '4', "YYYY", {}},
  };
  for (const ApplyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> record(RecordSize(c.kind));
    // The fill is neither 0 nor 2 at the pointer bytes (byte 21 starts as 0x95), so setting and
    // clearing both show.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0x80 + i);
    std::vector<std::uint8_t> expected = record;
    for (const auto& [byte, value] : c.changedBytes) expected[byte] = value;

    ApplyUsaMarks(c.kind, record, c.option, MarksOf(c.marks));
    EXPECT_EQ(record, expected);
  }
}

}  // namespace
}  // namespace rollshear
