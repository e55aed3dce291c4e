// Adding and removing the county term " Co." and the parish term " Par.".
#pragma once

#include "paf/name_text.h"
#include "places/place_slot.h"
#include "places/state_class.h"

namespace rollshear {

// Adds " Co." (class "S") or " Par." (class "P"); any other class leaves the
// text unchanged. The text keeps its size.
void AddCountyTerm(NameText& text, StateClass stateClass);

// Removes the county or parish term of class "S" or "P".
void RemoveCountyTerm(NameText& text, StateClass stateClass);

// Whether the county hook looks at this slot at all: its outcome is then
// decided by the slot's text and the class of the next slot's text.
bool CountyHookClassifiesNextSlot(RecordKind kind, int slot, const EditSelection& selection);

// The county hook of the walk: while CountyOption is "1" or "2", edits the
// text when the slot is a county slot for the level answers and the place's
// next level classifies as "S" or "P".
void ApplyCountyHook(const PlaceSlot& place, NameText& text);

}  // namespace rollshear
