#include "places/state_codes.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace rollshear {
namespace {

// A search string of the name list. The short forms "CAL" and "CO." would
// match county and city names everywhere, so they count only in a text of
// at most three characters.
struct SearchString {
  std::string_view text;
  bool onlyInShortText = false;
};

struct NameRow {
  std::string_view code;
  std::array<SearchString, 4> searches;  // unused entries are empty
};

// The first row that matches decides, so the order is part of the rule:
// "VERMONT" must be tried before "MONT", "WEST VIRGINIA" before "VIRGINIA",
// and "WV" needs a second row after "VIRGINIA" for its short forms.
constexpr std::array<NameRow, 68> kNameList = {{
    {"AL", {{{"ALABAMA"}, {"AL."}}}},
    {"AK", {{{"ALASKA"}, {"AK."}}}},
    {"AZ", {{{"ARIZONA"}, {"ARIZ"}, {"AZ."}}}},
    {"AR", {{{"ARKANSAS"}, {"ARK"}, {"AR."}}}},
    {"CA", {{{"CALIFORNIA"}, {"CAL", true}, {"CALIF"}, {"CA."}}}},
    {"CZ", {{{"CANAL ZONE"}, {"CZ."}}}},
    {"CO", {{{"COLORADO"}, {"CO.", true}}}},
    {"CT", {{{"CONN"}, {"CT."}}}},
    {"DE", {{{"DEL"}, {"DE."}}}},
    {"DC", {{{"DISTRICT OF COLU"}, {"D.C."}, {"DC."}}}},
    {"FL", {{{"FLORIDA"}, {"FLA"}, {"FL."}}}},
    {"GA", {{{"GEORGIA"}, {"GA."}}}},
    {"GU", {{{"GUAM"}, {"GU."}}}},
    {"HI", {{{"HAW"}, {"HI."}}}},
    {"ID", {{{"IDAHO"}, {"ID."}}}},
    {"IL", {{{"ILL"}, {"IL."}}}},
    {"IN", {{{"IND"}, {"IN."}}}},
    {"IA", {{{"IOWA"}, {"IA."}}}},
    {"KS", {{{"KANSAS"}, {"KS."}}}},
    {"KY", {{{"KENTUCKY"}, {"KY."}}}},
    {"LA", {{{"LOUISIANA"}, {"LOUIS"}, {"LA."}}}},
    {"ME", {{{"MAINE"}, {"ME."}}}},
    {"MD", {{{"MARYLAND"}, {"MD."}}}},
    {"MA", {{{"MASS"}, {"MA."}}}},
    {"MI", {{{"MICH"}, {"MI."}}}},
    {"MN", {{{"MIN"}, {"MN."}}}},
    {"MS", {{{"MISSI"}, {"MS."}}}},
    {"MO", {{{"MISSO"}, {"MO."}}}},
    {"VT", {{{"VERMONT"}, {"VT."}}}},
    {"MT", {{{"MONT"}, {"MT."}}}},
    {"NE", {{{"NEB"}, {"NE."}}}},
    {"NV", {{{"NEV"}, {"NV."}}}},
    {"NH", {{{"NEW HAMPSHIRE"}, {"N.H."}, {"NH."}}}},
    {"NJ", {{{"NEW JERSEY"}, {"N.J."}, {"NJ."}}}},
    {"NM", {{{"NEW MEXICO"}, {"N.M."}, {"N. MEX"}, {"NM."}}}},
    {"NY", {{{"NEW YORK"}, {"N.Y."}, {"NY."}}}},
    {"NC", {{{"NORTH CAROLINA"}, {"N.C."}, {"NC."}}}},
    {"ND", {{{"NORTH DAKOTA"}, {"N.D."}, {"N. DAK"}, {"ND."}}}},
    {"OH", {{{"OHIO"}, {"OH."}}}},
    {"OK", {{{"OKLA"}, {"OK."}}}},
    {"OR", {{{"OREG"}, {"OR."}}}},
    {"PA", {{{"PENN"}, {"PENNA"}, {"PA."}}}},
    {"PR", {{{"PUERTO RICO"}, {"PR."}}}},
    {"RI", {{{"RHODE ISLAND"}, {"R.I."}, {"RI."}}}},
    {"SC", {{{"SOUTH CAROLINA"}, {"S.C."}, {"SC."}}}},
    {"SD", {{{"SOUTH DAKOTA"}, {"S.D."}, {"S. DAK"}, {"SD."}}}},
    {"TN", {{{"TENN"}, {"TN."}}}},
    {"TX", {{{"TEX"}, {"TX."}}}},
    {"UT", {{{"UTAH"}, {"UT."}}}},
    {"WV", {{{"WEST VIRGINIA"}}}},
    {"VA", {{{"VIRGINIA"}, {"VA."}}}},
    {"VI", {{{"VIRGIN ISLANDS"}, {"VI."}}}},
    {"WA", {{{"WASH"}, {"WA."}}}},
    {"WV", {{{"W.V."}, {"W. VA"}, {"WV."}}}},
    {"WI", {{{"WISC"}, {"WI."}}}},
    {"WY", {{{"WYO"}, {"WY."}}}},
    {"AB", {{{"ALBERTA"}}}},
    {"BC", {{{"BRITISH COLUMBIA"}, {"BC."}}}},
    {"MB", {{{"MANITOBA"}, {"MB."}}}},
    {"NB", {{{"NEW BRUNSWICK"}, {"NB."}}}},
    {"NF", {{{"NEWFOUNDLAND"}, {"NF."}}}},
    {"NS", {{{"NOVA SCOTIA"}, {"NS."}}}},
    {"NT", {{{"NORTHWEST TERRI"}, {"NT."}}}},
    {"ON", {{{"ONTARIO"}, {"ON."}}}},
    {"PE", {{{"PRINCE EDWARD"}, {"PE."}}}},
    {"PQ", {{{"QUEBEC"}, {"PQ."}}}},
    {"SK", {{{"SASKATCHEWAN"}, {"SK."}}}},
    {"YT", {{{"YUKON"}, {"YT."}}}},
}};

struct CodeRow {
  std::string_view code;
  std::string_view name;
};

constexpr std::array<CodeRow, 67> kCodeList = {{
    {"AL", "Alabama"},       {"AK", "Alaska"},
    {"AZ", "Arizona"},       {"AR", "Arkansas"},
    {"CA", "California"},    {"CZ", "Canal Zone"},
    {"CO", "Colorado"},      {"CT", "Connecticut"},
    {"DE", "Delaware"},      {"DC", "District of Columbia"},
    {"FL", "Florida"},       {"GA", "Georgia"},
    {"GU", "Guam"},          {"HI", "Hawaii"},
    {"ID", "Idaho"},         {"IL", "Illinois"},
    {"IN", "Indiana"},       {"IA", "Iowa"},
    {"KS", "Kansas"},        {"KY", "Kentucky"},
    {"LA", "Louisiana"},     {"ME", "Maine"},
    {"MD", "Maryland"},      {"MA", "Massachusetts"},
    {"MI", "Michigan"},      {"MN", "Minnesota"},
    {"MS", "Mississippi"},   {"MO", "Missouri"},
    {"MT", "Montana"},       {"NE", "Nebraska"},
    {"NV", "Nevada"},        {"NH", "New Hampshire"},
    {"NJ", "New Jersey"},    {"NM", "New Mexico"},
    {"NY", "New York"},      {"NC", "North Carolina"},
    {"ND", "North Dakota"},  {"OH", "Ohio"},
    {"OK", "Oklahoma"},      {"OR", "Oregon"},
    {"PA", "Pennsylvania"},  {"PR", "Puerto Rico"},
    {"RI", "Rhode Island"},  {"SC", "South Carolina"},
    {"SD", "South Dakota"},  {"TN", "Tennessee"},
    {"TX", "Texas"},         {"UT", "Utah"},
    {"VT", "Vermont"},       {"VA", "Virginia"},
    {"VI", "Virgin Islands"}, {"WA", "Washington"},
    {"WV", "West Virginia"}, {"WI", "Wisconsin"},
    {"WY", "Wyoming"},       {"BC", "British Columbia"},
    {"MB", "Manitoba"},      {"AB", "Alberta"},
    {"NB", "New Brunswick"}, {"NF", "Newfoundland"},
    {"NS", "Nova Scotia"},   {"NT", "Northwest Territories"},
    {"ON", "Ontario"},       {"PE", "Prince Edward Island"},
    {"PQ", "Quebec"},        {"SK", "Saskatchewan"},
    {"YT", "Yukon"},
}};

// The first 17 characters upper-cased; positions past the end of a shorter
// text count as NUL, so every search sees exactly 17 characters, including
// any left behind after the first NUL.
std::string SearchCopy(const NameText& text) {
  std::string copy(kNameTextSize, '\0');
  for (std::size_t position = 1; position <= kNameTextSize; ++position) {
    copy[position - 1] = UpperCaseChar(CharAt(text, position));
  }
  return copy;
}

bool RowMatches(const NameRow& row, const std::string& searchCopy) {
  const bool isShortText = CharAt(searchCopy, 4) == '\0';
  return std::ranges::any_of(row.searches, [&](const SearchString& search) {
    if (search.text.empty() || (search.onlyInShortText && !isShortText)) return false;
    return FindText(search.text, searchCopy) != 0;
  });
}

enum class StateLevelTest { kBirthDeathAtThree, kBirthDeathAtFour, kAnyAtFour };

// Which level of which record's places is a state slot, and under which
// answers.
struct StateLevelRule {
  RecordKind kind;
  int level;
  StateLevelTest test;
};

// Level 3 of every individual place follows the birth & death answer alone;
// level 4 is a state slot as soon as any answer puts states there. The
// marriage place follows the birth & death answer.
constexpr std::array<StateLevelRule, 4> kStateLevelRules = {{
    {kIndividual, 3, StateLevelTest::kBirthDeathAtThree},
    {kIndividual, 4, StateLevelTest::kAnyAtFour},
    {kMarriage, 3, StateLevelTest::kBirthDeathAtThree},
    {kMarriage, 4, StateLevelTest::kBirthDeathAtFour},
}};

bool LevelTestHolds(StateLevelTest test, const EditSelection& selection) {
  switch (test) {
    case StateLevelTest::kBirthDeathAtThree:
      return selection.StateLevelBirthDeath == '3';
    case StateLevelTest::kBirthDeathAtFour:
      return selection.StateLevelBirthDeath == '4';
    case StateLevelTest::kAnyAtFour:
      return selection.StateLevelBirthDeath == '4' || selection.StateLevelChristening == '4' ||
             selection.StateLevelBurial == '4';
  }
  return false;
}

bool IsStateSlot(RecordKind kind, int slot, const EditSelection& selection) {
  const SlotLayout& layout = LayoutOfSlot(kind, slot);
  if (!layout.InPlace()) return false;
  return std::ranges::any_of(kStateLevelRules, [&](const StateLevelRule& rule) {
    return rule.kind == kind && rule.level == layout.level && LevelTestHolds(rule.test, selection);
  });
}

}  // namespace

void StateNameToCode(NameText& text) {
  const std::string searchCopy = SearchCopy(text);
  const auto row = std::ranges::find_if(kNameList, [&](const NameRow& r) { return RowMatches(r, searchCopy); });
  // An unrecognised text is left untouched, in its own letter case.
  if (row == kNameList.end()) return;
  text = MakeNameText(row->code);
}

void CodeToStateName(NameText& text) {
  // Only a text that is a code and nothing else: a third character means a
  // longer name or an abbreviation with a point, which stays as it is.
  if (CharAt(text, 3) != '\0') return;
  const std::string code{UpperCaseChar(CharAt(text, 1)), UpperCaseChar(CharAt(text, 2))};
  const auto row = std::ranges::find_if(kCodeList, [&](const CodeRow& r) { return r.code == code; });
  if (row == kCodeList.end()) return;
  text = NameText(row->name);
  PadNameText(text);
}

void PadNameText(NameText& text) {
  if (text.size() < kNameTextSize) text.resize(kNameTextSize, '\0');
}

bool StateHookActsAt(RecordKind kind, int slot, const EditSelection& selection) {
  const char option = selection.StateOption;
  return (option == kStateNamesToCodes || option == kCodesToStateNames) && IsStateSlot(kind, slot, selection);
}

void ApplyStateEdit(const EditSelection& selection, NameText& text) {
  if (selection.StateOption == kStateNamesToCodes) StateNameToCode(text);
  if (selection.StateOption == kCodesToStateNames) CodeToStateName(text);
}

}  // namespace rollshear
