/*
 * Checks Utf8Length and WholeCharactersLength against tables of bytes, among them stray, unused
 * and cut-off ones.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace rollshear {
namespace {

TEST(Utf8Test, TheLengthOfACharacterIsToldByItsFirstByte) {
  struct Case {
    std::uint8_t lead;
    std::size_t length;
  } cases[] = {{'a', 1}, {0x7F, 1}, {0xC3, 2}, {0xCE, 2}, {0xE5, 3}, {0xF0, 4}, {0xF4, 4},
               {0x80, 0}, {0xBF, 0}, {0xC0, 0}, {0xC1, 0}, {0xF5, 0}, {0xFF, 0}};
  // As an int the byte prints as a number, not as a character.
  for (const Case& c : cases) EXPECT_EQ(Utf8Length(c.lead), c.length) << int{c.lead};
}

// In "a\xf0\x9f\x8c" the lead is third from the end and needs 4 bytes, so only 1 byte is whole;
// five continuation bytes show no lead and count in full.
TEST(Utf8Test, ACharacterCutShortAtTheEndIsLeftOutWhole) {
  struct Case {
    std::string bytes;
    std::size_t whole;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"M\xc3\xbc", 3},
      {"M\xc3", 1},
      {"\xe5\xae\xb6", 3},
      {"a\xe5\xae", 1},
      {"a\xf0\x9f\x8c\xb3", 5},
      {"a\xf0\x9f\x8c", 1},
      {"a\xf0", 1},
      {"a\x80", 2},
      {"\x80\x80\x80\x80\x80", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholeCharactersLength(c.bytes), c.whole) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace rollshear
