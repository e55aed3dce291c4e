/*
 * Plays strings of keys into the menu through a ScriptedConsole and checks the resulting
 * selection, the quit key and the text and cursor positions written. RunMenu makes one whole run
 * from a default selection and hands back all three. LastScreen narrows the output to the final
 * drawing, which works because each menu pass clears the screen first. The level questions are
 * also tested on their own, without the menu around them.
 */
#include "app/option_menu.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "tests/support/scripted_console.h"

namespace rollshear {
namespace {

using testing::ScriptedConsole;

struct MenuRun {
  EditSelection selection;
  char choiceKey = ' ';
  std::string output;
};

MenuRun RunMenu(const std::string& keys) {
  MenuRun run;
  ScriptedConsole console(keys);
  ShowOptionMenu(console, run.selection, run.choiceKey);
  // Fails when the menu returns with scripted keys left over, so a key string has to end with the
  // key that closes the menu.
  EXPECT_TRUE(console.inputUsed()) << "keys " << keys;
  run.output = console.output();
  return run;
}

// The screen after the last menu pass: what follows the last clear.
std::string LastScreen(const std::string& output) { return output.substr(output.rfind("\x1b[2J")); }

// Fills the members in their declaration order, so |fields| needs nine characters, with a space
// for each field not set.
EditSelection Selection(const char* fields) {
  return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8]};
}

TEST(OptionMenuTest, KeysFillTheSelection) {
  // Fields: county, state, usa options; county birth&death, burial,
  // christening; state birth&death, burial, christening.
  struct Case {
    // Menu keys and level answers run together. In "1" "1423" "2" "q" the first 1 picks the
    // option, the next 1 and the 4 are refused as county levels, then 2, 3 and 2 answer birth and
    // death, christening and burial, and q quits. Burial is stored before christening, hence 223.
    std::string keys;
    const char* fields;
    char choiceKey;
  } cases[] = {
      {"7", "         ", ' '},
      {"12327", "1  223   ", ' '},
      {"1232" "1" "7", "   223   ", ' '},
      {"1232" "2323" "7", "2  332   ", ' '},
      {"3344" "5" "7", " 35   344", ' '},
      {"5" "6" "7", "  6      ", ' '},
      {"5" "5" "7", "         ", ' '},
      {"1" "1423" "2" "q", "1  223   ", 'q'},
      {"089xQ", "         ", 'Q'},
      {"4" "2534" "3" "7", " 4    334", ' '},
  };
  for (const Case& c : cases) {
    MenuRun run = RunMenu(c.keys);
    EXPECT_EQ(run.selection, Selection(c.fields)) << "keys " << c.keys;
    EXPECT_EQ(run.choiceKey, c.choiceKey) << "keys " << c.keys;
  }
}

TEST(OptionMenuTest, MarkersFollowTheChoices) {
  struct Case {
    std::string keys;  // ends before the last pass's key
    std::vector<int> markedRows;
  } cases[] = {
      {"", {}},
      {"1232", {5}},
      {"1232" "2333", {7}},
      {"1232" "1", {}},
      {"3344" "5", {9, 13}},
      {"5" "6", {15}},
      {"4333", {11}},
  };
  for (const Case& c : cases) {
    // The added 7 is read only after the menu has been drawn once more, so the last screen shows
    // the markers that c.keys left.
    MenuRun run = RunMenu(c.keys + "7");
    const std::string screen = LastScreen(run.output);
    // Rows with no marker expected are checked too, which catches one that stays after its option
    // was cleared or replaced.
    for (int row : {5, 7, 9, 11, 13, 15}) {
      const bool marked = screen.find("\x1b[" + std::to_string(row) + ";5H*\n") != std::string::npos;
      const bool expected = std::find(c.markedRows.begin(), c.markedRows.end(), row) != c.markedRows.end();
      EXPECT_EQ(marked, expected) << "keys " << c.keys << " row " << row;
    }
  }
}

TEST(OptionMenuTest, SecondPromptFromTheSecondPassOn) {
  const std::string first = "\x1b[21;7HEnter the number of your choice.  ";
  const std::string next = "\x1b[21;7HEnter number of your next choice.  ";
  MenuRun once = RunMenu("7");
  EXPECT_NE(once.output.find(first), std::string::npos);
  EXPECT_EQ(once.output.find(next), std::string::npos);
  MenuRun twice = RunMenu("557");
  // The first and the last match being at the same place means that the prompt was written once in
  // the three passes.
  EXPECT_EQ(twice.output.find(first), twice.output.rfind(first));
  EXPECT_NE(LastScreen(twice.output).find(next), std::string::npos);
}

TEST(OptionMenuTest, MenuLinesAtTheirPositions) {
  const std::string screen = LastScreen(RunMenu("7").output);
  for (const char* line : {
           "\x1b[2;4HYou may make several Name changes while running this program.\n",
           "\x1b[3;7HThe following options are available:\n",
           "\x1b[5;7H1> Add the term 'Co.' to the County names.\n",
           "\x1b[7;7H2> Delete the term 'Co.' from County names.\n",
           "\x1b[9;7H3> Replace full State names with Two Letter Postal Codes.\n",
           "\x1b[11;7H4> Replace Two Letter Postal Codes with full State names.\n",
           "\x1b[13;7H5> Put 'USA' in level four for United States locations.\n",
           "\x1b[15;7H6> Remove 'USA' from level four for United States locations.\n",
           "\x1b[17;7H7> No More Selections-- Begin Processing.\n",
           "\x1b[19;7HQ> Exit program without processing any names. \n",
       }) {
    EXPECT_NE(screen.find(line), std::string::npos) << line;
  }
}

TEST(LevelQuestionsTest, QuestionsAndAcceptedKeys) {
  // The 1, 4 and 5 are outside 2 to 3 and get dropped; the whole output compared below shows that
  // a refused key neither prints anything nor repeats the question.
  ScriptedConsole console("14" "2" "5" "3" "2");
  char birthDeath = ' ', burial = ' ', christening = ' ';
  AskLevelQuestions(console, LevelQuestion::kCounties, birthDeath, burial, christening);
  EXPECT_EQ(birthDeath, '2');
  EXPECT_EQ(christening, '3');
  EXPECT_EQ(burial, '2');
  EXPECT_EQ(console.output(),
            "\x1b[2J\x1b[H"
            "\x1b[4;7HWhat level are your birth & death Counties entered in 2 or 3 ? "
            "\x1b[6;7HWhat level are your christening Counties entered in 2 or 3 ? \n"
            "\x1b[8;7HWhat level are your burial Counties entered in 2 or 3 ? ");

  // For states the 2 and the 5 are refused, and 4, 3, 4 are the answers.
  ScriptedConsole states("25" "4" "3" "4");
  AskLevelQuestions(states, LevelQuestion::kStates, birthDeath, burial, christening);
  EXPECT_EQ(birthDeath, '4');
  EXPECT_EQ(christening, '3');
  EXPECT_EQ(burial, '4');
  EXPECT_NE(states.output().find("What level are your burial States entered in 3 or 4 ? "), std::string::npos);
}

TEST(LevelQuestionsTest, EndOfInputIsARunTimeError) {
  // The keys run out at the christening question, so the error has to pass out through the level
  // questions and the menu loop.
  ScriptedConsole console("1" "2");
  EditSelection selection;
  char choiceKey = ' ';
  EXPECT_THROW(ShowOptionMenu(console, selection, choiceKey), RunError);
}

}  // namespace
}  // namespace rollshear
