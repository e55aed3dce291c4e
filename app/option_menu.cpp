/*
 * Draws a text menu and turns key presses into the fields of an EditSelection. ShowOptionMenu
 * redraws the screen from the selection on each pass, waits for an accepted key and applies it, so
 * the markers shown are the choices stored so far. Choosing a county or state option leads through
 * AskLevelQuestions, which clears the screen and stores three answers before the menu is drawn
 * again. Keys outside the accepted set are read and dropped without a message.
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

// The option lines sit on rows 5 to 15, two apart in key order, which is the spacing OptionRow
// computes; a line moved here alone would part from its marker.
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
    if (option != ' ') console.WriteLineAt(kMarkerColumn, OptionRow(option), "*");
  }
  // Written last and without a line end, so that the cursor waits right after the prompt.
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
  // One char holds the choice of a pair, so storing '2' over '1' is what makes the two exclusive.
  if (option == key) {
    option = ' ';
    return false;
  }
  option = key;
  return true;
}

// The words of a level question's kind.
struct LevelWords {
  const char* word;
  const char* range;
};

// The range is wording only: the keys accepted come from LowestAnswer and HighestAnswer, and the
// two have to agree.
const LevelWords& WordsOf(LevelQuestion question) {
  static constexpr LevelWords kCounties = {"Counties", "2 or 3"};
  static constexpr LevelWords kStates = {"States", "3 or 4"};
  return question == LevelQuestion::kStates ? kStates : kCounties;
}

char ReadLevelKey(Console& console, LevelQuestion question) {
  char key;
  do {
    key = ReadKeyGuarded(console);
  } while (key < LowestAnswer(question) || key > HighestAnswer(question));
  return key;
}

std::string QuestionText(const char* event, LevelQuestion question) {
  const LevelWords& words = WordsOf(question);
  return std::string("What level are your ") + event + " " + words.word + " entered in " + words.range + " ? ";
}

}  // namespace

// Asks about christening before burial, while the parameters put burial first: the keys 2, 3, 2
// give birthDeath '2', christening '3' and burial '2'.
void AskLevelQuestions(Console& console, LevelQuestion question, char& birthDeath, char& burial, char& christening) {
  console.ClearScreen();
  WriteAt(console, kMenuColumn, 4, QuestionText(EventName(PlaceEvent::kBirthDeath), question));
  birthDeath = ReadLevelKey(console, question);
  console.WriteLineAt(kMenuColumn, 6, QuestionText(EventName(PlaceEvent::kChristening), question));
  christening = ReadLevelKey(console, question);
  WriteAt(console, kMenuColumn, 8, QuestionText(EventName(PlaceEvent::kBurial), question));
  burial = ReadLevelKey(console, question);
}

void ShowOptionMenu(Console& console, EditSelection& selection, char& choiceKey) {
  char lastKey = '0';
  const char* prompt = kFirstPrompt;
  // '7' ends the loop through the default case, while 'q' and 'Q' return at once. Only a quit
  // writes |choiceKey|; on '7' the caller's value stays.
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
        // Clearing an option asks nothing and keeps its earlier level answers, so a filled level
        // field does not mean that the option is chosen.
        if (ToggleChoice(selection.CountyOption, lastKey)) {
          AskLevelQuestions(console, LevelQuestion::kCounties, selection.CountyLevelBirthDeath,
                            selection.CountyLevelBurial, selection.CountyLevelChristening);
        }
        break;
      case kStateNamesToCodes:
      case kCodesToStateNames:
        if (ToggleChoice(selection.StateOption, lastKey)) {
          AskLevelQuestions(console, LevelQuestion::kStates, selection.StateLevelBirthDeath,
                            selection.StateLevelBurial, selection.StateLevelChristening);
        }
        break;
      case kPutUsaAtLevelFour:
      case kRemoveUsaFromLevelFour:
        ToggleChoice(selection.UsaOption, lastKey);
        break;
      default:
        break;
    }
  }
}

}  // namespace rollshear
