// Whether the text a slot points to names a United States state and, for
// county work, whether that state has counties, parishes or neither.
#pragma once


#include "paf/name_text.h"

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

// ClassifyStateLevel: the verdict on the text a slot points to, |oldText|
// as ReadNameText gives it from the old name file; null when the slot holds
// no text (pointer 0). The walk reads the text: while it handles a record,
// the slot in hand and every later slot still point into the old file.
StateClass ClassifyStateLevel(char mode, const NameText* oldText);

}  // namespace rollshear
