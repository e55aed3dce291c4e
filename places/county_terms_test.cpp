/*
 * Runs the county and parish edits, and the hook that decides where they act, against tables of
 * fixed cases and against seeded random texts. Fixed cases go through ExpectAdded and
 * ExpectRemoved, which edit a copy and compare every position, those hidden behind a NUL included.
 * TextGenerator supplies the random texts, for which the property tests check general rules: the
 * size stays, a cut leaves at least two characters, an added term ends by position 16, and a
 * finished term is not edited again. The hook tests first check which slots act, then which edit
 * the next slot's class brings.
 */
#include "places/county_terms.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace rollshear {
namespace {

using namespace std::string_view_literals;

// NULs shown as "~" so that characters hidden behind them are visible.
std::string Shown(const NameText& text) {
  // Equality is tested on this form too, so a case must not contain "~" itself: it would compare
  // equal to a NUL in the same place.
  std::string shown = text;
  for (char& c : shown) {
    if (c == '\0') c = '~';
  }
  return shown;
}

// The class by its letter, as the cases are written.
struct EditCase {
  NameText text;
  char stateClass;
  NameText expected;
};

void ExpectAdded(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    // The edit works in place, so it gets a copy and the failure message can still show the text
    // as it was passed in.
    NameText text = c.text;
    // The letter becomes a StateClass directly, so a table can also pass letters that bring no
    // edit.
    AddCountyTerm(text, StateClass{c.stateClass});
    EXPECT_EQ(Shown(text), Shown(c.expected)) << "case: \"" << Shown(c.text) << "\" class " << c.stateClass;
  }
}

void ExpectRemoved(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    NameText text = c.text;
    RemoveCountyTerm(text, StateClass{c.stateClass});
    EXPECT_EQ(Shown(text), Shown(c.expected)) << "case: \"" << Shown(c.text) << "\" class " << c.stateClass;
  }
}

NameText T(std::string_view significant) { return MakeNameText(significant); }

// In "ADAMS CO," the blank is at position 6 and position 10 is NUL, so the comma at 9 becomes ".";
// the " CO." this makes is then found and its "O" lowered. "Acadia Parish" shows that a parish
// wins over the county class: " Parish" is cut at 7 and " Par." is appended there instead of "
// Co.".
TEST(AddCountyTermTest, CountyStatesGetTheShortCountyTerm) {
  ExpectAdded({
      {T("Adams"), 'S', T("Adams Co.")},
      {T("Adams Co"), 'S', T("Adams Co.")},
      {T("Adams CO"), 'S', T("Adams Co.")},
      {T("Adams Co,"), 'S', T("Adams Co.")},
      {T("ADAMS CO,"), 'S', T("ADAMS Co.")},
      {T("Adams County"), 'S', T("Adams Co.")},
      {T("Adams Co."), 'S', T("Adams Co.")},
      {T("Adams CO."), 'S', T("Adams Co.")},
      // Only " County" in this exact case is a spelled-out term.
      {T("ADAMS COUNTY"), 'S', T("ADAMS COUNTY Co.")},
      {T(""), 'S', T(" Co.")},
      {T("Acadia Parish"), 'S', T("Acadia Par.")},
      {T("Acadia Par."), 'S', T("Acadia Par.")},
      {T("Acadia Par"), 'S', T("Acadia Par.")},
  });
}

// "Abcdefghijklm Co" has its blank at 14, so the dot first lands on position 17. The term is then
// rewritten from 13, which overwrites the "m" and leaves the NUL at 17.
TEST(AddCountyTermTest, CountyTermEndsByPositionSixteen) {
  ExpectAdded({
      {T("Abcdefghijklmnop"), 'S', T("Abcdefghijkl Co.")},
      {T("Abcdefghijklm Co"), 'S', T("Abcdefghijkl Co.")},
      {T("ABCDEFGHIJKLM CO"), 'S', T("ABCDEFGHIJKL Co.")},
      {T("Abcdefghijklm CO."), 'S', T("Abcdefghijkl Co.")},
      {T("Abcdefghijklm Co."), 'S', T("Abcdefghijkl Co.")},
      {T("Abcdefghijkl Co."), 'S', T("Abcdefghijkl Co.")},
      {T("Abcdefghij County"), 'S', T("Abcdefghij Co.")},
  });
}

// In "LA COSTA CO" the search for " CO" stops at position 3, inside " COSTA", where position 6 is
// "S" and not NUL. The real term at the end is therefore never finished, and a second one is
// appended. "La Costa CO" works because the search is case-sensitive and first matches at position
// 9.
TEST(AddCountyTermTest, OnlyTheFirstOccurrenceOfATermCounts) {
  ExpectAdded({
      {T("LA COSTA CO"), 'S', T("LA COSTA CO Co.")},
      {T("La Costa CO"), 'S', T("La Costa Co.")},
      // " Co" is followed by "o", so the term is appended.
      {T("Cape Cod"), 'S', T("Cape Cod Co.")},
  });
}

// County terms are cut before the parish term is looked for, so "Acadia Co." is bare "Acadia" when
// " Par." is appended. "ACADIA PAR," gets its comma turned into "." first, and the kept " PAR."
// then has its letters rewritten as "ar.".
TEST(AddCountyTermTest, ParishStatesGetTheShortParishTerm) {
  ExpectAdded({
      {T("Acadia"), 'P', T("Acadia Par.")},
      {T("Acadia Par"), 'P', T("Acadia Par.")},
      {T("ACADIA PAR"), 'P', T("ACADIA Par.")},
      {T("Acadia Parish"), 'P', T("Acadia Par.")},
      {T("ACADIA PARISH"), 'P', T("ACADIA Par.")},
      {T("ACADIA PAR,"), 'P', T("ACADIA Par.")},
      {T("Acadia Co."), 'P', T("Acadia Par.")},
      {T("Acadia Co,"), 'P', T("Acadia Par.")},
      {T("Acadia County"), 'P', T("Acadia Par.")},
      {T("Acadia Par."), 'P', T("Acadia Par.")},
      {T(""), 'P', T(" Par.")},
  });
}

// "Abcdefghijkl Par." starts its term at 13 and would end at 17. The term moves to 12, at the cost
// of the "l", and position 17 becomes NUL.
TEST(AddCountyTermTest, ParishTermEndsByPositionSixteen) {
  ExpectAdded({
      {T("Abcdefghijklmnop"), 'P', T("Abcdefghijk Par.")},
      {T("ABCDEFGHIJK PAR"), 'P', T("ABCDEFGHIJK Par.")},
      {T("Abcdefghijkl Par."), 'P', T("Abcdefghijk Par.")},
      {T("Abcdefghijk Par."), 'P', T("Abcdefghijk Par.")},
  });
}

// The two terms differ here. A kept parish term always gets a NUL right after it, at position 12
// for "Acadia Par. X", while a county term that starts by position 13 gets none, so "Adams Co. X"
// keeps its visible tail.
TEST(AddCountyTermTest, CharactersAfterTheFirstNulStay) {
  ExpectAdded({
      // The NUL after the kept term hides the X at position 13.
      {T("Acadia Par. X"), 'P', T("Acadia Par.\0X"sv)},
      {T("Acadia PAR. X"), 'P', T("Acadia Par.\0X"sv)},
      {T("Adams CO. X"), 'S', T("Adams Co. X")},
      // Appending clears everything after the term.
      {T("Adams\0XYZ"sv), 'S', T("Adams Co.")},
      // Hidden characters take part in the searches: this text counts as
      // already holding its term.
      {T("Adams\0 Co."sv), 'S', T("Adams\0 Co."sv)},
      {T("Adams\0 Co"sv), 'S', T("Adams\0 Co."sv)},
  });
}

// Appending needs a NUL to start from, and a text with 17 characters has none. In "Abcdefghijklmn
// Co" the blank is at 15, so the missing dot belongs at position 18, where the write is dropped.
TEST(AddCountyTermTest, TextWithoutNulGetsNoAppendedTerm) {
  ExpectAdded({
      {NameText("Abcdefghijklmnopq"), 'S', NameText("Abcdefghijklmnopq")},
      {NameText("Abcdefghijklmnopq"), 'P', NameText("Abcdefghijklmnopq")},
      // Position 18 reads NUL but is never written.
      {NameText("Abcdefghijklmn Co"), 'S', NameText("Abcdefghijklmn Co")},
      {NameText("Abcdefghijklm Par"), 'P', NameText("Abcdefghijklm Par")},
  });
}

// "Adams County" would change under either class that edits, so the second case also shows that no
// term is shortened or cut.
TEST(AddCountyTermTest, OtherClassesLeaveTheTextAlone) {
  for (char other : {'N', 'Y', ' '}) {
    ExpectAdded({{T("Adams"), other, T("Adams")}, {T("Adams County"), other, T("Adams County")}});
  }
}

// A short text reads as NUL past its end, so "Adams" seems to have room from position 6, but
// writes there are dropped. In the long text neither the search nor the clearing goes beyond
// position 17, which leaves "XYZ" in place.
TEST(AddCountyTermTest, TextsOfOtherLengthsKeepTheirLength) {
  const NameText longText = T("Adams County") + "XYZ";
  ExpectAdded({
      {NameText("Adams"), 'S', NameText("Adams")},
      {NameText("Adams Co"), 'S', NameText("Adams Co")},
      {NameText(), 'P', NameText()},
      {longText, 'S', T("Adams Co.") + "XYZ"},
      {longText, 'P', T("Adams Par.") + "XYZ"},
  });
}

// "Cape Cod" loses its last word because " CO" is also accepted with one more character before the
// NUL: the blank is at 5 and position 10 is NUL. "XY Co." is the shortest name that can be cut,
// with its blank at position 3.
TEST(RemoveCountyTermTest, CountyTermsGoInAnyCase) {
  ExpectRemoved({
      {T("Adams Co."), 'S', T("Adams")},
      {T("Adams Co"), 'S', T("Adams")},
      {T("ADAMS CO"), 'S', T("ADAMS")},
      {T("Adams Co,"), 'S', T("Adams")},
      {T("Adams County"), 'S', T("Adams")},
      {T("ADAMS COUNTY"), 'S', T("ADAMS")},
      {T("adams county"), 'S', T("adams")},
      {T("adams co."), 'S', T("adams")},
      {T("Contra Costa Co."), 'S', T("Contra Costa")},
      {T("Cape Cod"), 'S', T("Cape")},
      {T("XY Co."), 'S', T("XY")},
      {T("Acadia Parish"), 'S', T("Acadia")},
      {T("Acadia Par"), 'S', T("Acadia")},
  });
}

TEST(RemoveCountyTermTest, TextsWithoutARemovableTermStay) {
  // "X Co." has its blank at position 2, too early for a cut. "Contra Costa" and "New Columbia"
  // contain " CO", but neither the fourth nor the fifth position after that blank is NUL. "Acadia
  // Par." stays because in a county state " Par" must have NUL four positions after its blank, and
  // the dot is there.
  for (const char* unchanged : {"Contra Costa", "New Columbia", "X Co.", "Acadia Par.", "", "Adams"}) {
    ExpectRemoved({{T(unchanged), 'S', T(unchanged)}});
  }
  // "Lake Parker" has "k" and "e" at positions 9 and 10, so " Par" is not near enough to the end.
  // "Lake Park", in the next test, has NUL at 10 and is cut.
  for (const char* unchanged : {"Lake Parker", "LAKE PARKER", "X Par.", "", "Acadia"}) {
    ExpectRemoved({{T(unchanged), 'P', T(unchanged)}});
  }
  ExpectRemoved({{T("Adams Co."), 'N', T("Adams Co.")}, {T("Adams Co."), 'Y', T("Adams Co.")}});
}

// The step that removes " Co" in a parish state looks only at the fourth position after the blank.
// That is NUL for both "Acadia Co" and "Acadia Co.", so one step covers both spellings.
TEST(RemoveCountyTermTest, ParishTermsAndCountyTermsGoInParishStates) {
  ExpectRemoved({
      {T("Acadia Par."), 'P', T("Acadia")},
      {T("Acadia Par"), 'P', T("Acadia")},
      {T("ACADIA PAR"), 'P', T("ACADIA")},
      {T("Acadia Parish"), 'P', T("Acadia")},
      {T("ACADIA PARISH"), 'P', T("ACADIA")},
      {T("Acadia Co."), 'P', T("Acadia")},
      {T("Acadia Co"), 'P', T("Acadia")},
      {T("Acadia County"), 'P', T("Acadia")},
      {T("Lake Park"), 'P', T("Lake")},
      {T("LAKE PARK"), 'P', T("LAKE")},
  });
}

// Unlike adding, removal clears from the term's blank through position 17, hidden characters
// included. The nine-character text keeps its size and ends in four NULs.
TEST(RemoveCountyTermTest, RemovalClearsThroughPositionSeventeenOnly) {
  ExpectRemoved({
      {T("Adams Co.\0XYZ"sv), 'S', T("Adams")},
      {T("Adams Co.") + "XYZ", 'S', T("Adams") + "XYZ"},
      {NameText("Adams Co."), 'S', NameText("Adams\0\0\0\0"sv)},
  });
}

// Texts built from terms, letters, blanks and NULs, filled or cut to 17.
class TextGenerator {
 public:
  // A fixed seed makes a failing run repeatable. With another standard library the texts may
  // differ, because std::uniform_int_distribution does not prescribe its algorithm.
  explicit TextGenerator(std::uint32_t seed) : random_(seed) {}

  NameText AnyText() {
    // The NUL fragments need the sv suffix: built from a plain literal, a string_view would end at
    // the first NUL and be empty.
    static constexpr std::array<std::string_view, 24> kFragments = {
        " Co",   " CO",     " CO.", " Co.", " Co,", " CO,",   " County", " COUNTY", " Par", " PAR", " Par.", " PAR.",
        " PAR,", " Parish", " PARISH", " Park", "Adams", "La", "x", "C", "P", " ", "\0"sv, "\0\0\0"sv};
    NameText text;
    while (text.size() < kNameTextSize) text += kFragments[Below(kFragments.size())];
    // The last fragment may run past position 17, so this can cut a term in the middle, which
    // gives the searches partial terms to meet.
    text.resize(kNameTextSize);
    if (Below(3) == 0) text.back() = '\0';
    return text;
  }

  // A name of letters that spell no term, with at most one term, NUL
  // padding and perhaps letters hidden behind the first NUL.
  NameText TextWithOneTerm() {
    static constexpr std::array<std::string_view, 16> kTerms = {
        "",      " Co",  " CO",   " CO.", " Co.",   " Co,",    " CO,",    " County",
        " Par",  " PAR", " Par.", " PAR.", " PAR,", " Parish", " PARISH", " COUNTY"};
    NameText text = Name(Below(17));
    text += kTerms[Below(kTerms.size())];
    // Separates the term from the letters that may follow, so that those are hidden and do not
    // lengthen the term.
    if (text.size() < kNameTextSize) text += '\0';
    if (Below(3) == 0) text += Name(Below(4));
    text.resize(kNameTextSize, '\0');
    // Occupies position 17 in about a quarter of the texts, the case in which a kept term may
    // leave a character there.
    if (Below(4) == 0) text.back() = 'z';
    return text;
  }

  // A name followed by |term| where it may stand and NULs behind it.
  NameText FinishedText(std::string_view term, std::size_t latestStart) {
    // The name has at most latestStart - 1 characters, so the term's blank stands at latestStart
    // or earlier: with 13, up to 12 letters and " Co." ending at 16.
    NameText text = Name(Below(latestStart)) + std::string(term);
    return MakeNameText(text);
  }

 private:
  std::string Name(std::size_t length) {
    // Without "c" and "p" in either case, a name cannot form " C" or " P", so each such pair in a
    // text comes from a term. HoldsOnlyAFinishedTerm counts on this.
    static constexpr std::string_view kLetters = "abdeghkmnrstuxyzABDEGHKMNRSTUXYZ ";
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += kLetters[Below(kLetters.size())];
    return name;
  }

  // The distribution includes both of its ends, hence bound - 1. The bound must be at least 1,
  // since 0 would wrap around to the largest value.
  std::size_t Below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }

  std::mt19937 random_;
};

constexpr int kGeneratedTexts = 4000;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Ends in " Co." by position 16 or " Par." by position 16, and holds no
// other term: the only blank followed by "C" or "P" is the final term's.
bool HoldsOnlyAFinishedTerm(const NameText& text) {
  std::string_view shown = BeforeFirstNul(text);
  bool finished = (EndsWith(shown, " Co.") || EndsWith(shown, " Par.")) && shown.size() <= 16;
  // Counts in the whole text and not just the shown part, because the edits also find terms behind
  // the first NUL.
  return finished && Occurrences(text, " C") + Occurrences(text, " P") == 1;
}

TEST(CountyTermPropertyTest, EveryEditKeepsSeventeenPositions) {
  TextGenerator generator(20240611);
  for (int i = 0; i < kGeneratedTexts; ++i) {
    const NameText input = generator.AnyText();
    // The last two classes bring no edit and must keep the size as well.
    for (StateClass stateClass : {kStateWithCounties, kStateWithParishes, kNotAState, kMaybeUsa}) {
      NameText added = input;
      AddCountyTerm(added, stateClass);
      NameText removed = input;
      RemoveCountyTerm(removed, stateClass);
      const char letter = static_cast<char>(stateClass);
      ASSERT_EQ(added.size(), kNameTextSize) << "case: " << Shown(input) << " class " << letter;
      ASSERT_EQ(removed.size(), kNameTextSize) << "case: " << Shown(input) << " class " << letter;
    }
  }
}

TEST(CountyTermPropertyTest, RemovalOnlyCutsAfterTwoCharacters) {
  TextGenerator generator(7);
  for (int i = 0; i < kGeneratedTexts; ++i) {
    const NameText input = generator.AnyText();
    for (StateClass stateClass : {kStateWithCounties, kStateWithParishes}) {
      NameText removed = input;
      RemoveCountyTerm(removed, stateClass);
      // Counts the leading characters that removal left alone. A cut at position p gives p - 1, so
      // the earliest permitted start, 3, gives 2.
      std::size_t cut = 0;
      while (cut < kNameTextSize && removed[cut] == input[cut]) ++cut;
      if (cut == kNameTextSize) continue;
      EXPECT_GE(cut, 2u) << "case: " << Shown(input);
      // Whatever number of steps cut the text, each clears through position 17, so everything from
      // the first difference on must be NUL.
      EXPECT_EQ(removed, input.substr(0, cut) + std::string(kNameTextSize - cut, '\0')) << "case: " << Shown(input);
    }
  }
}

TEST(CountyTermPropertyTest, AddedOrMovedTermsEndByPositionSixteen) {
  TextGenerator generator(42);
  for (int i = 0; i < kGeneratedTexts; ++i) {
    const NameText input = generator.TextWithOneTerm();
    for (StateClass stateClass : {kStateWithCounties, kStateWithParishes}) {
      NameText added = input;
      AddCountyTerm(added, stateClass);
      SCOPED_TRACE("case: " + Shown(input) + " class " + static_cast<char>(stateClass));
      std::string_view shown = BeforeFirstNul(added);
      if (added != input && (EndsWith(shown, " Co.") || EndsWith(shown, " Par."))) {
        EXPECT_LE(shown.size(), 16u) << Shown(added);
        // A kept county term does not touch what lies further on: "Adams CO." with a "z" at
        // position 17 only has its "O" lowered and keeps the "z". The last position is therefore
        // checked only if it was NUL before.
        if (input.back() == '\0') {
          EXPECT_EQ(added.back(), '\0') << Shown(added);
        }
      }
      if (HoldsOnlyAFinishedTerm(added)) {
        // A second call must change nothing. In a county state a text ending in " Par." still goes
        // through an edit: the term is cut and then appended again in the same place.
        NameText again = added;
        AddCountyTerm(again, stateClass);
        EXPECT_EQ(Shown(again), Shown(added));
      }
    }
  }
}

TEST(CountyTermPropertyTest, FinishedTermsStayAsTheyAre) {
  TextGenerator generator(1);
  for (int i = 0; i < kGeneratedTexts; ++i) {
    // The numbers 13 and 12 repeat the latest starts that county_terms.cpp keeps in its unnamed
    // namespace, out of reach here, so they must be changed together.
    for (const auto& [stateClass, term, latestStart] :
         {std::tuple{kStateWithCounties, " Co."sv, 13u}, std::tuple{kStateWithParishes, " Par."sv, 12u}}) {
      const NameText input = generator.FinishedText(term, latestStart);
      NameText added = input;
      AddCountyTerm(added, stateClass);
      EXPECT_EQ(Shown(added), Shown(input)) << "class " << static_cast<char>(stateClass);
    }
  }
}

struct TriggerCase {
  RecordKind kind;
  char birthDeath;
  char christening;
  char burial;
  // In ascending order, because the test collects acting slots from 1 upwards and compares the
  // lists as they are.
  std::vector<int> countySlots;
};

// The answers within a row mostly differ, so a place that followed another event's answer would
// put a wrong slot in the list. A blank answer names no county level, which is why the fourth row
// expects no slot.
TEST(CountyHookTest, EachLevelAnswerGovernsItsOwnPlaces) {
  const std::vector<TriggerCase> cases = {
      {kIndividual, '2', '3', ' ', {7, 12, 15}},
      {kIndividual, '3', '2', '3', {8, 11, 16, 20}},
      {kIndividual, ' ', ' ', '2', {19}},
      {kIndividual, ' ', ' ', ' ', {}},
      {kMarriage, '2', '3', '3', {2}},
      {kMarriage, '3', '2', '2', {3}},
  };
  for (const char option : {kAddCountyTerms, kRemoveCountyTerms}) {
    for (const TriggerCase& c : cases) {
      // Designated initializers must follow the order in which the members are declared, so burial
      // comes before christening here, unlike in TriggerCase.
      const EditSelection selection{.CountyOption = option,
                                    .CountyLevelBirthDeath = c.birthDeath,
                                    .CountyLevelBurial = c.burial,
                                    .CountyLevelChristening = c.christening};
      std::vector<int> acting;
      for (int slot = 1; slot <= SlotCount(c.kind); ++slot) {
        if (CountyHookActsAt(c.kind, slot, selection)) acting.push_back(slot);
      }
      EXPECT_EQ(acting, c.countySlots) << "option " << option << ", kind " << static_cast<char>(c.kind)
                                       << ", answers " << c.birthDeath << c.christening << c.burial;
    }
  }
}

TEST(CountyHookTest, NoCountyOptionActsNowhere) {
  for (const char option : {' ', kStateNamesToCodes, kPutUsaAtLevelFour}) {
    // Slot 7 with answer "2" does act in the table above, so here only the option can keep the
    // hook from acting.
    const EditSelection selection{.CountyOption = option, .CountyLevelBirthDeath = '2'};
    EXPECT_FALSE(CountyHookActsAt(kIndividual, 7, selection)) << "option " << option;
  }
}

// The class of the next slot's text decides the edit; only "S" and "P"
// bring one.
TEST(CountyHookTest, TheNextSlotsClassAndTheOptionDecideTheEdit) {
  struct Case {
    char option;
    StateClass nextClass;
    const char* text;
    const char* edited;
  };
  const std::vector<Case> cases = {
      {kAddCountyTerms, kStateWithCounties, "Adams", "Adams Co."},
      {kAddCountyTerms, kStateWithParishes, "Acadia", "Acadia Par."},
      {kAddCountyTerms, kNotAState, "Anchorage", "Anchorage"},
      {kAddCountyTerms, kMaybeUsa, "Adams", "Adams"},
      {kRemoveCountyTerms, kStateWithCounties, "Adams County", "Adams"},
      {kRemoveCountyTerms, kStateWithParishes, "Acadia Parish", "Acadia"},
      {kRemoveCountyTerms, kNotAState, "Adams County", "Adams County"},
      {' ', kStateWithCounties, "Adams", "Adams"},
  };
  for (const Case& c : cases) {
    NameText text = T(c.text);
    // ApplyCountyEdit takes no slot and does not ask CountyHookActsAt, so the level answers can be
    // left out of the selection.
    ApplyCountyEdit(EditSelection{.CountyOption = c.option}, c.nextClass, text);
    EXPECT_EQ(text, T(c.edited)) << "option " << c.option << ", class " << static_cast<char>(c.nextClass)
                                 << ", text " << c.text;
  }
}

}  // namespace
}  // namespace rollshear
