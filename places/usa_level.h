// "USA" at level four: places are marked while a record's slots are handled,
// and the marks are applied to the record after its last slot.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "paf/name_text.h"
#include "paf/records.h"
#include "places/edit_selection.h"
#include "places/state_class.h"

namespace rollshear {

// One "Y"/"N" mark per individual place 1 to 4; the marriage place uses
// mark 1.
struct UsaMarks {
  std::array<char, PlaceCount(kIndividual)> marks{'N', 'N', 'N', 'N'};

  void Reset() { marks.fill('N'); }
  bool operator==(const UsaMarks&) const = default;
};

// The USA hook, from its table of places: the mark it may set for this
// slot under |usaOption| ("5": the slot is a place's level 3, "6": its
// level 4), or -1 when it sets none.
int UsaMarkOfSlot(RecordKind kind, int slot, char usaOption);

// Whether the USA hook marks the place of a slot where it may set a mark.
// Option "5" asks whether |slotClass|, the class of the slot's text as
// stored in the old name file in mode " ", is "S"; option "6" whether
// "USA" is in |text|, the slot's text as the county and state edits left it.
bool MarksUsaPlace(char usaOption, StateClass slotClass, const NameText& text);

// Whether the USA option needs the class of the slot's own text.
inline bool UsaHookClassifiesSlot(char usaOption) { return usaOption == kPutUsaAtLevelFour; }

// Applies the marks to the record: option "5" points each marked place's
// level four at record 2, option "6" clears it.
void ApplyUsaMarks(RecordKind kind, std::span<std::uint8_t> record, char usaOption, const UsaMarks& marks);

// The slots of a record of |kind| that ApplyUsaMarks may change under
// |usaOption| (the level four of each place), in ascending order; none
// without a USA option.
std::vector<int> SlotsTheUsaMarksChange(RecordKind kind, char usaOption);

}  // namespace rollshear
