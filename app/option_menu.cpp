/*
 * Runs the text menu that fills an EditSelection. ShowOptionMenu redraws the screen, waits for a
 * valid key and toggles the option it names, until '7' ends the loop or Q leaves at once.
 * Switching on a county or state option leads to AskLevelQuestions, which clears the screen, so
 * the menu is drawn afresh on each pass with its markers taken from the selection.
 */
#include "app/option_menu.h"

#include <array>
#include <string>

namespace rollshear {
namespace {

struct MenuLine {
  int row;
  const char* text;
};

// Option lines sit two rows apart from row 5 on, and OptionRow computes the same rows by formula,
// so the two must change together.
constexpr std::array<MenuLine, 10> kMenuLines = {{
    {2, "You may make several Name changes while running this program."},
    {3, "The following options are available:"},
    {5, "1> Add the term 'Co.' to the County names."},
    {7, "2> Delete the term 'Co.' from County names."},
    {9, "3> Replace full State names with Two Letter Postal Codes."},
    {11, "4> Replace Two Letter Postal Codes with full State names."},
    {13, "5> Put 'USA' in level four for United States locations."},
    {15, "6> Remove 'USA' from level four for United States locations."},
    {17, "7> No More Selections-- Begin Processing."},
    {19, "Q> Exit program without processing any names. "},
}};
constexpr int kMenuTitleColumn = 4;
constexpr int kMenuColumn = 7;
constexpr int kMarkerColumn = 5;
constexpr int kPromptRow = 21;

constexpr const char* kFirstPrompt = "Enter the number of your choice.  ";
constexpr const char* kNextPrompt = "Enter number of your next choice.  ";

// The row of each option's line, for its "*" marker.
int OptionRow(char option) { return 5 + 2 * (option - kAddCountyTerms); }

void DrawMenu(Console& console, const EditSelection& selection, const char* prompt) {
  console.ClearScreen();
  for (const MenuLine& line : kMenuLines) {
    console.WriteLineAt(line.row == 2 ? kMenuTitleColumn : kMenuColumn, line.row, line.text);
  }
  for (char option : {selection.CountyOption, selection.StateOption, selection.UsaOption}) {
    // A blank means that no option of the pair is chosen; passed to OptionRow, it would give a
    // negative row.
    if (option != ' ') console.WriteLineAt(kMarkerColumn, OptionRow(option), "*");
  }
  WriteAt(console, kMenuColumn, kPromptRow, prompt);
}

bool IsMenuKey(char key) { return (key >= '1' && key <= '7') || key == 'q' || key == 'Q'; }

char ReadMenuKey(Console& console) {
  char key;
  do {
    key = ReadKeyGuarded(console);
  } while (!IsMenuKey(key));
  return key;
}

// Selects |key| for a pair of exclusive options, or clears it when it is
// already selected. Returns whether it became selected.
bool ToggleChoice(char& option, char key) {
  if (option == key) {
    option = ' ';
    return false;
  }
  // One char holds the whole pair, so a new key replaces its partner: with '1' selected, pressing
  // '2' leaves only '2'.
  option = key;
  return true;
}

// |range| is the wording shown to the user and |lowest| to |highest| the keys accepted, both ends
// included, so they have to agree.
struct LevelKind {
  char kind;
  const char* word;
  const char* range;
  char lowest;
  char highest;
};

constexpr std::array<LevelKind, 2> kLevelKinds = {{
    {'C', "Counties", "2 or 3", '2', '3'},
    {'S', "States", "3 or 4", '3', '4'},
}};

// Any kind other than 'S' is taken as counties.
const LevelKind& LevelKindOf(char kind) { return kind == 'S' ? kLevelKinds[1] : kLevelKinds[0]; }

char ReadLevelKey(Console& console, const LevelKind& kind) {
  char key;
  do {
    key = ReadKeyGuarded(console);
  } while (key < kind.lowest || key > kind.highest);
  return key;
}

// For burial and states this gives "What level are your burial States entered in 3 or 4 ? ".
std::string LevelQuestion(const char* event, const LevelKind& kind) {
  return std::string("What level are your ") + event + " " + kind.word + " entered in " + kind.range + " ? ";
}

}  // namespace

// The screen asks for christening before burial, but the parameters come in the opposite order.
// All three are plain char references, so a swapped pair at a call would compile and store the
// levels in the wrong fields.
void AskLevelQuestions(Console& console, char kind, char& birthDeath, char& burial, char& christening) {
  const LevelKind& level = LevelKindOf(kind);
  console.ClearScreen();
  WriteAt(console, kMenuColumn, 4, LevelQuestion("birth & death", level));
  birthDeath = ReadLevelKey(console, level);
  console.WriteLineAt(kMenuColumn, 6, LevelQuestion("christening", level));
  christening = ReadLevelKey(console, level);
  WriteAt(console, kMenuColumn, 8, LevelQuestion("burial", level));
  burial = ReadLevelKey(console, level);
}

// |selection| is edited in place, so choices made before Q remain in it. |choiceKey| is written
// only on Q or q; after '7' it keeps the caller's value.
void ShowOptionMenu(Console& console, EditSelection& selection, char& choiceKey) {
  char lastKey = '0';
  const char* prompt = kFirstPrompt;
  while (lastKey < '7') {
    DrawMenu(console, selection, prompt);
    lastKey = ReadMenuKey(console);
    prompt = kNextPrompt;
    switch (lastKey) {
      case 'q':
      case 'Q':
        choiceKey = lastKey;
        return;
      case kAddCountyTerms:
      case kRemoveCountyTerms:
        // Levels are asked for only when an option becomes selected, which includes a switch from
        // '1' to '2'. Clearing an option leaves its old levels in the selection.
        if (ToggleChoice(selection.CountyOption, lastKey)) {
          AskLevelQuestions(console, 'C', selection.CountyLevelBirthDeath, selection.CountyLevelBurial,
                            selection.CountyLevelChristening);
        }
        break;
      case kStateNamesToCodes:
      case kCodesToStateNames:
        if (ToggleChoice(selection.StateOption, lastKey)) {
          AskLevelQuestions(console, 'S', selection.StateLevelBirthDeath, selection.StateLevelBurial,
                            selection.StateLevelChristening);
        }
        break;
      case kPutUsaAtLevelFour:
      case kRemoveUsaFromLevelFour:
        // This pair always works on level four, so there is no level to ask for.
        ToggleChoice(selection.UsaOption, lastKey);
        break;
      // '7' ends up here with nothing to toggle, and the loop condition then stops the menu.
      default:
        break;
    }
  }
}

}  // namespace rollshear
