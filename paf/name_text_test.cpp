/*
 * Checks the text helpers at their edges: letter case, empty input, embedded NUL characters and
 * positions outside the text.
 */
#include "paf/name_text.h"

#include <gtest/gtest.h>

namespace rollshear {
namespace {

// In "LA COSTA CO" the space at 3 already starts a match; in "La Costa CO" the lower-case o rules
// that out, leaving 9.
TEST(NameTextTest, FindTextIsCaseSensitiveFirstOccurrence) {
  struct Case {
    std::string_view needle;
    std::string_view haystack;
    std::size_t position;
  } cases[] = {
      {" CO", "LA COSTA CO", 3},
      {" CO", "La Costa CO", 9},
      {"usa", "USA", 0},
      {"", "X", 1},
      {"", "", 0},
      {"A", "", 0},
      {std::string_view("\0", 1), std::string_view("AB\0", 3), 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.needle, c.haystack), c.position) << "'" << c.needle << "' in '" << c.haystack << "'";
  }
}

TEST(NameTextTest, UpperCasingChangesOnlyAsciiLetters) {
  // The explicit length of 10 keeps the NUL and the braces after it in the string.
  const std::string mixed("az AZ\x82\x94\0{}", 10);
  EXPECT_EQ(UpperCased(mixed), std::string("AZ AZ\x82\x94\0{}", 10));
}

TEST(NameTextTest, PositionsPastTheEndReadNulAndAreNeverWritten) {
  NameText text = MakeNameText("Adams");
  EXPECT_EQ(text.size(), kNameTextSize);
  EXPECT_EQ(CharAt(text, 1), 'A');
  // "Adams" fills positions 1 to 5, so 6 reads padding, while 18 lies past the text.
  EXPECT_EQ(CharAt(text, 6), '\0');
  EXPECT_EQ(CharAt(text, 18), '\0');
  SetCharAt(text, 18, 'X');
  SetCharAt(text, 0, 'X');
  EXPECT_EQ(text, MakeNameText("Adams"));
  EXPECT_EQ(BeforeFirstNul(text), "Adams");
}

}  // namespace
}  // namespace rollshear
