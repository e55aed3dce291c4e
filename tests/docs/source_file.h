// A file of the source tree, read whole, for the tests that hold the user's
// documents against the program's own lists.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace rollshear {

inline std::string ReadSource(const std::string& name) {
  std::ifstream file(std::string(ROLLSHEAR_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

}  // namespace rollshear
