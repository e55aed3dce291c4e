/*
 * Checks how the data files are found in a directory whose names may be in either letter case.
 * Each test plants empty files in a MemoryFileSystem, since only their names matter, and compares
 * the path that comes back, for a single file or for the new name file in the set that
 * LocateDataFiles returns.
 */
#include "app/data_files.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"

namespace rollshear {
namespace {

TEST(DataFilesTest, LowerCaseNameFirstThenAnyCase) {
  MemoryFileSystem fs;
  fs.SetFile("/lower/indiv2.dat", {});
  fs.SetFile("/lower/INDIV2.DAT", {});
  fs.SetFile("/upper/INDIV2.DAT", {});
  fs.SetFile("/upper/Name2.Dat", {});
  fs.SetFile("/both/NAME2.DAT", {});
  fs.SetFile("/both/Name2.dat", {});
  EXPECT_EQ(LocateDataFile(fs, "/lower/", DataFile::kIndividuals), "/lower/indiv2.dat");
  EXPECT_EQ(LocateDataFile(fs, "/upper/", DataFile::kIndividuals), "/upper/INDIV2.DAT");
  EXPECT_EQ(LocateDataFile(fs, "/upper/", DataFile::kNames), "/upper/Name2.Dat");
  // No marriage file was planted here, so the lower-case name comes back even though the folder's
  // other names are in capitals.
  EXPECT_EQ(LocateDataFile(fs, "/upper/", DataFile::kMarriages), "/upper/marr2.dat");
  EXPECT_EQ(LocateDataFile(fs, "/both/", DataFile::kNames), "/both/NAME2.DAT") << "first in byte order";
  EXPECT_EQ(LocateDataFile(fs, "/missing/", DataFile::kNames), "/missing/name2.dat");
}

TEST(DataFilesTest, NewNameFileFollowsTheCaseOfTheIndividualFile) {
  MemoryFileSystem fs;
  fs.SetFile("/up/INDIV2.DAT", {});
  fs.SetFile("/low/indiv2.dat", {});
  fs.SetFile("/left/INDIV2.DAT", {});
  fs.SetFile("/left/name2.tmp", {});
  // No NAME2.TMP exists yet, so the case is taken from INDIV2.DAT beside it.
  EXPECT_EQ(LocateDataFiles(fs, "/up/").newNames, "/up/NAME2.TMP");
  EXPECT_EQ(LocateDataFiles(fs, "/low/").newNames, "/low/name2.tmp");
  EXPECT_EQ(LocateDataFiles(fs, "/left/").newNames, "/left/name2.tmp") << "a leftover keeps its name";
}

}  // namespace
}  // namespace rollshear
