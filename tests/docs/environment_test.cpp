// Both manual pages tell in their ENVIRONMENT section every variable the
// programs read: those the host's environment service asks for, on either
// host, and the ones users look for that the programs do not read.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/docs/source_file.h"

namespace rollshear {
namespace {

// The names in getenv("NAME") and in the Windows service's L"NAME".
std::set<std::string> VariablesRead() {
  std::set<std::string> names;
  const std::regex read(R"((?:getenv\(|EnvironmentPath\(L)\"([A-Z_]+)\")");
  for (const char* source :
       {"platform/posix/host_environment_posix.cpp", "platform/win32/host_environment_win32.cpp"}) {
    const std::string text = ReadSource(source);
    for (std::sregex_iterator at(text.begin(), text.end(), read), end; at != end; ++at) names.insert((*at)[1]);
  }
  return names;
}

// The ".B NAME" tags of the page's ENVIRONMENT section.
std::set<std::string> VariablesTold(const std::string& page) {
  const std::string text = ReadSource(page);
  const std::size_t start = text.find(".SH ENVIRONMENT\n");
  EXPECT_NE(start, std::string::npos) << page;
  if (start == std::string::npos) return {};
  const std::string section = text.substr(start, text.find("\n.SH ", start + 1) - start);
  std::set<std::string> names;
  const std::regex tag(R"(\n\.TP\n\.B ([A-Z_]+)\n)");
  for (std::sregex_iterator at(section.begin(), section.end(), tag), end; at != end; ++at) names.insert((*at)[1]);
  return names;
}

TEST(EnvironmentTest, BothManualPagesTellEveryVariableTheProgramsRead) {
  const std::set<std::string> read = VariablesRead();
  EXPECT_TRUE(read.contains("HOME") && read.contains("XDG_STATE_HOME") && read.contains("LOCALAPPDATA"))
      << "the sources were not read as expected";
  std::set<std::string> expected = read;
  expected.insert({"TERM", "XDG_CACHE_HOME"});
  for (const char* page : {"man/rollshear.1", "man/rollshear-tool.1"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(VariablesTold(page), expected);
  }
}

}  // namespace
}  // namespace rollshear
