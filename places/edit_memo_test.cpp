/*
 * Holds the memo to the direct functions: a remembered result must equal a fresh one, and an old
 * record must be read at most once per mode. One test feeds random texts until keys recur; the
 * other counts the calls of the reader.
 */
#include "places/edit_memo.h"

#include <array>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "places/county_terms.h"
#include "places/state_codes.h"

namespace rollshear {
namespace {

NameText RandomPlace(std::mt19937& random) {
  static const std::array<const char*, 12> kPieces = {"Adams", " Co", " County", " Par", ".", ",", "TX",
                                                      "Texas", "La", " Parish", "dc", "USA"};
  NameText text;
  const int pieces = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < pieces; ++i) text += kPieces[random() % kPieces.size()];
  return MakeNameText(text);
}

// About a third of the texts have one piece. For those, 12 pieces, 4 edits and 2 classes give just
// 96 keys, so many calls meet a key seen before. The fixed seed makes a failure repeatable.
TEST(PlaceEditMemoTest, GivesWhatTheEditsGiveEveryTime) {
  std::mt19937 random(7);
  PlaceEditMemo memo;
  for (int i = 0; i < 5000; ++i) {
    const NameText input = RandomPlace(random);
    const PlaceEdit edit = static_cast<PlaceEdit>(random() % 4);
    const StateClass stateClass = random() % 2 ? kStateWithCounties : kStateWithParishes;
    NameText expected = input;
    switch (edit) {
      case PlaceEdit::kAddCountyTerm: AddCountyTerm(expected, stateClass); break;
      case PlaceEdit::kRemoveCountyTerm: RemoveCountyTerm(expected, stateClass); break;
      case PlaceEdit::kStateNameToCode: StateNameToCode(expected); break;
      case PlaceEdit::kCodeToStateName: CodeToStateName(expected); break;
    }
    NameText got = input;
    memo.Apply(edit, stateClass, got);
    ASSERT_EQ(got, expected) << "text " << i;
  }
}

TEST(PlaceEditMemoTest, ClassifiesEachOldRecordOncePerMode) {
  std::map<NamePointer, NameText> old = {{1, MakeNameText("Louisiana")}, {2, MakeNameText("Ontario")}};
  int reads = 0;
  // A pointer missing from the map makes at() throw, so reading for pointer 0 would fail the test
  // outright.
  const OldNameReader readOld = [&](NamePointer pointer) {
    ++reads;
    return old.at(pointer);
  };
  std::array<std::uint8_t, kIndividualRecordSize> record{};
  record[19] = 1;  // slot 8 -> Louisiana
  record[21] = 2;  // slot 9 -> Ontario
  PlaceEditMemo memo;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(memo.Classify(kIndividual, record, kCountyMode, 8, readOld), kStateWithParishes);
    EXPECT_EQ(memo.Classify(kIndividual, record, kPlainMode, 8, readOld), kStateWithCounties);
    EXPECT_EQ(memo.Classify(kIndividual, record, kPlainMode, 9, readOld), kNotAState);
    EXPECT_EQ(memo.Classify(kIndividual, record, kPlainMode, 10, readOld), kMaybeUsa) << "pointer 0";
  }
  // Louisiana is read once in each mode and Ontario once in plain mode; pointer 0 and the later
  // rounds add no reads.
  EXPECT_EQ(reads, 3);
}

}  // namespace
}  // namespace rollshear
