/*
 * Pins down the state edits in both directions and the choice of slots they act on. The
 * name-to-code cases depend on row order and on substring matches, so many expected values look
 * odd but follow from the first matching row. The list test runs the two directions against each
 * other to show that both tables cover the same codes. The hook tests then check which slots the
 * answers select and which direction the option picks.
 */
#include "places/state_codes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rollshear {
namespace {

using namespace std::string_literals;

struct CodeCase {
  std::string_view text;
  std::string_view code;
};

// The odd results come from substrings. "Cal." has four characters, so "CAL" is skipped and the
// "AL." inside it gives AL. "W. Va." contains "VA.", whose row precedes the one with "W. VA",
// while "W. Va" without the last point reaches WV. "Wyoming" contains "MIN", "Ont." contains "NT."
// and "Denmark" contains "ARK". Moving a row in the name list can change these.
TEST(StateNameToCodeTest, FirstMatchingRowGivesCodeFollowedByNul) {
  constexpr std::array<CodeCase, 32> kCases = {{
      {"Texas", "TX"},
      {"TEXAS", "TX"},
      {"tExAs", "TX"},
      {"TX.", "TX"},
      {"Alberta", "AB"},
      // "CAL" and "CO." count only in a text of at most three characters.
      {"Cal", "CA"},
      {"Calif.", "CA"},
      {"Cal.", "AL"},
      {"Co.", "CO"},
      // Rows that overlap: the earlier row wins.
      {"Vermont", "VT"},
      {"Arkansas", "AR"},
      {"West Virginia", "WV"},
      {"W. Va", "WV"},
      {"W.V.", "WV"},
      {"W. Va.", "VA"},
      {"Virginia", "VA"},
      {"Wyoming", "MN"},
      {"Ont.", "NT"},
      {"Ala.", "LA"},
      // Short search strings match inside other words.
      {"India", "IN"},
      {"Denmark", "AR"},
      {"Chapel Hill", "IL"},
      {"Montgomery", "MT"},
      // Full names as the name file keeps them, cut to 16 characters.
      {"District of Colu", "DC"},
      {"Northwest Territ", "NT"},
      {"Prince Edward Is", "PE"},
      {"British Columbia", "BC"},
      {"Quebec", "PQ"},
      {"N. Mex", "NM"},
      {"S. Dak", "SD"},
      {"Penna", "PA"},
      {"Guam", "GU"},
  }};
  for (const CodeCase& c : kCases) {
    NameText text = MakeNameText(c.text);
    StateNameToCode(text);
    EXPECT_EQ(text, MakeNameText(c.code)) << "case: " << c.text;
  }
}

// The search copy takes 17 positions regardless of NULs, so "TEX" is found behind "AB" and the
// whole text is replaced.
TEST(StateNameToCodeTest, SearchesCharactersLeftAfterTheFirstNul) {
  NameText text = MakeNameText("Ab\0Texas"s);
  StateNameToCode(text);
  EXPECT_EQ(text, MakeNameText("TX"));
}

// A bare "TX" matches nothing because the list searches for "TEX" and "TX." with its point. "Kent
// Co." and "Calx" are longer than three characters, which rules out "CO." and "CAL".
TEST(StateNameToCodeTest, UnrecognisedTextStaysExactlyAsItCame) {
  const std::vector<NameText> kUnchanged = {
      MakeNameText("TX"),       MakeNameText("tx"),    MakeNameText("England"), MakeNameText("Kent Co."),
      MakeNameText("Calx"),     MakeNameText("Co.x"),  MakeNameText(""),
      "England, far from home"s,  // longer than 17: not cut down
      "Eng"s,                     // shorter than 17: not padded
  };
  for (const NameText& original : kUnchanged) {
    NameText text = original;
    StateNameToCode(text);
    EXPECT_EQ(text, original) << "case: " << BeforeFirstNul(original);
  }
}

// The inputs skip MakeNameText on purpose, with 3, 20 and 5 characters, so the size of 17 must
// come from the edit itself.
TEST(StateNameToCodeTest, ResultHasSeventeenCharactersWhateverTheLengthOfTheText) {
  for (const NameText& original : {"Cal"s, "District of Columbia"s, "texas"s}) {
    NameText text = original;
    StateNameToCode(text);
    EXPECT_EQ(text.size(), kNameTextSize) << "case: " << original;
    EXPECT_EQ(BeforeFirstNul(text).size(), 2u) << "case: " << original;
  }
}

TEST(CodeToStateNameTest, CodeInAnyCaseGivesFullNamePaddedToSeventeen) {
  struct NameCase {
    std::string_view text;
    NameText name;
  };
  // The s suffix keeps the NUL inside the literal; without it the expected text would end at 16
  // characters.
  const std::array<NameCase, 8> kCases = {{
      {"tx", MakeNameText("Texas")},
      {"Tx", MakeNameText("Texas")},
      {"TX", MakeNameText("Texas")},
      {"pq", MakeNameText("Quebec")},
      {"BC", "British Columbia\0"s},
      // Names longer than 16 characters are handed on whole, with no NUL.
      {"DC", "District of Columbia"s},
      {"NT", "Northwest Territories"s},
      {"PE", "Prince Edward Island"s},
  }};
  for (const NameCase& c : kCases) {
    NameText text = MakeNameText(c.text);
    CodeToStateName(text);
    EXPECT_EQ(text, c.name) << "case: " << c.text;
  }
}

// A third character other than NUL stops the edit before any lookup. That also covers the text
// with a leading NUL, whose third character is "X". "T" and the empty text pass that check but
// find no row.
TEST(CodeToStateNameTest, AnythingButAKnownCodeStaysExactlyAsItCame) {
  const std::vector<NameText> kUnchanged = {
      MakeNameText("TX."), MakeNameText("N.Y."), MakeNameText("Tex"), MakeNameText("XX"), MakeNameText("xx"),
      MakeNameText("T"),   MakeNameText(""),     MakeNameText("Texas"),
      "\0TX"s + std::string(14, '\0'),  // code after a leading NUL
      ""s,                              // empty: both characters read as NUL
      "Txs and more than seventeen"s,
  };
  for (const NameText& original : kUnchanged) {
    NameText text = original;
    CodeToStateName(text);
    EXPECT_EQ(text, original) << "case: " << BeforeFirstNul(original);
  }
}

// Position 3 lies past the end of a two-character text and reads as NUL, so the text still counts
// as a bare code.
TEST(CodeToStateNameTest, ShortTextReadsNulPastItsEnd) {
  NameText text = "tx"s;
  CodeToStateName(text);
  EXPECT_EQ(text, MakeNameText("Texas"));
}

TEST(PadNameTextTest, AppendsNulUpToSeventeenCharacters) {
  struct PadCase {
    NameText text;
    NameText padded;
  };
  const std::array<PadCase, 4> kCases = {{
      {"British Columbia"s, "British Columbia\0"s},
      {"Seventeen chars!!"s, "Seventeen chars!!"s},
      {"District of Columbia"s, "District of Columbia"s},
      {""s, std::string(17, '\0')},
  }};
  for (const PadCase& c : kCases) {
    NameText text = c.text;
    PadNameText(text);
    EXPECT_EQ(text, c.padded) << "case: \"" << c.text << "\"";
  }
}

// Every code that option 3 can write must be turned back into a name by
// option 4, and the names option 4 writes must lead back to known codes.
TEST(StateCodeListsTest, BothDirectionsKnowTheSameCodes) {
  std::set<std::string> reversible;
  std::vector<NameText> names;
  for (char first = 'A'; first <= 'Z'; ++first) {
    for (char second = 'A'; second <= 'Z'; ++second) {
      NameText text = MakeNameText(std::string{first, second});
      CodeToStateName(text);
      // An unknown pair comes back unchanged, and a known one becomes a longer name, so equality
      // means that the pair is not in the code list.
      if (text == MakeNameText(std::string{first, second})) continue;
      reversible.insert(std::string{first, second});
      names.push_back(text);
    }
  }
  // The name list has 68 rows for these 67 codes, because WV takes two.
  EXPECT_EQ(reversible.size(), 67u);

  std::set<std::string> written;
  auto writeCode = [&](const NameText& original) {
    NameText text = original;
    StateNameToCode(text);
    if (text != original) written.insert(std::string(BeforeFirstNul(text)));
  };
  // Both sources are needed. "AB." matches no row, so AB is written only from "Alberta"; the name
  // "Wyoming" gives MN, so WY is written only from "WY.".
  for (const std::string& code : reversible) writeCode(MakeNameText(code + "."));
  for (const NameText& name : names) writeCode(name);
  EXPECT_EQ(written, reversible);

  for (const std::string& code : reversible) {
    NameText text = MakeNameText(code);
    CodeToStateName(text);
    // The name goes back in at full length, so the 20 characters of "District of Columbia" must
    // still match within the first 17.
    StateNameToCode(text);
    // "MIN" comes before "WYO", so Wyoming is the one name that does not lead back to its own code.
    const std::string expected = code == "WY" ? "MN" : code;
    EXPECT_EQ(text, MakeNameText(expected)) << "case: " << code;
  }
}

struct HookCase {
  std::string_view name;
  EditSelection selection;
  std::set<int> individualSlots;
  std::set<int> marriageSlots;
};

// Christening comes before burial here, the reverse of the field order in EditSelection. Both are
// char, so swapped arguments would compile and test the wrong answer.
EditSelection Selection(char option, char birthDeath, char christening, char burial) {
  EditSelection selection;
  selection.StateOption = option;
  selection.StateLevelBirthDeath = birthDeath;
  selection.StateLevelChristening = christening;
  selection.StateLevelBurial = burial;
  return selection;
}

// Individual level 4 slots open when any of the three answers is 4, but level 3 slots and both
// marriage slots look at the birth & death answer alone. So burial 4 by itself selects 9, 13, 17
// and 21 and no marriage slot, and birth & death 3 with christening 4 selects both individual
// levels.
TEST(StateHookTest, ActsOnlyAtTheStateSlotsOfTheLevelAnswers) {
  const std::set<int> kLevel3 = {8, 12, 16, 20};
  const std::set<int> kLevel4 = {9, 13, 17, 21};
  const std::set<int> kBoth = {8, 9, 12, 13, 16, 17, 20, 21};
  const std::vector<HookCase> kCases = {
      {"names to codes, states at 3", Selection('3', '3', '3', '3'), kLevel3, {3}},
      {"names to codes, states at 4", Selection('3', '4', '4', '4'), kLevel4, {4}},
      {"birth & death 3, christening 4", Selection('3', '3', '4', ' '), kBoth, {3}},
      {"birth & death 3, burial 4", Selection('3', '3', ' ', '4'), kBoth, {3}},
      {"only burial 4", Selection('3', ' ', '3', '4'), kLevel4, {}},
      {"christening and burial 3 alone", Selection('3', ' ', '3', '3'), {}, {}},
      {"codes to names, states at 3", Selection('4', '3', ' ', ' '), kLevel3, {3}},
      {"codes to names, christening 4", Selection('4', ' ', '4', ' '), kLevel4, {}},
      {"no state option", Selection(' ', '3', '4', '4'), {}, {}},
      {"a county option", Selection('1', '3', '4', '4'), {}, {}},
  };
  for (const HookCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Walking the whole slot range also catches a hook that acts at a slot outside the expected
    // set.
    for (int slot = 1; slot <= kIndividualSlots; ++slot) {
      EXPECT_EQ(StateHookActsAt(kIndividual, slot, c.selection), c.individualSlots.contains(slot))
          << "individual slot " << slot;
    }
    for (int slot = 1; slot <= kMarriageSlots; ++slot) {
      EXPECT_EQ(StateHookActsAt(kMarriage, slot, c.selection), c.marriageSlots.contains(slot))
          << "marriage slot " << slot;
    }
  }
}

// The steps share one text, so the second call also shows that the NUL-padded code left by the
// first is accepted as a bare code. The level answers play no part here; StateHookActsAt tests
// them before an edit is due.
TEST(StateHookTest, OptionChoosesTheDirection) {
  NameText text = MakeNameText("Texas");
  ApplyStateEdit(Selection('3', '3', ' ', ' '), text);
  EXPECT_EQ(text, MakeNameText("TX"));
  ApplyStateEdit(Selection('4', '3', ' ', ' '), text);
  EXPECT_EQ(text, MakeNameText("Texas"));
  ApplyStateEdit(Selection(' ', '3', ' ', ' '), text);
  EXPECT_EQ(text, MakeNameText("Texas")) << "no state option";
}

}  // namespace
}  // namespace rollshear
