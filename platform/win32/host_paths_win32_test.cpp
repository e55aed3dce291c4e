/*
 * Pins down how directories typed or stored on Windows are classified, completed, compared and
 * turned into prefixes. The tests work on path text in tables of cases, and each failure prints
 * the input that caused it.
 */
#include "platform/host_paths.h"

#include <gtest/gtest.h>

namespace rollshear {
namespace {

TEST(HostPathsTest, SharesAndRootRelativePathsAreWindowsPaths) {
  for (const char* typed : {"\\\\server\\share\\PAF", "\\PAF\\", "//server/share", "PAF\\DATA"}) {
    EXPECT_FALSE(IsDosFormDirectory(typed)) << typed;
  }
  // An added separator matches the last one in the path: "..\data/paf" gains "/", "\PAF" gains
  // "\", and "PAF", which has none, gains "\".
  struct Case {
    const char* typed;
    const char* normalised;
  } cases[] = {
      {"\\\\server\\share\\PAF", "\\\\server\\share\\PAF\\"},
      {"\\PAF", "\\PAF\\"},
      {"\\PAF\\", "\\PAF\\"},
      {"..\\data/paf", "..\\data/paf/"},
      {"PAF", "PAF\\"},
      {"   ", "   \\"},
      {"~\\paf", "C:/Users/ann/paf/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormaliseHostDirectory(c.typed, "C:/Users/ann"), c.normalised) << c.typed;
  }
}

TEST(HostPathsTest, ADirectoryThatIsGoneIsTheSameAsWindowsReadsIt) {
  // The bytes C3 BC and C3 9C are "ü" and "Ü" in UTF-8, so case must be ignored beyond ASCII.
  for (const char* other : {"C:/Users/M\xc3\xbcller/PAF/", "c:\\users\\m\xc3\x9cller\\paf", "C:\\USERS\\M\xc3\x9cLLER\\PAF\\",
                            "C:/Users/M\xc3\xbcller/PAF"}) {
    EXPECT_TRUE(SameHostDirectory("C:/Users/M\xc3\xbcller/PAF/", other)) << other;
  }
  for (const char* other : {"C:/Users/Muller/PAF/", "C:/Users/M\xc3\xbcller/PAF2/", "D:/Users/M\xc3\xbcller/PAF/"}) {
    EXPECT_FALSE(SameHostDirectory("C:/Users/M\xc3\xbcller/PAF/", other)) << other;
  }
}

TEST(HostPathsTest, PathPrefixKeepsTheDriveAndTurnsBackslashes) {
  // "C:" means the drive's current directory; "./" keeps that meaning, where "C:/" would name the
  // root.
  struct Case {
    const char* dataDirectory;
    const char* prefix;
  } cases[] = {
      {"C:\\PAF\\", "C:/PAF/"},
      {"C:", "C:./"},
      {"C:\\", "C:/"},
      {"PA\\F\\", "PA/F/"},
      {"\\PAF\\", "/PAF/"},
      {"\\\\server\\share\\PAF\\", "//server/share/PAF/"},
      {"C:/data/paf/", "C:/data/paf/"},
      {"relative/dir/", "relative/dir/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPathPrefix(c.dataDirectory), c.prefix) << c.dataDirectory;
  }
}

}  // namespace
}  // namespace rollshear
