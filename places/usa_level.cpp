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

constexpr int kStateLevel = 3;
constexpr int kCountryLevel = 4;

// Each place's mark is its place number's: the marriage place shares the
// mark of individual place 1, as a record is either an individual or a
// marriage, never both.
constexpr UsaPlace UsaPlaceOf(const RecordPlace& place) {
  const int countrySlot = place.SlotAt(kCountryLevel);
  const std::size_t countryLowByte = LayoutOfSlot(place.kind, countrySlot).lowByte;
  return {place.kind,     place.SlotAt(kStateLevel), countrySlot, countryLowByte, countryLowByte + 1,
          static_cast<std::size_t>(place.place - 1)};
}

constexpr auto kUsaPlaces = [] {
  std::array<UsaPlace, kRecordPlaces.size()> places{};
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = UsaPlaceOf(kRecordPlaces[i]);
  return places;
}();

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
