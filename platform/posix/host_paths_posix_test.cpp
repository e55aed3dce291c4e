/*
 * Checks which typed directories count as DOS form, how they become path prefixes, and when two of
 * them count as the same.
 */
#include "platform/host_paths.h"

#include <gtest/gtest.h>

namespace rollshear {
namespace {

TEST(HostPathsTest, ABackslashAnywhereIsTheDosSeparator) {
  for (const char* typed : {"\\PAF", "PA\\F\\", "\\\\server\\share"}) {
    EXPECT_TRUE(IsDosFormDirectory(typed)) << typed;
  }
  // Blanks are kept as a name: neither trimmed nor replaced by the home directory, only given a
  // closing slash.
  EXPECT_EQ(NormaliseHostDirectory("   ", "/home/ann"), "   /");
}

TEST(HostPathsTest, ADirectoryThatIsGoneIsTheSameOnlyByteForByte) {
  EXPECT_TRUE(SameHostDirectory("/home/ann/paf/", "/home/ann/paf"));
  EXPECT_TRUE(SameHostDirectory("/home/ann/paf/", "/home/ann/paf/"));
  // Only one missing closing slash is made up for: "paf//" already ends in a slash and stays
  // different.
  for (const char* other : {"/home/ann/PAF", "/home/ann/paf//", "\\home\\ann\\paf"}) {
    EXPECT_FALSE(SameHostDirectory("/home/ann/paf/", other)) << other;
  }
}

TEST(HostPathsTest, PathPrefixDropsTheDriveAndTurnsBackslashes) {
  struct Case {
    const char* dataDirectory;
    const char* prefix;
  } cases[] = {
      {"C:\\PAF\\", "/PAF/"},
      {"C:", ""},
      {"C:\\", "/"},
      {"PA\\F\\", "PA/F/"},
      {"/data/paf/", "/data/paf/"},
      {"relative/dir/", "relative/dir/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPathPrefix(c.dataDirectory), c.prefix) << c.dataDirectory;
  }
}

}  // namespace
}  // namespace rollshear
