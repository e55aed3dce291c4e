/*
 * Translates between command-line options and the menu's EditSelection in both directions, with
 * kPairs as the one table behind both. EditSelectionFromOptions looks up the word given for each
 * pair, stores the matching key through the pair's member pointer, and hands the levels text to
 * ReadLevels, which writes one answer per asked event. OptionsOfSelection walks the same table
 * from keys back to words. Wrong or half-given options end in a UsageError, so a caller gets a
 * complete selection or none.
 */
#include "programs/rollshear-tool/edit_options.h"

#include <string_view>

namespace rollshear {
namespace {

struct Choice {
  std::string_view word;
  char key;
};

// One pair of the menu: its option, the words for its two keys, and the
// level question its levels option answers (none for the USA pair, whose
// levels option is empty).
struct MenuPair {
  std::string_view option;
  std::array<Choice, 2> choices;
  // A pointer to member, so that one loop can read or write the field belonging to each pair.
  char EditSelection::*field;
  std::string_view levelsOption;
  LevelQuestion question;
};

constexpr std::array<MenuPair, 3> kPairs = {{
    {"county", {{{"add", kAddCountyTerms}, {"remove", kRemoveCountyTerms}}}, &EditSelection::CountyOption,
     "county-levels", LevelQuestion::kCounties},
    {"state", {{{"codes", kStateNamesToCodes}, {"names", kCodesToStateNames}}}, &EditSelection::StateOption,
     "state-levels", LevelQuestion::kStates},
    {"usa", {{{"add", kPutUsaAtLevelFour}, {"remove", kRemoveUsaFromLevelFour}}}, &EditSelection::UsaOption, "",
     LevelQuestion::kCounties},
}};

// The match is exact: "Add" is refused, and the message names both words the pair takes.
char KeyOfChoice(const MenuPair& pair, const std::string& word) {
  for (const Choice& choice : pair.choices) {
    if (choice.word == word) return choice.key;
  }
  throw UsageError("--" + std::string(pair.option) + " takes " + std::string(pair.choices[0].word) + " or " +
                   std::string(pair.choices[1].word) + ", not \"" + word + "\"");
}

// "2,3,2": three answers, each one the question takes.
void ReadLevels(const MenuPair& pair, const std::string& text, EditSelection& selection) {
  const char low = LowestAnswer(pair.question);
  const std::string range = std::string(1, low) + " or " + std::string(1, HighestAnswer(pair.question));
  // The shape is settled before any indexing: in "2,3,2" the answers sit at 0, 2 and 4, positions
  // a shorter text would not have.
  const bool shaped = text.size() == 5 && text[1] == ',' && text[3] == ',';
  for (std::size_t i = 0; i < kAskedEvents.size(); ++i) {
    // The null character stands for a wrong shape and must be refused by IsAnswerTo; a misshapen
    // text and a wrong digit then share one message.
    const char answer = shaped ? text[2 * i] : '\0';
    if (!IsAnswerTo(pair.question, answer)) {
      throw UsageError("--" + std::string(pair.levelsOption) +
                       " takes three answers, birth & death, christening and burial, each " + range +
                       " (e.g. " + std::string(1, low) + "," + std::string(1, low) + "," + std::string(1, low) +
                       "), not \"" + text + "\"");
    }
    selection.*AnswerFieldOf(pair.question, kAskedEvents[i]) = answer;
  }
}

}  // namespace

EditSelection EditSelectionFromOptions(const ParsedArguments& arguments) {
  EditSelection selection;
  for (const MenuPair& pair : kPairs) {
    const std::optional<std::string> choice = arguments.Value(pair.option);
    if (choice) selection.*pair.field = KeyOfChoice(pair, *choice);
    if (pair.levelsOption.empty()) continue;
    const std::optional<std::string> levels = arguments.Value(pair.levelsOption);
    if (choice && !levels) {
      throw UsageError("--" + std::string(pair.option) + " needs --" + std::string(pair.levelsOption));
    }
    if (levels && !choice) {
      throw UsageError("--" + std::string(pair.levelsOption) + " is only for --" + std::string(pair.option));
    }
    if (levels) ReadLevels(pair, *levels, selection);
  }
  return selection;
}

std::string OptionsOfSelection(const EditSelection& selection) {
  std::string options;
  for (const MenuPair& pair : kPairs) {
    for (const Choice& choice : pair.choices) {
      // A field holding neither key adds nothing, which is how a selection without edits gives an
      // empty string.
      if (selection.*pair.field != choice.key) continue;
      if (!options.empty()) options += ' ';
      options += "--" + std::string(pair.option) + " " + std::string(choice.word);
      if (pair.levelsOption.empty()) continue;
      options += " --" + std::string(pair.levelsOption) + " ";
      for (std::size_t i = 0; i < kAskedEvents.size(); ++i) {
        if (i > 0) options += ',';
        options += selection.*AnswerFieldOf(pair.question, kAskedEvents[i]);
      }
    }
  }
  return options;
}

}  // namespace rollshear
