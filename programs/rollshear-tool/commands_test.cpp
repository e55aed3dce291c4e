#include "programs/rollshear-tool/commands.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace rollshear {
namespace {

// The synopsis is where the shell's completion finds a command's options:
// it names every option the command takes, and no other.
TEST(Commands, EachSynopsisNamesEveryOptionOfItsCommand) {
  const std::regex option(R"(--[a-z-]+)");
  for (const Command* command : ToolCommands()) {
    SCOPED_TRACE(command->name);
    EXPECT_TRUE(std::string(command->synopsis).starts_with(std::string(command->name) + " "));
    std::set<std::string> named;
    const std::string synopsis(command->synopsis);
    for (std::sregex_iterator at(synopsis.begin(), synopsis.end(), option), end; at != end; ++at) {
      named.insert(at->str());
    }
    std::set<std::string> taken;
    for (const OptionSpec& spec : command->options) taken.insert("--" + std::string(spec.name));
    EXPECT_EQ(named, taken);
  }
}

}  // namespace
}  // namespace rollshear
