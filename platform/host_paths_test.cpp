/*
 * Table tests of which texts count as DOS forms and of how a host directory is completed; the
 * typed text is printed when a case fails.
 */
#include "platform/host_paths.h"

#include <gtest/gtest.h>

namespace rollshear {
namespace {

TEST(HostPathsTest, DriveFormsFollowTheDosRules) {
  for (const char* typed : {"C", "C:", "C:\\PAF\\", "C:PAF", "a:x", "C:/data/paf"}) {
    EXPECT_TRUE(IsDosFormDirectory(typed)) << typed;
  }
  for (const char* typed : {"PAF", "/data/paf", "~/paf", "./x", "", "ab"}) {
    EXPECT_FALSE(IsDosFormDirectory(typed)) << typed;
  }
}

// "a~/b" shows that a tilde counts only at the start, and "/data/paf/" that no second separator is
// added.
TEST(HostPathsTest, HostDirectoryGetsHomeAndTrailingSlash) {
  struct Case {
    const char* typed;
    const char* normalised;
  } cases[] = {
      {"/data/paf", "/data/paf/"},
      {"/data/paf/", "/data/paf/"},
      {"~/paf", "/home/ann/paf/"},
      {"~/", "/home/ann/"},
      {"a~/b", "a~/b/"},
      {"./My Family", "./My Family/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormaliseHostDirectory(c.typed, "/home/ann"), c.normalised) << c.typed;
  }
}

}  // namespace
}  // namespace rollshear
