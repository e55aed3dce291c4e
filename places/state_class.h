// Whether the text a slot points to names a United States state and, for
// county work, whether that state has counties, parishes or neither.
#pragma once

#include <cstdint>
#include <span>

#include "paf/name_text.h"
#include "paf/records.h"
#include "places/place_slot.h"

namespace rollshear {

// "S" a state (with counties in mode "C"), "P" a state with parishes,
// "N" no state (or none with counties), "Y" no state named but possibly a
// United States place.
using StateClass = char;
inline constexpr StateClass kStateWithCounties = 'S';
inline constexpr StateClass kStateWithParishes = 'P';
inline constexpr StateClass kNotAState = 'N';
inline constexpr StateClass kMaybeUsa = 'Y';

// "C" for county work, " " for the USA marks.
inline constexpr char kCountyMode = 'C';
inline constexpr char kPlainMode = ' ';

// Classifies |text|, the old name file's text behind |pointer| (empty when
// the pointer is 0).
StateClass ClassifyNameText(char mode, NamePointer pointer, const NameText& text);

// Classifies the text that |slot| of |record| points to in the old name file.
// A kind other than "I" or "M" counts as pointer 0.
StateClass ClassifyStateLevel(RecordKind kind, std::span<const std::uint8_t> record, char mode, int slot,
                              const OldNameReader& readOld);

}  // namespace rollshear
