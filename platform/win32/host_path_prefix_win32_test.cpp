/*
 * Runs HostPathPrefix over a table of directories and compares each prefix as text.
 */
#include <gtest/gtest.h>

#include "platform/host_paths.h"

namespace rollshear {
namespace {

// C: alone becomes C:./, still the drive's current directory; C:/ would be its root.
TEST(HostPathsTest, PathPrefixKeepsTheDriveAndTurnsBackslashes) {
  struct Case {
    const char* dataDirectory;
    const char* prefix;
  } cases[] = {
      {"C:\\PAF\\", "C:/PAF/"},
      {"C:", "C:./"},
      {"C:\\", "C:/"},
      {"PA\\F\\", "PA/F/"},
      {"\\P\\AF\\", "/P/AF/"},
      {"C:/data/paf/", "C:/data/paf/"},
      {"relative/dir/", "relative/dir/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPathPrefix(c.dataDirectory), c.prefix) << c.dataDirectory;
  }
}

}  // namespace
}  // namespace rollshear
