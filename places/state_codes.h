// State names to two-letter postal codes and back.
#pragma once

#include "paf/name_text.h"
#include "paf/records.h"
#include "places/edit_selection.h"

namespace rollshear {

// Replaces a recognised state name by its code followed by NUL characters;
// an unrecognised text leaves unchanged.
void StateNameToCode(NameText& text);

// Replaces a two-letter code by its full name padded with NUL to 17
// characters; a name longer than 16 characters is handed on at full length.
void CodeToStateName(NameText& text);

// Appends NUL characters until the text has 17 characters.
void PadNameText(NameText& text);

// The state hook, from its table of levels and answers: whether it acts on
// this slot's text (StateOption "3" or "4", and a state slot for the level
// answers). |slot| is 1 to SlotCount(kind).
bool StateHookActsAt(RecordKind kind, int slot, const EditSelection& selection);

// The state hook's edit, for a slot where it acts: StateNameToCode or
// CodeToStateName as StateOption says.
void ApplyStateEdit(const EditSelection& selection, NameText& text);

}  // namespace rollshear
