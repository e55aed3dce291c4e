// Whether the text a slot points to names a United States state and, for
// county work, whether that state has counties, parishes or neither.
#pragma once

#include "paf/name_text.h"

namespace rollshear {

// "S" a state (with counties in mode "C"), "P" a state with parishes,
// "N" no state (or none with counties), "Y" no state named but possibly a
// United States place.
enum class StateClass : char {
  kStateWithCounties = 'S',
  kStateWithParishes = 'P',
  kNotAState = 'N',
  kMaybeUsa = 'Y',
};
using enum StateClass;

// "C" for county work, " " for the USA marks.
enum class ClassMode : char { kCountyMode = 'C', kPlainMode = ' ' };
using enum ClassMode;

// ClassifyStateLevel: the verdict on the text a slot points to, |oldText|
// as ReadNameText gives it from the old name file; null when the slot holds
// no text (pointer 0). The walk reads the text: while it handles a record,
// the slot in hand and every later slot still point into the old file.
StateClass ClassifyStateLevel(ClassMode mode, const NameText* oldText);

}  // namespace rollshear
