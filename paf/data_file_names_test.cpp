/*
 * Checks the names of the data files in both directions, from file to name and from name to file,
 * and the file chosen for each record kind.
 */
#include "paf/data_file_names.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rollshear {
namespace {

TEST(DataFileNamesTest, EachFileHasItsNameInEitherLetterCase) {
  struct Case {
    DataFile file;
    const char* upper;
    const char* lower;
  };
  const std::vector<Case> cases = {
      {DataFile::kIndividuals, "INDIV2.DAT", "indiv2.dat"}, {DataFile::kMarriages, "MARR2.DAT", "marr2.dat"},
      {DataFile::kNames, "NAME2.DAT", "name2.dat"},         {DataFile::kAlpha, "ALPHA.DAT", "alpha.dat"},
      {DataFile::kNewNames, "NAME2.TMP", "name2.tmp"},
  };
  // A file added to kDataFiles without a case here stops the test.
  ASSERT_EQ(cases.size(), kDataFiles.size());
  for (const Case& c : cases) {
    // Called without a letter case, to hold the default argument to upper case.
    EXPECT_EQ(DataFileName(c.file), c.upper) << "reports name a file in upper case";
    EXPECT_EQ(DataFileName(c.file, LetterCase::kUpper), c.upper);
    EXPECT_EQ(DataFileName(c.file, LetterCase::kLower), c.lower);
    EXPECT_EQ(DataFileCalled(c.upper), c.file) << c.upper;
    EXPECT_EQ(DataFileCalled(c.lower), c.file) << c.lower;
  }
  EXPECT_EQ(DataFileOf(kIndividual), DataFile::kIndividuals);
  EXPECT_EQ(DataFileOf(kMarriage), DataFile::kMarriages);
}

// Names match as DOS matches them: ASCII letters in any case, every other
// byte exactly.
TEST(DataFileNamesTest, ANameIsTheFilesInAnyLetterCaseAndNothingElse) {
  // The literal with \x82 is split in two because a hex escape takes in every hex digit that
  // follows, and the "da" of "dat" would become part of it.
  const std::vector<std::pair<std::string, std::optional<DataFile>>> cases = {
      {"Indiv2.Dat", DataFile::kIndividuals},
      {"nAmE2.tMp", DataFile::kNewNames},
      {"NAME2.DA", std::nullopt},
      {"NAME2.DAT ", std::nullopt},
      {"NAME2.DAT.part", std::nullopt},
      {"NAME2", std::nullopt},
      {"name2\x82" "dat", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(DataFileCalled(name), file) << "'" << name << "'";
}

}  // namespace
}  // namespace rollshear
