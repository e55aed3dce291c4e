/*
 * Puts a data set's files on disk, types input into the program under test, and checks the
 * directory afterwards.
 */
#include "tests/support/e2e_data_set.h"

#include <utility>
#include <vector>

namespace rollshear::testing {

void Install(const ScratchDirectory& directory, const DataSetFiles& files) {
  for (const auto& [name, file] : files) WriteFileBytes(directory / name, file.bytes);
}

void ExpectFiles(const ScratchDirectory& directory, const DataSetFiles& expected) {
  // A map hands out its names in ascending order, and the comparison with the directory's entries
  // relies on that order.
  std::vector<std::string> names;
  for (const auto& entry : expected) names.push_back(entry.first);
  EXPECT_EQ(DirectoryEntries(directory.path()), names);
  for (const auto& [name, file] : expected) {
    EXPECT_TRUE(SameBytes(file.bytes, ReadFileBytes(directory / name), file.recordSize)) << "file " << name;
  }
}

RunOptions Typing(std::string input) {
  RunOptions options;
  options.input = std::move(input);
  return options;
}

std::string MenuRunInput(const std::string& directory, const std::string& menuKeys) {
  // For "/tmp/d" and "7" this types a newline, the byte 0x10, "/tmp/d", a newline, "7" and a
  // newline; no newline goes between the control byte and the directory.
  return "\n\x10" + directory + "\n" + menuKeys + "\n";
}

ProgramRun RunThroughTheMenu(const std::string& program, const std::string& directory, const std::string& menuKeys,
                             const std::string& stateHome) {
  RunOptions options = Typing(MenuRunInput(directory, menuKeys));
  options.environment["XDG_STATE_HOME"] = stateHome;
  return RunProgram(program, options);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace rollshear::testing
