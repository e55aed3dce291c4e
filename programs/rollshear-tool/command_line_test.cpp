/*
 * Pins down how words are sorted into options, values and positional words, and which inputs are
 * refused. The parsing tests share one small table, with an option that takes a value and a flag
 * that does not, and build their objects through Parse. The help test calls AsksForHelp directly,
 * since that search needs no table.
 */
#include "programs/rollshear-tool/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace rollshear {
namespace {

constexpr std::array<OptionSpec, 2> kOptions = {{{"run", true}, {"force", false}}};

ParsedArguments Parse(const std::vector<std::string_view>& arguments) { return ParsedArguments(arguments, kOptions); }

TEST(CommandLine, ValuesFlagsAndWordsInAnyOrder) {
  const ParsedArguments parsed = Parse({"--force", "dir", "--run", "2"});
  EXPECT_EQ(parsed.positional(), std::vector<std::string>{"dir"});
  EXPECT_TRUE(parsed.Has("force"));
  EXPECT_EQ(parsed.Number("run", 1, 3), 2);
  EXPECT_EQ(Parse({"--run=3", "dir"}).Value("run"), "3");
  EXPECT_FALSE(Parse({"dir"}).Has("run"));
  EXPECT_EQ(Parse({"dir"}).Number("run", 1, 3), std::nullopt);
}

TEST(CommandLine, TwoDashesEndTheOptions) {
  const ParsedArguments parsed = Parse({"--force", "--", "--run", "-x", "--", "-"});
  EXPECT_EQ(parsed.positional(), (std::vector<std::string>{"--run", "-x", "--", "-"}));
  EXPECT_TRUE(parsed.Has("force"));
  EXPECT_FALSE(parsed.Has("run"));
  // The option takes "--" as its value before the parser could read it as the end of the options.
  EXPECT_EQ(Parse({"--run", "--", "dir"}).Value("run"), "--") << "a value is taken as it stands";
}

TEST(CommandLine, AnUnknownOptionKnowsTheCommandsOptions) {
  try {
    Parse({"dir", "--forse"});
    // Reached only when nothing is thrown; an exception of another type is not caught here and
    // fails the test as well.
    ADD_FAILURE() << "taken";
  } catch (const UnknownOptionError& error) {
    EXPECT_EQ(error.option(), "--forse");
    EXPECT_EQ(error.known(), (std::vector<std::string>{"--run", "--force", "--help"}));
  }
}

TEST(CommandLine, ArgumentsThatDoNotFitAreUsageErrors) {
  // In order: an unknown option, a one-dash option, a missing value, a value given to a flag, and
  // an option given twice, once with both spellings mixed. The unknown ones pass as UsageError
  // because UnknownOptionError derives from it.
  const std::vector<std::vector<std::string_view>> cases = {
      {"--frob"}, {"-x"}, {"--run"}, {"--force=yes"}, {"--force", "--force"}, {"--run", "1", "--run=2"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_THROW(Parse(arguments), UsageError);
  }
  // "0" and "4" lie just outside 1 to 3, and the last number does not fit in 64 bits. "-1" is
  // accepted as the value despite its dash and fails only in Number.
  for (const char* number : {"0", "4", "x", "2x", "", "-1", "99999999999999999999"}) {
    SCOPED_TRACE(number);
    EXPECT_THROW(Parse({"--run", number}).Number("run", 1, 3), UsageError);
  }
  EXPECT_THROW(Parse({}).ExpectPositional(1, "DIR"), UsageError);
  EXPECT_THROW(Parse({"a", "b"}).ExpectPositional(1, "DIR"), UsageError);
  EXPECT_NO_THROW(Parse({"-"}).ExpectPositional(1, "DIR")) << "a lone dash is a word";
}

TEST(CommandLine, HelpIsAskedForAnywhereAmongTheOptions) {
  const std::vector<std::vector<std::string_view>> asking = {{"dir", "--help"}, {"-h", "dir"}, {"-h", "--", "x"}};
  // Only whole words match, and only before the first "--".
  const std::vector<std::vector<std::string_view>> notAsking = {
      {"dir", "--helpful"}, {"dir", "-hx"}, {"--", "--help"}, {"dir", "--", "-h"}};
  for (const auto& arguments : asking) EXPECT_TRUE(AsksForHelp(arguments)) << ::testing::PrintToString(arguments);
  for (const auto& arguments : notAsking) EXPECT_FALSE(AsksForHelp(arguments)) << ::testing::PrintToString(arguments);
}

}  // namespace
}  // namespace rollshear
