// The user's choices from the option menu: nine one-character fields, each
// " " when nothing was chosen or answered.
#pragma once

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

}  // namespace rollshear
