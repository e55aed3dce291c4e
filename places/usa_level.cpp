#include "places/usa_level.h"

#include <array>
#include <cstddef>

#include "paf/name_file.h"

namespace rollshear {
namespace {

// Level 3 is taken as the state and level 4 as the country of every place,
// whatever the state level answers say.
struct UsaPlace {
  RecordKind kind;
  int stateSlot;
  int countrySlot;
  std::size_t countryLowByte;
  std::size_t countryHighByte;
  std::size_t mark;
};

// The marriage place shares the mark of individual place 1: a record is
// either an individual or a marriage, never both.
constexpr std::array<UsaPlace, 5> kUsaPlaces = {{
    {kIndividual, 8, 9, 21, 22, 0},
    {kIndividual, 12, 13, 33, 34, 1},
    {kIndividual, 16, 17, 45, 46, 2},
    {kIndividual, 20, 21, 57, 58, 3},
    {kMarriage, 3, 4, 16, 17, 0},
}};

bool NamesUsa(const NameText& text) { return FindText("USA", text) != 0; }

}  // namespace

int UsaMarkOfSlot(RecordKind kind, int slot, char usaOption) {
  for (const UsaPlace& usaPlace : kUsaPlaces) {
    if (usaPlace.kind != kind) continue;
    if ((usaOption == kPutUsaAtLevelFour && slot == usaPlace.stateSlot) ||
        (usaOption == kRemoveUsaFromLevelFour && slot == usaPlace.countrySlot)) {
      return static_cast<int>(usaPlace.mark);
    }
  }
  return -1;
}

bool MarksUsaPlace(char usaOption, StateClass slotClass, const NameText& text) {
  // The state is judged from the text as stored in the old name file, so a
  // state that the state edit has just turned into a code still counts.
  if (usaOption == kPutUsaAtLevelFour) return slotClass == kStateWithCounties;
  return usaOption == kRemoveUsaFromLevelFour && NamesUsa(text);
}

void ApplyUsaMarks(RecordKind kind, std::span<std::uint8_t> record, char usaOption, const UsaMarks& marks) {
  if (usaOption != kPutUsaAtLevelFour && usaOption != kRemoveUsaFromLevelFour) return;
  const NamePointer countryPointer = usaOption == kPutUsaAtLevelFour ? kUsaRecord : 0;
  for (const UsaPlace& usaPlace : kUsaPlaces) {
    if (usaPlace.kind != kind || marks.marks[usaPlace.mark] != 'Y') continue;
    EncodeUint16(countryPointer, record[usaPlace.countryLowByte], record[usaPlace.countryHighByte]);
  }
}

std::vector<int> SlotsTheUsaMarksChange(RecordKind kind, char usaOption) {
  std::vector<int> slots;
  if (usaOption != kPutUsaAtLevelFour && usaOption != kRemoveUsaFromLevelFour) return slots;
  for (const UsaPlace& usaPlace : kUsaPlaces) {
    if (usaPlace.kind == kind) slots.push_back(usaPlace.countrySlot);
  }
  return slots;
}

}  // namespace rollshear
