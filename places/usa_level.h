// "USA" at level four: places are marked while a record's slots are handled,
// and the marks are applied to the record after its last slot.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "paf/name_text.h"
#include "paf/records.h"
#include "places/place_slot.h"

namespace rollshear {

// One "Y"/"N" mark per individual place 1 to 4; the marriage place uses
// mark 1.
struct UsaMarks {
  std::array<char, 4> marks{'N', 'N', 'N', 'N'};

  void Reset() { marks.fill('N'); }
  bool operator==(const UsaMarks&) const = default;
};

// The mark the USA hook may set for this slot under |usaOption| ("5": the
// slot is a place's level 3, "6": its level 4), or -1 when it sets none.
int UsaMarkOfSlot(RecordKind kind, int slot, char usaOption);

// The USA hook of the walk: while UsaOption is "5" or "6", marks the place
// of the slot in hand when it qualifies. |text| is the slot's text as the
// county and state edits left it.
void MarkUsaPlace(const PlaceSlot& place, const NameText& text, UsaMarks& marks);

// Applies the marks to the record: option "5" points each marked place's
// level four at record 2, option "6" clears it.
void ApplyUsaMarks(RecordKind kind, std::span<std::uint8_t> record, char usaOption, const UsaMarks& marks);

}  // namespace rollshear
