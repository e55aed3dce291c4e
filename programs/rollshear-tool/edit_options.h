// The option menu's choices given as command-line options:
//
//   --county add|remove  --county-levels B,C,U   (each 2 or 3)
//   --state codes|names  --state-levels B,C,U    (each 3 or 4)
//   --usa add|remove
//
// B, C and U answer the level questions in the order the menu asks them:
// birth & death, christening, burial places. As in the menu there is one
// choice per pair and every answer is in range; the levels are given
// exactly when their option is.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "places/edit_selection.h"
#include "programs/rollshear-tool/command_line.h"

namespace rollshear {

inline constexpr std::array<OptionSpec, 5> kEditOptionSpecs = {{
    {"county", true},
    {"county-levels", true},
    {"state", true},
    {"state-levels", true},
    {"usa", true},
}};

// The same, and --json: the options of the commands that show a run.
inline constexpr std::array<OptionSpec, 6> kEditOptionSpecsWithJson = {{
    kEditOptionSpecs[0], kEditOptionSpecs[1], kEditOptionSpecs[2], kEditOptionSpecs[3], kEditOptionSpecs[4],
    {"json", false},
}};

// The help lines of these options, for every command that takes them.
inline constexpr std::string_view kEditOptionsHelp =
    R"(  --county add|remove      add or remove county terms (menu options 1, 2)
  --county-levels B,C,U    the level of counties, 2 or 3, in birth & death,
                           christening and burial places
  --state codes|names      state names to postal codes, or back (3, 4)
  --state-levels B,C,U     the level of states, 3 or 4, likewise
  --usa add|remove         put "USA" in level four, or remove it (5, 6)
)";

// Throws UsageError when the options do not make a selection the menu
// could have made.
EditSelection EditSelectionFromOptions(const ParsedArguments& arguments);

// The options that give |selection| back, e.g. "--county add
// --county-levels 2,3,2"; empty for no edit.
std::string OptionsOfSelection(const EditSelection& selection);

}  // namespace rollshear
