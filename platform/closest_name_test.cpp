/*
 * Checks the suggestion and then the full error line built from it. One table runs typed words
 * through both matching rules, over command names and over dashed options, including words that
 * must find nothing. The names are static arrays, so the views held in the cases and returned by
 * ClosestName stay valid.
 */
#include "platform/closest_name.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace rollshear {
namespace {

constexpr std::array<std::string_view, 9> kCommands = {"check",   "levels", "preview", "restore", "complete",
                                                       "dump",    "sample", "backups", "rebuild"};
// The dashes are ignored in comparing but kept in the answer, so "help" gives "--help".
constexpr std::array<std::string_view, 4> kOptions = {"--list", "--run", "--force", "--help"};

TEST(ClosestName, ASlipFindsTheNameAndAnythingElseNone) {
  struct Case {
    std::string_view typed;
    std::span<const std::string_view> names;
    std::optional<std::string_view> meant;
  };
  // "comp" is four slips from "complete", over its limit of 8 / 3 = 2, so it is found only as a
  // start. "--" is empty once its dashes are gone and finds nothing.
  const Case cases[] = {
      {"restor", kCommands, "restore"},       // a letter left out
      {"chekc", kCommands, "check"},          // two swapped
      {"rebiuld", kCommands, "rebuild"},
      {"Check", kCommands, "check"},          // letter case aside
      {"dmup", kCommands, "dump"},
      {"comp", kCommands, "complete"},        // the start of one name only
      {"re", kCommands, std::nullopt},        // the start of three
      {"frobnicate", kCommands, std::nullopt},
      {"", kCommands, std::nullopt},
      {"--forse", kOptions, "--force"},
      {"-force", kOptions, "--force"},        // dashes aside
      {"--HELP", kOptions, "--help"},
      {"--help=yes", kOptions, "--help"},     // a value aside
      {"--forse=1", kOptions, "--force"},
      {"help", kOptions, "--help"},
      {"--lst", kOptions, "--list"},
      {"--r", kOptions, "--run"},
      {"--", kOptions, std::nullopt},
      {"--json", kOptions, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ClosestName(c.typed, c.names), c.meant);
  }
}

TEST(ClosestName, TheLineNamesTheWordTheNameMeantAndWhereTheNamesAre) {
  // The two lines cover both endings: a suggestion closes with a question mark, no suggestion with
  // a full stop, and the help command follows either way.
  EXPECT_EQ(UnknownNameLine("rollshear-tool", "command", "restor", kCommands, "rollshear-tool --help"),
            "rollshear-tool: unknown command \"restor\": did you mean 'restore'? Try 'rollshear-tool --help'.");
  EXPECT_EQ(UnknownNameLine("rollshear-tool", "command", "frobnicate", kCommands, "rollshear-tool --help"),
            "rollshear-tool: unknown command \"frobnicate\". Try 'rollshear-tool --help'.");
}

}  // namespace
}  // namespace rollshear
