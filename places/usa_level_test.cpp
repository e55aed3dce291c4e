#include "places/usa_level.h"

#include <gtest/gtest.h>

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

// A record in memory whose slots point into a small old name file.
class UsaRecord {
 public:
  explicit UsaRecord(RecordKind kind) : kind_(kind) {}

  // Points |slot| at a new old-file record holding |text|.
  void Put(int slot, const NameText& text) {
    const NamePointer pointer = nextPointer_++;
    oldNames_[pointer] = text;
    const SlotPointer at = GetSlotPointer(kind_, Bytes(), slot);
    SetSlotPointer(Bytes(), pointer, at.lowPosition, at.highPosition);
  }

  // Runs the USA hook on |slot| with |text| as the state edit left it.
  void Mark(int slot, const NameText& text, const EditSelection& selection, UsaMarks& marks) const {
    const PlaceSlot place{kind_, ConstBytes(), slot, selection, readOld_};
    MarkUsaPlace(place, text, marks);
  }

 private:
  std::span<std::uint8_t> Bytes() { return std::span(bytes_.data(), RecordSize(kind_)); }
  std::span<const std::uint8_t> ConstBytes() const { return std::span(bytes_.data(), RecordSize(kind_)); }

  RecordKind kind_;
  std::array<std::uint8_t, kIndividualRecordSize> bytes_{};
  std::map<NamePointer, NameText> oldNames_;
  NamePointer nextPointer_ = 100;
  OldNameReader readOld_ = [this](NamePointer pointer) { return oldNames_.at(pointer); };
};

EditSelection UsaSelection(char option) {
  EditSelection selection;
  selection.UsaOption = option;
  // State answers that would point elsewhere: the USA marks never read them.
  selection.StateLevelBirthDeath = '4';
  selection.StateLevelChristening = '4';
  selection.StateLevelBurial = '4';
  return selection;
}

UsaMarks MarksOf(std::string_view flags) {
  UsaMarks marks;
  for (std::size_t i = 0; i < marks.marks.size(); ++i) marks.marks[i] = flags[i];
  return marks;
}

struct PlaceCase {
  RecordKind kind;
  int stateSlot;
  int countrySlot;
  std::string_view marked;
};

constexpr std::array<PlaceCase, 5> kPlaces = {{
    {kIndividual, 8, 9, "YNNN"},
    {kIndividual, 12, 13, "NYNN"},
    {kIndividual, 16, 17, "NNYN"},
    {kIndividual, 20, 21, "NNNY"},
    {kMarriage, 3, 4, "YNNN"},
}};

TEST(MarkUsaPlaceTest, OptionFiveMarksPlaceWhoseOldLevelThreeIsAState) {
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
  for (const PlaceCase& place : kPlaces) {
    for (const TextCase& t : kTexts) {
      SCOPED_TRACE("kind " + std::string(1, place.kind) + " slot " + std::to_string(place.stateSlot) + " text " +
                   std::string(t.oldText));
      UsaRecord record(place.kind);
      record.Put(place.stateSlot, MakeNameText(t.oldText));
      UsaMarks marks;
      record.Mark(place.stateSlot, MakeNameText(t.oldText), UsaSelection('5'), marks);
      EXPECT_EQ(marks, t.marked ? MarksOf(place.marked) : UsaMarks{});
    }
  }
}

TEST(MarkUsaPlaceTest, OptionFiveJudgesTheOldTextNotTheEditedOne) {
  UsaRecord stateInOldFile(kIndividual);
  stateInOldFile.Put(8, MakeNameText("Illinois"));
  UsaMarks marks;
  stateInOldFile.Mark(8, MakeNameText("England"), UsaSelection('5'), marks);
  EXPECT_EQ(marks, MarksOf("YNNN"));

  UsaRecord noStateInOldFile(kIndividual);
  noStateInOldFile.Put(8, MakeNameText("England"));
  UsaMarks unmarked;
  noStateInOldFile.Mark(8, MakeNameText("Illinois"), UsaSelection('5'), unmarked);
  EXPECT_EQ(unmarked, UsaMarks{});
}

TEST(MarkUsaPlaceTest, OptionSixMarksPlaceWhoseLevelFourHoldsUsa) {
  struct TextCase {
    NameText text;
    bool marked;
  };
  const std::vector<TextCase> kTexts = {
      {MakeNameText("USA"), true},
      {MakeNameText("USA."), true},
      {MakeNameText("The USA"), true},
      {MakeNameText("X\0USA"s), true},  // all 17 positions are searched
      {MakeNameText("Usa"), false},
      {MakeNameText("usa"), false},
      {MakeNameText("United States"), false},
  };
  for (const PlaceCase& place : kPlaces) {
    for (const TextCase& t : kTexts) {
      SCOPED_TRACE("kind " + std::string(1, place.kind) + " slot " + std::to_string(place.countrySlot) +
                   " text " + std::string(BeforeFirstNul(t.text)));
      UsaRecord record(place.kind);
      // Level 3 does not count for option 6.
      record.Put(place.stateSlot, MakeNameText("Ontario"));
      record.Put(place.countrySlot, MakeNameText("England"));
      UsaMarks marks;
      record.Mark(place.countrySlot, t.text, UsaSelection('6'), marks);
      EXPECT_EQ(marks, t.marked ? MarksOf(place.marked) : UsaMarks{});
    }
  }
}

TEST(MarkUsaPlaceTest, OtherSlotsAndOptionsLeaveTheMarks) {
  struct SlotCase {
    std::string_view name;
    RecordKind kind;
    int slot;
    char option;
  };
  constexpr std::array<SlotCase, 8> kCases = {{
      {"option 5 at level 4", kIndividual, 9, '5'},
      {"option 5 at level 2", kIndividual, 7, '5'},
      {"option 5 at marriage level 4", kMarriage, 4, '5'},
      {"option 6 at level 3", kIndividual, 8, '6'},
      {"option 6 at marriage level 3", kMarriage, 3, '6'},
      {"option 6 at a slot that is no place", kIndividual, 22, '6'},
      {"no USA option", kIndividual, 8, ' '},
      {"state option", kIndividual, 9, '3'},
  }};
  for (const SlotCase& c : kCases) {
    SCOPED_TRACE(c.name);
    UsaRecord record(c.kind);
    // A text that both options would mark at the right slot.
    const NameText text = MakeNameText("Texas, USA");
    record.Put(c.slot, MakeNameText("Illinois"));
    UsaMarks marks = MarksOf("NYNN");
    record.Mark(c.slot, text, UsaSelection(c.option), marks);
    EXPECT_EQ(marks, MarksOf("NYNN"));
  }
}

TEST(MarkUsaPlaceTest, MarkStaysSetByLaterSlots) {
  UsaRecord record(kIndividual);
  record.Put(8, MakeNameText("Illinois"));
  record.Put(12, MakeNameText("England"));
  UsaMarks marks;
  record.Mark(8, MakeNameText("Illinois"), UsaSelection('5'), marks);
  record.Mark(12, MakeNameText("England"), UsaSelection('5'), marks);
  EXPECT_EQ(marks, MarksOf("YNNN"));
}

struct ApplyCase {
  std::string_view name;
  RecordKind kind;
  char option;
  std::string_view marks;
  std::map<std::size_t, std::uint8_t> changedBytes;
};

TEST(ApplyUsaMarksTest, WritesOnlyTheLevelFourPointersOfMarkedPlaces) {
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
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0x80 + i);
    std::vector<std::uint8_t> expected = record;
    for (const auto& [byte, value] : c.changedBytes) expected[byte] = value;

    ApplyUsaMarks(c.kind, record, c.option, MarksOf(c.marks));
    EXPECT_EQ(record, expected);
  }
}

}  // namespace
}  // namespace rollshear
