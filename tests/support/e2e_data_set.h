// What the end-to-end tests share: a data set's files with their record
// sizes, put in place and compared byte for byte, the typing that takes
// rollshear through its screens, and a look into what a program printed.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "tests/support/data_set_builder.h"
#include "tests/support/program_runner.h"

namespace rollshear::testing {

// A file of a data set with its record size, for comparisons.
struct DataFile {
  Bytes bytes;
  std::size_t recordSize;
};
using DataSetFiles = std::map<std::string, DataFile>;

void Install(const ScratchDirectory& directory, const DataSetFiles& files);

// The directory holds exactly these files with exactly these bytes.
void ExpectFiles(const ScratchDirectory& directory, const DataSetFiles& expected);

// A run of the program with this input and nothing else set.
RunOptions Typing(std::string input);

// Enter on the title screen, Ctrl-P on the warning screen, the directory
// line, the menu keys (ending in "7" or "Q"), then Enter at the exit prompt.
std::string MenuRunInput(const std::string& directory, const std::string& menuKeys);

// rollshear (|program|) typed through its screens with MenuRunInput, its
// backups in |stateHome|.
ProgramRun RunThroughTheMenu(const std::string& program, const std::string& directory, const std::string& menuKeys,
                             const std::string& stateHome);

// Whether |part| is in |text|.
bool Contains(const std::string& text, const std::string& part);

}  // namespace rollshear::testing
