// The user's choices from the option menu: nine one-character fields, each
// " " when nothing was chosen or answered.
#pragma once

#include <array>
#include <cstdint>

#include "paf/records.h"

namespace rollshear {

// The menu's keys for the options, as the option fields hold them.
inline constexpr char kAddCountyTerms = '1';
inline constexpr char kRemoveCountyTerms = '2';
inline constexpr char kStateNamesToCodes = '3';
inline constexpr char kCodesToStateNames = '4';
inline constexpr char kPutUsaAtLevelFour = '5';
inline constexpr char kRemoveUsaFromLevelFour = '6';

struct EditSelection {
  char CountyOption = ' ';            // " ", "1" add county terms, "2" remove them
  char StateOption = ' ';             // " ", "3" names to codes, "4" codes to names
  char UsaOption = ' ';               // " ", "5" put "USA" at level 4, "6" remove it
  char CountyLevelBirthDeath = ' ';   // " ", "2", "3": level of counties in birth & death places
  char CountyLevelBurial = ' ';       // " ", "2", "3"
  char CountyLevelChristening = ' ';  // " ", "2", "3"
  char StateLevelBirthDeath = ' ';    // " ", "3", "4": level of states in birth & death places
  char StateLevelBurial = ' ';        // " ", "3", "4"
  char StateLevelChristening = ' ';   // " ", "3", "4"

  bool operator==(const EditSelection&) const = default;
};

// The two level questions: at which level counties and states are entered.
enum class LevelQuestion : std::uint8_t { kCounties, kStates };

// An answer is the digit of a level: counties stand at 2 or 3, states at 3
// or 4.
constexpr char LowestAnswer(LevelQuestion question) { return question == LevelQuestion::kCounties ? '2' : '3'; }
constexpr char HighestAnswer(LevelQuestion question) { return static_cast<char>(LowestAnswer(question) + 1); }
constexpr bool IsAnswerTo(LevelQuestion question, char answer) {
  return answer == LowestAnswer(question) || answer == HighestAnswer(question);
}
constexpr int LevelOfAnswer(char answer) { return answer - '0'; }
constexpr char AnswerOfLevel(int level) { return static_cast<char>('0' + level); }

// The places the menu asks the level questions about, in the order it asks.
inline constexpr std::array<PlaceEvent, 3> kAskedEvents = {PlaceEvent::kBirthDeath, PlaceEvent::kChristening,
                                                           PlaceEvent::kBurial};

// The field that holds the answer to |question| for the places of |event|.
// The menu asks about birth & death, christening and burial places; the
// marriage place follows the birth & death answers.
constexpr char EditSelection::*AnswerFieldOf(LevelQuestion question, PlaceEvent event) {
  const bool counties = question == LevelQuestion::kCounties;
  switch (event) {
    case PlaceEvent::kChristening:
      return counties ? &EditSelection::CountyLevelChristening : &EditSelection::StateLevelChristening;
    case PlaceEvent::kBurial:
      return counties ? &EditSelection::CountyLevelBurial : &EditSelection::StateLevelBurial;
    case PlaceEvent::kBirthDeath:
    case PlaceEvent::kMarriage:
      break;
  }
  return counties ? &EditSelection::CountyLevelBirthDeath : &EditSelection::StateLevelBirthDeath;
}

}  // namespace rollshear
