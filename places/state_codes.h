// State names to two-letter postal codes and back.
#pragma once

#include "paf/name_text.h"
#include "places/place_slot.h"

namespace rollshear {

// Replaces a recognised state name by its code followed by NUL characters;
// an unrecognised text leaves unchanged.
void StateNameToCode(NameText& text);

// Replaces a two-letter code by its full name padded with NUL to 17
// characters; a name longer than 16 characters is handed on at full length.
void CodeToStateName(NameText& text);

// Appends NUL characters until the text has 17 characters.
void PadNameText(NameText& text);

// Whether the state hook edits this slot's text.
bool StateHookEditsSlot(RecordKind kind, int slot, const EditSelection& selection);

// The state hook of the walk: while StateOption is "3" or "4", edits the
// text when the slot is a state slot for the level answers.
void ApplyStateHook(const PlaceSlot& place, NameText& text);

}  // namespace rollshear
