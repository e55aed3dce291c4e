/*
 * Checks wrapping, shortening and column counting on exact strings, with accented letters of two
 * bytes to tell characters from bytes. Wrapping runs through a table of text, width and expected
 * lines; the other two are checked call by call.
 */
#include "platform/text_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rollshear {
namespace {

using Lines = std::vector<std::string>;

TEST(TextWrap, LinesBreakAtBlanksWithinTheWidth) {
  const std::string note = "This window is 70 columns by 20 rows; ROLL SHEAR's screens take 80 columns by 25 rows.";
  struct Case {
    std::string text;
    std::size_t columns;
    Lines lines;
  };
  // The blank where a line breaks is dropped, but of two in a row the first can stay: "a  b" in 3
  // columns gives "a " and then "b", as the empty word between them still fits.
  const std::vector<Case> cases = {
      {note, 69, {"This window is 70 columns by 20 rows; ROLL SHEAR's screens take 80", "columns by 25 rows."}},
      {note, 100, {note}},
      {"one two three", 7, {"one two", "three"}},      // exactly the width
      {"one two three", 6, {"one", "two", "three"}},
      {"a  b", 4, {"a  b"}},                           // blanks kept between words
      {"a  b", 3, {"a ", "b"}},
      {"", 10, {""}},
      {"abcdefgh xy", 3, {"abc", "def", "gh", "xy"}},  // a word longer than a line
      {"x abcdef", 3, {"x", "abc", "def"}},
      {"Ren\xC3\xA9" "e caf\xC3\xA9", 5, {"Ren\xC3\xA9" "e", "caf\xC3\xA9"}},  // characters, not bytes
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"ab", 0, {"a", "b"}},                           // at least one column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
    EXPECT_EQ(WrappedLines(c.text, c.columns), c.lines);
  }
}

TEST(TextWrap, ATextTooLongLosesItsMiddle) {
  EXPECT_EQ(FittedInTheMiddle("/home/ann/paf/", 14), "/home/ann/paf/");
  EXPECT_EQ(FittedInTheMiddle("/home/ann/paf/", 13), "/home.../paf/");
  EXPECT_EQ(FittedInTheMiddle("/home/ann/paf/", 12), "/home...paf/") << "the start keeps the odd column";
  EXPECT_EQ(FittedInTheMiddle("abcdefgh", 1), "a...h") << "at least five columns";
  // Six characters in ten bytes: one is kept at each end, with both its bytes.
  EXPECT_EQ(FittedInTheMiddle("\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9", 5), "\xC3\xA9...\xC3\xA9") << "whole characters";
  const std::string path = "/" + std::string(254, 'a');
  // 255 columns shrink to 56 + 3 + 56.
  const std::string fitted = FittedInTheMiddle(path, 115);
  EXPECT_EQ(TextColumns(fitted), 115u);
  EXPECT_TRUE(fitted.starts_with("/aaa")) << fitted;
}

TEST(TextWrap, ColumnsAreCharacters) {
  EXPECT_EQ(TextColumns(""), 0u);
  // Six bytes, five characters. The literal is split because the hex escape would take the e as a
  // further digit.
  EXPECT_EQ(TextColumns("Ren\xC3\xA9" "e"), 5u);
}

}  // namespace
}  // namespace rollshear
