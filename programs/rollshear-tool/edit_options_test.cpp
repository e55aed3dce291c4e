/*
 * Runs options through the real parser and EditSelectionFromOptions, and compares the result with
 * fields set by hand or with the words that OptionsOfSelection writes back. The refusals at the
 * end cover both stages.
 */
#include "programs/rollshear-tool/edit_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rollshear {
namespace {

// Either step may throw UsageError: the parser for a repeated option, the conversion for a wrong
// word or level.
EditSelection Selection(const std::vector<std::string_view>& arguments) {
  return EditSelectionFromOptions(ParsedArguments(arguments, kEditOptionSpecs));
}

TEST(EditOptions, FillTheFieldsTheMenuFills) {
  const EditSelection selection = Selection(
      {"--county", "add", "--county-levels", "2,3,3", "--state", "names", "--state-levels", "4,3,4", "--usa", "remove"});
  EditSelection expected;
  expected.CountyOption = '1';
  expected.CountyLevelBirthDeath = '2';
  expected.CountyLevelChristening = '3';
  expected.CountyLevelBurial = '3';
  expected.StateOption = '4';
  expected.StateLevelBirthDeath = '4';
  expected.StateLevelChristening = '3';
  expected.StateLevelBurial = '4';
  expected.UsaOption = '6';
  EXPECT_EQ(selection, expected);
  EXPECT_EQ(OptionsOfSelection(selection),
            "--county add --county-levels 2,3,3 --state names --state-levels 4,3,4 --usa remove");
  // No options leave the selection as it is by default, and that writes back as no options.
  EXPECT_EQ(Selection({}), EditSelection());
  EXPECT_EQ(OptionsOfSelection({}), "");
}

// Goes through all eight combinations of the three pairs. The texts are compared exactly, so the
// arguments must stand in the order of the table, with a space and not "=" before each value.
TEST(EditOptions, EveryOptionReadsBackFromItsOwnWords) {
  for (const char* county : {"add", "remove"}) {
    for (const char* state : {"codes", "names"}) {
      for (const char* usa : {"add", "remove"}) {
        const std::vector<std::string_view> arguments = {"--county", county, "--county-levels", "3,2,3", "--state",
                                                         state,      "--state-levels", "3,4,4", "--usa", usa};
        const EditSelection selection = Selection(arguments);
        std::string joined;
        for (std::string_view word : arguments) {
          if (!joined.empty()) joined += ' ';
          joined += word;
        }
        EXPECT_EQ(OptionsOfSelection(selection), joined);
      }
    }
  }
}

TEST(EditOptions, WhatTheMenuWouldNotAcceptIsRefused) {
  // The answer lists fail in two ways: "2,2", "2,2,2,2" and "222" have the wrong length, while
  // "2,4,2" has the right shape and fails at its second answer. The repeated --county is refused
  // by the parser, before any levels are read. "--usa 5" shows that the menu's own key is not
  // accepted in place of the word.
  const std::vector<std::vector<std::string_view>> cases = {
      {"--county", "add"},                                         // levels missing
      {"--county-levels", "2,2,2"},                                // levels without their option
      {"--state", "codes", "--state-levels", "2,3,3"},             // 2 is no state level
      {"--county", "add", "--county-levels", "2,4,2"},             // 4 is no county level
      {"--county", "add", "--county-levels", "2,2"},               // three answers
      {"--county", "add", "--county-levels", "2,2,2,2"},
      {"--county", "add", "--county-levels", "222"},
      {"--county", "both", "--county-levels", "2,2,2"},            // one choice per pair
      {"--county", "add", "--county", "remove", "--county-levels", "2,2,2"},
      {"--usa", "5"},
      {"--state", "Codes", "--state-levels", "3,3,3"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_THROW(Selection(arguments), UsageError);
  }
}

}  // namespace
}  // namespace rollshear
