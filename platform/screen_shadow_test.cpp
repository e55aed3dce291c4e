/*
 * Drives a screen shadow with the console's kinds of output and checks the rows it holds, where
 * its cursor stands, the bytes of a repaint and the rows it reports as changed. A table of drawing
 * steps covers wrapping, scrolling, clamping and multi-byte characters, each case on a fresh
 * shadow. Reading rows or repainting leaves the shadow as it is, while taking the changes resets
 * them, so the order of calls matters in the last test.
 */
#include "platform/screen_shadow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rollshear {
namespace {

struct RowExpectation {
  int row;
  std::string text;
};

TEST(ScreenShadowTest, FollowsTheOutputAsATerminalShowsIt) {
  const std::string full(80, 'w');
  struct Case {
    const char* name;
    std::function<void(ScreenShadow&)> draw;
    std::vector<RowExpectation> rows;
    int column;
    int row;
  };
  // Each case gives the drawing steps, the rows to check and the cursor's column and row
  // afterwards; rows not listed are not checked.
  const Case cases[] = {
      {"text at a position, line break to the next row's start",
       [](ScreenShadow& s) {
         s.MoveCursor(36, 5);
         s.Write("ROLL SHEAR");
         s.LineBreak();
       },
       {{5, std::string(35, ' ') + "ROLL SHEAR"}, {6, ""}},
       1,
       6},
      {"a clear blanks every row and homes the cursor",
       [](ScreenShadow& s) {
         s.MoveCursor(3, 20);
         s.Write("old");
         s.Clear();
         s.Write("new");
       },
       {{1, "new"}, {20, ""}},
       4,
       1},
      {"positions beyond the screen are clamped to it",
       [](ScreenShadow& s) {
         // Lands on column 80 of row 25, so the "x" leaves a wrap pending. The next move must
         // cancel it, or the "y" would scroll the screen instead of going to the top left.
         s.MoveCursor(90, 40);
         s.Write("x");
         s.MoveCursor(0, 0);
         s.Write("y");
       },
       {{25, std::string(79, ' ') + "x"}, {1, "y"}},
       2,
       1},
      {"text reaching the margin waits there, then wraps",
       [full](ScreenShadow& s) {
         // The 80th character leaves the cursor on column 80 with the wrap pending; only the "z"
         // moves it to row 2, and then on to column 2.
         s.Write(full);
         s.Write("z");
       },
       {{1, full}, {2, "z"}},
       2,
       2},
      {"a line break after a full row moves one row only",
       [full](ScreenShadow& s) {
         s.Write(full);
         // Drops the pending wrap and moves from row 1 to row 2. Were the wrap kept, "next" would
         // land on row 3.
         s.LineBreak();
         s.Write("next");
       },
       {{1, full}, {2, "next"}},
       5,
       2},
      {"a line break on the bottom row scrolls the screen up",
       [](ScreenShadow& s) {
         s.Write("top");
         s.MoveCursor(1, 2);
         s.Write("second");
         s.MoveCursor(1, 25);
         s.Write("bottom");
         s.LineBreak();
         s.Write("new bottom");
       },
       {{1, "second"}, {24, "bottom"}, {25, "new bottom"}},
       11,
       25},
      {"wrapping past the bottom row scrolls too",
       [full](ScreenShadow& s) {
         // The "!" finds the wrap pending on row 25, so the screen scrolls first and the full row
         // ends up on row 24.
         s.MoveCursor(1, 25);
         s.Write(full + "!");
       },
       {{24, full}, {25, "!"}},
       2,
       25},
      {"newline and carriage return inside a text",
       [](ScreenShadow& s) {
         s.MoveCursor(5, 3);
         // The newline also returns to column 1, so "cd" starts row 4 at the margin; after the
         // carriage return the "X" replaces the "c" and the "d" stays.
         s.Write("ab\ncd\rX");
       },
       {{3, "    ab"}, {4, "Xd"}},
       2,
       4},
      {"control bytes draw nothing",
       [](ScreenShadow& s) { s.Write("a\x07\x1b" "b\x7f"); },
       {{1, "ab"}},
       3,
       1},
      {"a character of several bytes takes one cell",
       [](ScreenShadow& s) {
         s.Write("Z\xc3\xbcrich");
         s.MoveCursor(80, 2);
         // The lead byte fills column 80 and the cursor stays there, so the second byte belongs in
         // the cursor's own cell, not in the one to its left as in the middle of a row.
         s.Write("\xc3\xa9");
       },
       {{1, "Z\xc3\xbcrich"}, {2, std::string(79, ' ') + "\xc3\xa9"}},
       80,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenShadow shadow;
    c.draw(shadow);
    for (const RowExpectation& expected : c.rows) {
      EXPECT_EQ(shadow.RowText(expected.row), expected.text) << "row " << expected.row;
    }
    EXPECT_EQ(shadow.cursorColumn(), c.column);
    EXPECT_EQ(shadow.cursorRow(), c.row);
  }
}

TEST(ScreenShadowTest, ARepaintDrawsWhatFitsAndPutsTheCursorBack) {
  ScreenShadow shadow;
  shadow.MoveCursor(27, 5);
  shadow.Write("*****  WARNING  *****");
  shadow.MoveCursor(14, 24);
  shadow.Write("Press");
  shadow.MoveCursor(65, 14);
  EXPECT_EQ(shadow.Repaint({80, 25}), "\x1b[2J\x1b[5;1H                          *****  WARNING  *****"
                                      "\x1b[24;1H             Press\x1b[14;65H")
      << "blank rows and the blanks at a row's end are left out";
  // The text starts in column 27, so 40 columns leave room for 14 of its characters. Row 24 lies
  // below the 20 rows, and cursor column 65 becomes 40.
  EXPECT_EQ(shadow.Repaint({40, 20}), "\x1b[2J\x1b[5;1H                          *****  WARNING\x1b[14;40H")
      << "a smaller window: rows cut at its width, rows below it left out, the cursor within it";
}

TEST(ScreenShadowTest, TellsWhichRowsChangedSinceItWasLastAsked) {
  ScreenShadow shadow;
  EXPECT_TRUE(shadow.TakeChanges().cleared) << "a new shadow stands for a cleared screen";
  // The call before this one handed over the changes and emptied them, so nothing is left to
  // report.
  const ScreenShadow::Changes none = shadow.TakeChanges();
  EXPECT_FALSE(none.cleared);
  EXPECT_TRUE(none.rows.none());

  shadow.MoveCursor(47, 5);
  shadow.Write("123");
  // Moves the cursor to row 6 without drawing there, so row 6 must not count as changed.
  shadow.LineBreak();
  shadow.MoveCursor(80, 9);
  shadow.Write("\xc3\xa9");
  const ScreenShadow::Changes written = shadow.TakeChanges();
  EXPECT_FALSE(written.cleared);
  // Row n is bit n - 1 and to_string puts the highest bit first: rows 5 and 9 are bits 4 and 8,
  // after 16 zeros for bits 24 down to 9.
  EXPECT_EQ(written.rows.to_string(), std::string(16, '0') + "100010000") << "rows 5 and 9, row 1 last";

  shadow.MoveCursor(1, 3);
  shadow.Write("\xc3");
  // Discards the change made by the lead byte, so that the next check sees the continuation byte's
  // alone.
  shadow.TakeChanges();
  shadow.Write("\xa9");
  EXPECT_TRUE(shadow.TakeChanges().rows.test(2)) << "the rest of a character changes its row too";

  shadow.MoveCursor(1, 25);
  shadow.LineBreak();
  EXPECT_TRUE(shadow.TakeChanges().rows.all()) << "a scroll moves every row";
  shadow.Clear();
  const ScreenShadow::Changes cleared = shadow.TakeChanges();
  EXPECT_TRUE(cleared.cleared);
  EXPECT_TRUE(cleared.rows.all());
}

}  // namespace
}  // namespace rollshear
