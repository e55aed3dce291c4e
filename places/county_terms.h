// Adding and removing the county term " Co." and the parish term " Par.".
#pragma once

#include "paf/name_text.h"
#include "paf/records.h"
#include "places/edit_selection.h"
#include "places/state_class.h"

namespace rollshear {

// Adds " Co." (class "S") or " Par." (class "P"); any other class leaves the
// text unchanged. The text keeps its size.
void AddCountyTerm(NameText& text, StateClass stateClass);

// Removes the county or parish term of class "S" or "P".
void RemoveCountyTerm(NameText& text, StateClass stateClass);

// The county hook: whether it acts on this slot's text (CountyOption "1" or
// "2", and the slot is the level of its place that the county answer for
// the place's event names). Where it does, its edit depends on the class
// of the text one level higher (NextLevelSlot), classified in mode "C".
// |slot| is 1 to SlotCount(kind).
bool CountyHookActsAt(RecordKind kind, int slot, const EditSelection& selection);

// The county hook's edit, for a slot where it acts: AddCountyTerm or
// RemoveCountyTerm as CountyOption says, when |nextSlotClass| is "S" or "P".
void ApplyCountyEdit(const EditSelection& selection, StateClass nextSlotClass, NameText& text);

}  // namespace rollshear
