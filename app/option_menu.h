// The option menu: the user chooses the place edits of the run and answers
// the level questions, or quits.
#pragma once

#include "places/edit_selection.h"
#include "platform/console.h"

namespace rollshear {

// Shows the menu until "7", "q" or "Q" is accepted. On a quit |choiceKey|
// holds the key as typed.
void ShowOptionMenu(Console& console, EditSelection& selection, char& choiceKey);

// Asks the three level questions about counties or states.
void AskLevelQuestions(Console& console, LevelQuestion question, char& birthDeath, char& burial, char& christening);

}  // namespace rollshear
