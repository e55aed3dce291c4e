/*
 * Checks the parser with one option that takes a value and one flag, first on arguments that fit
 * and then on ones that must throw. AsksForHelp is tested on its own, as it needs no option table.
 */
#include "programs/rollshear-tool/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace rollshear {
namespace {

constexpr std::array<OptionSpec, 2> kOptions = {{{"run", true}, {"force", false}}};

// The result keeps its own copies of the words, so it may outlive the vector built for the call.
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

TEST(CommandLine, ArgumentsThatDoNotFitAreUsageErrors) {
  // The last two cases repeat a flag and a value, which are remembered in different containers.
  const std::vector<std::vector<std::string_view>> cases = {
      {"--frob"}, {"-x"}, {"--run"}, {"--force=yes"}, {"--force", "--force"}, {"--run", "1", "--run=2"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_THROW(Parse(arguments), UsageError);
  }
  // Parsing accepts each of these as the text of --run; it is Number that throws. "0" and "4" lie
  // just outside 1 to 3, "2x" has a tail, and the last overflows 64 bits.
  for (const char* number : {"0", "4", "x", "2x", "", "-1", "99999999999999999999"}) {
    SCOPED_TRACE(number);
    EXPECT_THROW(Parse({"--run", number}).Number("run", 1, 3), UsageError);
  }
  EXPECT_THROW(Parse({}).ExpectPositional(1, "DIR"), UsageError);
  EXPECT_THROW(Parse({"a", "b"}).ExpectPositional(1, "DIR"), UsageError);
  EXPECT_NO_THROW(Parse({"-"}).ExpectPositional(1, "DIR")) << "a lone dash is a word";
}

TEST(CommandLine, HelpIsAskedForAnywhere) {
  const std::vector<std::string_view> asking = {"dir", "--help"};
  // Only the whole word counts, not a word that begins with it.
  const std::vector<std::string_view> notAsking = {"dir", "--helpful"};
  EXPECT_TRUE(AsksForHelp(asking));
  EXPECT_FALSE(AsksForHelp(notAsking));
}

}  // namespace
}  // namespace rollshear
