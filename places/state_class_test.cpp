#include "places/state_class.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace rollshear {
namespace {

using namespace std::string_view_literals;

// The classes by their letters, as the cases are written.
struct ClassCase {
  NameText text;
  char plain;   // mode blank
  char county;  // mode "C"
};

void ExpectClasses(const std::vector<ClassCase>& cases) {
  for (const ClassCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    EXPECT_EQ(static_cast<char>(ClassifyStateLevel(kPlainMode, &c.text)), c.plain) << "mode blank";
    EXPECT_EQ(static_cast<char>(ClassifyStateLevel(kCountyMode, &c.text)), c.county) << "mode C";
  }
}

TEST(ClassifyStateLevelTest, StatesAndCodes) {
  ExpectClasses({
      {MakeNameText("Texas"), 'S', 'S'},
      {MakeNameText("TX"), 'S', 'S'},
      {MakeNameText("Tex"), 'S', 'S'},
      {MakeNameText("N.Y."), 'S', 'S'},
      {MakeNameText("New York"), 'S', 'S'},
      {MakeNameText("new jersey"), 'S', 'S'},
      // The exclusion spells it "HAMSHIRE".
      {MakeNameText("Hampshire"), 'S', 'S'},
      {MakeNameText("Texas   "), 'S', 'S'},
      {MakeNameText("D.C."), 'S', 'S'},
      {MakeNameText("P.R."), 'S', 'S'},
      {MakeNameText("C.Z."), 'S', 'S'},
      {MakeNameText("England"), 'N', 'N'},
      {MakeNameText("UNITED STATES"), 'N', 'N'},
  });
}

TEST(ClassifyStateLevelTest, UsaIsSearchedCaseSensitivelyInTheTextAsRead) {
  ExpectClasses({
      {MakeNameText("USA"), 'Y', 'Y'},
      {MakeNameText("usa"), 'N', 'N'},
      {MakeNameText("Usa"), 'N', 'N'},
      {MakeNameText("Texas, USA"), 'Y', 'Y'},
      // Behind the first NUL: not in the copy, but in the text as read.
      {MakeNameText("England\0USA"sv), 'Y', 'Y'},
  });
}

TEST(ClassifyStateLevelTest, SearchTextsJoinListsWithoutSeparators) {
  ExpectClasses({
      {MakeNameText("DC.ME."), 'S', 'S'},         // lists 1 and 2
      {MakeNameText("PA.RI."), 'S', 'S'},         // lists 2 and 3
      {MakeNameText("GeorgiaHawaii"), 'S', 'S'},  // lists 4 and 5
      {MakeNameText("ME.S.D."), 'S', 'S'},        // lists 10 and 11
      {MakeNameText("S.C. PR."), 'S', 'S'},       // lists 11 and 12
      // Seams between search texts are never crossed.
      {MakeNameText("Arizona Arkansas"), 'N', 'N'},
      {MakeNameText("MissouriMontana"), 'N', 'N'},
      {MakeNameText("Virginia Washing"), 'N', 'N'},
  });
}

TEST(ClassifyStateLevelTest, CountyWorkRulesApplyOnlyInCountyMode) {
  ExpectClasses({
      {MakeNameText("Louisiana"), 'S', 'P'},
      {MakeNameText("La"), 'S', 'P'},
      {MakeNameText("la"), 'S', 'P'},
      {MakeNameText("La."), 'S', 'S'},
      // A blank at position 3 is not the end of the text.
      {MakeNameText("La "), 'S', 'S'},
      // Rule 1 also holds for a text not found among the states.
      {MakeNameText("Louisiana Terr"), 'N', 'P'},
      {MakeNameText("Alaska"), 'S', 'N'},
      {MakeNameText("AK"), 'S', 'N'},
      {MakeNameText("Guam"), 'S', 'N'},
      {MakeNameText("GU"), 'S', 'N'},
      {MakeNameText("DC"), 'S', 'N'},
      {MakeNameText("District of Colu"), 'S', 'N'},
      {MakeNameText("Puerto Rico"), 'S', 'N'},
      {MakeNameText("PR"), 'S', 'N'},
      {MakeNameText("Virgin Islands"), 'S', 'N'},
      {MakeNameText("VI"), 'S', 'N'},
      {MakeNameText("Guam Island"), 'N', 'N'},
  });
}

TEST(ClassifyStateLevelTest, PartsOfGuamHaveNoCounties) {
  ExpectClasses({
      {MakeNameText("G"), 'S', 'N'},
      {MakeNameText("Gua"), 'S', 'N'},
      {MakeNameText("UA"), 'S', 'N'},
      {MakeNameText("AM"), 'S', 'N'},
      {MakeNameText("M"), 'S', 'N'},
      {MakeNameText("A"), 'S', 'N'},
      {MakeNameText("GUAMX"), 'N', 'N'},
  });
}

TEST(ClassifyStateLevelTest, ExclusionsMatchWholeWordsOrRunsOfWords) {
  ExpectClasses({
      {MakeNameText("York"), 'N', 'N'},
      {MakeNameText("Jersey"), 'N', 'N'},
      {MakeNameText("Mexico"), 'N', 'N'},
      {MakeNameText("Ontario"), 'N', 'N'},
      {MakeNameText("NS"), 'N', 'N'},
      {MakeNameText("PE"), 'N', 'N'},
      {MakeNameText("ON"), 'N', 'N'},
      {MakeNameText("AB"), 'N', 'N'},
      {MakeNameText("SK"), 'N', 'N'},
      {MakeNameText("NT"), 'N', 'N'},
      {MakeNameText("IS"), 'N', 'N'},
      {MakeNameText("Nova Scotia"), 'N', 'N'},
      {MakeNameText("Prince Edward Is"), 'N', 'N'},
      {MakeNameText("Alberta"), 'N', 'N'},
      {MakeNameText("Ontario  "), 'N', 'N'},
  });
}

TEST(ClassifyStateLevelTest, EmptyCopyIsFoundAmongStatesButIsPartOfGuam) {
  ExpectClasses({
      {MakeNameText(""), 'S', 'N'},
      {MakeNameText("   "), 'S', 'N'},
      // No NUL in the 17 positions: the copy is empty, and the result is not
      // "N", so "USA" is not looked for.
      {NameText("ABCDEFGHIJKLMNOPQ"), 'S', 'N'},
      {NameText("ABCDEFGHIJKLMNUSA"), 'S', 'N'},
  });
}

TEST(ClassifyStateLevelTest, SixteenCharacterTextsAreCopiedWhole) {
  // Its first 15 characters would be found.
  ExpectClasses({{MakeNameText("South Dakota Tex"), 'N', 'N'}});
}

TEST(ClassifyStateLevelTest, PointerZeroMeansNoText) {
  EXPECT_EQ(ClassifyStateLevel(kPlainMode, nullptr), kMaybeUsa);
  EXPECT_EQ(ClassifyStateLevel(kCountyMode, nullptr), kNotAState);
}

}  // namespace
}  // namespace rollshear
