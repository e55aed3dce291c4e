// The data set's files in one data directory. Each is found by its
// lower-case name first, else by the one directory entry whose name equals
// it ignoring ASCII letter case (sets copied from DOS disks are upper case).
#pragma once

#include <string>

#include "platform/file_system.h"

namespace rollshear {

struct DataFiles {
  std::string individuals;  // INDIV2.DAT
  std::string marriages;    // MARR2.DAT
  std::string names;        // NAME2.DAT
  std::string newNames;     // NAME2.TMP: a missing one is created in the letter case of INDIV2.DAT
  std::string alpha;        // ALPHA.DAT
};

// The path of the file called |lowerName| in the directory |prefix| (which
// ends in "/" or is empty for the current directory); the lower-case path
// when there is no such file.
std::string LocateDataFile(FileSystem& fs, const std::string& prefix, const std::string& lowerName);

DataFiles LocateDataFiles(FileSystem& fs, const std::string& prefix);

}  // namespace rollshear
