/*
 * Checks where the home and state directories come from, in order of preference, and the exact
 * text of the timestamps. setenv and unsetenv act on the whole process, so a test that changes
 * HOME or XDG_STATE_HOME first declares a SavedVariable for it. The case of a user without a
 * password entry needs another user id, so it runs through AsUnlistedUser and is skipped where
 * that is not possible.
 */
#include "platform/host_environment.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/test_process.h"

namespace rollshear {
namespace {

using testing::AsUnlistedUser;
using testing::kNoOtherUser;
using testing::SavedVariable;

TEST(SystemEnvironmentTest, HomeDirectoryComesWithoutTrailingSlash) {
  SavedVariable home("HOME");
  SystemEnvironment environment;
  setenv("HOME", "/home/ann/", 1);
  EXPECT_EQ(environment.HomeDirectory(), "/home/ann");
}

TEST(SystemEnvironmentTest, WithoutHomeTheHomeAndStateComeFromThePasswordDatabase) {
  SavedVariable home("HOME");
  SavedVariable state("XDG_STATE_HOME");
  unsetenv("HOME");
  unsetenv("XDG_STATE_HOME");
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr) << "the user running the tests has no entry";
  // The expected home is trimmed just as HomeDirectory trims it, since a password entry may end in
  // a slash too.
  std::string expected = entry->pw_dir;
  while (!expected.empty() && expected.back() == '/') expected.pop_back();
  ASSERT_FALSE(expected.empty()) << "the entry gives no home";
  SystemEnvironment environment;
  EXPECT_EQ(environment.HomeDirectory(), expected);
  EXPECT_EQ(environment.StateDirectory(), expected + "/.local/state");
}

// Not "/.local/state": the backups would land in the root directory.
TEST(SystemEnvironmentTest, WithoutAnyHomeThereIsNoStateDirectory) {
  SavedVariable home("HOME");
  SavedVariable state("XDG_STATE_HOME");
  unsetenv("HOME");
  // The cast gives both list elements the type const char*; a bare nullptr would leave the loop's
  // list type undeducible.
  for (const char* xdgStateHome : {static_cast<const char*>(nullptr), "relative/state"}) {
    SCOPED_TRACE(xdgStateHome ? xdgStateHome : "XDG_STATE_HOME unset");
    if (xdgStateHome) {
      setenv("XDG_STATE_HOME", xdgStateHome, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    // The lambda answers with a number: 0 if both directories are empty, 1 if either is given. An
    // outcome without a value also differs from 0, so it fails the check below.
    const std::optional<int> outcome = AsUnlistedUser([] {
      SystemEnvironment environment;
      return environment.HomeDirectory().empty() && environment.StateDirectory().empty() ? 0 : 1;
    });
    if (outcome == kNoOtherUser) GTEST_SKIP() << "the tests do not run as root";
    EXPECT_EQ(outcome, 0) << "a home or a state directory was given (1), or the child died (nothing)";
  }
}

TEST(SystemEnvironmentTest, StateDirectoryIsAnAbsoluteXdgStateHomeElseUnderHome) {
  SavedVariable home("HOME");
  SavedVariable state("XDG_STATE_HOME");
  // With HOME fixed, the fallback is the same for an unset, an empty and a relative
  // XDG_STATE_HOME.
  setenv("HOME", "/home/ann", 1);
  struct Case {
    const char* xdgStateHome;  // null: unset
    const char* expected;
  };
  constexpr Case kCases[] = {
      {"/scratch/state", "/scratch/state"},
      {"/scratch/state//", "/scratch/state"},
      {nullptr, "/home/ann/.local/state"},
      {"", "/home/ann/.local/state"},
      {"relative/state", "/home/ann/.local/state"},
  };
  SystemEnvironment environment;
  for (const Case& c : kCases) {
    if (c.xdgStateHome) {
      setenv("XDG_STATE_HOME", c.xdgStateHome, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(environment.StateDirectory(), c.expected)
        << "XDG_STATE_HOME " << (c.xdgStateHome ? c.xdgStateHome : "unset");
  }
}

TEST(SystemEnvironmentTest, TimestampsAreUtcInTheirOneForm) {
  EXPECT_EQ(FormatUtcTimestamp(0), "1970-01-01T00:00:00Z");
  // The last second of a leap day: one second more would be 2000-03-01T00:00:00Z.
  EXPECT_EQ(FormatUtcTimestamp(951868799), "2000-02-29T23:59:59Z");
  SystemEnvironment environment;
  const std::string now = environment.UtcTimestamp();
  // The current time can't be known beforehand, so only its form is checked.
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << now;
}

}  // namespace
}  // namespace rollshear
