#include "places/state_class.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rollshear {
namespace {

using namespace std::string_view_literals;

constexpr NamePointer kSomeRecord = 7;

struct ClassCase {
  NameText text;
  StateClass plain;   // mode blank
  StateClass county;  // mode "C"
};

void ExpectClasses(const std::vector<ClassCase>& cases) {
  for (const ClassCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    EXPECT_EQ(ClassifyNameText(kPlainMode, kSomeRecord, c.text), c.plain) << "mode blank";
    EXPECT_EQ(ClassifyNameText(kCountyMode, kSomeRecord, c.text), c.county) << "mode C";
  }
}

TEST(ClassifyNameTextTest, StatesAndCodes) {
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

TEST(ClassifyNameTextTest, UsaIsSearchedCaseSensitivelyInTheTextAsRead) {
  ExpectClasses({
      {MakeNameText("USA"), 'Y', 'Y'},
      {MakeNameText("usa"), 'N', 'N'},
      {MakeNameText("Usa"), 'N', 'N'},
      {MakeNameText("Texas, USA"), 'Y', 'Y'},
      // Behind the first NUL: not in the copy, but in the text as read.
      {MakeNameText("England\0USA"sv), 'Y', 'Y'},
  });
}

TEST(ClassifyNameTextTest, SearchTextsJoinListsWithoutSeparators) {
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

TEST(ClassifyNameTextTest, CountyWorkRulesApplyOnlyInCountyMode) {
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

TEST(ClassifyNameTextTest, PartsOfGuamHaveNoCounties) {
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

TEST(ClassifyNameTextTest, ExclusionsMatchWholeWordsOrRunsOfWords) {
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

TEST(ClassifyNameTextTest, EmptyCopyIsFoundAmongStatesButIsPartOfGuam) {
  ExpectClasses({
      {MakeNameText(""), 'S', 'N'},
      {MakeNameText("   "), 'S', 'N'},
      // No NUL in the 17 positions: the copy is empty, and the result is not
      // "N", so "USA" is not looked for.
      {NameText("ABCDEFGHIJKLMNOPQ"), 'S', 'N'},
      {NameText("ABCDEFGHIJKLMNUSA"), 'S', 'N'},
  });
}

TEST(ClassifyNameTextTest, SixteenCharacterTextsAreCopiedWhole) {
  // Its first 15 characters would be found.
  ExpectClasses({{MakeNameText("South Dakota Tex"), 'N', 'N'}});
}

TEST(ClassifyNameTextTest, PointerZeroMeansNoText) {
  EXPECT_EQ(ClassifyNameText(kPlainMode, 0, NameText()), kMaybeUsa);
  EXPECT_EQ(ClassifyNameText(kCountyMode, 0, NameText()), kNotAState);
}

class ClassifyStateLevelTest : public ::testing::Test {
 protected:
  std::span<std::uint8_t> Record(RecordKind kind) {
    if (kind == kMarriage) return marriage;
    return individual;
  }

  void Point(RecordKind kind, int slot, NamePointer pointer) {
    SlotPointer at = GetSlotPointer(kind, Record(kind), slot);
    SetSlotPointer(Record(kind), pointer, at.lowPosition, at.highPosition);
  }

  std::array<std::uint8_t, kIndividualRecordSize> individual{};
  std::array<std::uint8_t, kMarriageRecordSize> marriage{};
  std::map<NamePointer, NameText> oldTexts;
  std::vector<NamePointer> reads;
  OldNameReader readOld = [this](NamePointer pointer) {
    reads.push_back(pointer);
    return oldTexts.at(pointer);
  };
};

TEST_F(ClassifyStateLevelTest, ReadsTheSlotsTextFromTheOldNameFile) {
  oldTexts = {{300, MakeNameText("Louisiana")}, {65535, MakeNameText("Alaska")}};
  Point(kIndividual, 9, 300);
  Point(kIndividual, 13, 65535);
  Point(kMarriage, 4, 300);

  EXPECT_EQ(ClassifyStateLevel(kIndividual, individual, kCountyMode, 9, readOld), kStateWithParishes);
  EXPECT_EQ(ClassifyStateLevel(kIndividual, individual, kPlainMode, 9, readOld), kStateWithCounties);
  EXPECT_EQ(ClassifyStateLevel(kIndividual, individual, kCountyMode, 13, readOld), kNotAState);
  EXPECT_EQ(ClassifyStateLevel(kMarriage, marriage, kCountyMode, 4, readOld), kStateWithParishes);
  EXPECT_EQ(reads, (std::vector<NamePointer>{300, 300, 65535, 300}));
}

TEST_F(ClassifyStateLevelTest, PointerZeroAndUnknownKindsReadNothing) {
  oldTexts = {{300, MakeNameText("Texas")}};
  Point(kIndividual, 8, 300);

  EXPECT_EQ(ClassifyStateLevel(kIndividual, individual, kPlainMode, 9, readOld), kMaybeUsa);
  EXPECT_EQ(ClassifyStateLevel(kIndividual, individual, kCountyMode, 9, readOld), kNotAState);
  EXPECT_EQ(ClassifyStateLevel('X', individual, kPlainMode, 8, readOld), kMaybeUsa);
  EXPECT_EQ(ClassifyStateLevel('X', individual, kCountyMode, 8, readOld), kNotAState);
  EXPECT_TRUE(reads.empty());
}

}  // namespace
}  // namespace rollshear
