#include "programs/rollshear-tool/level_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_file_system.h"
#include "tests/support/fixed_environment.h"

namespace rollshear {
namespace {

// The in-memory disk, counting the listings that finding the data files
// makes.
class ListingsCounted : public MemoryFileSystem {
 public:
  std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) override {
    ++listings;
    return MemoryFileSystem::ListDirectory(directory);
  }
  int listings = 0;
};

// Without a level answer there is nothing to hold the places against: the
// data set, which may be large, is not read for it.
TEST(LevelWarnings, TheDataSetIsReadOnlyWhenALevelAnswerIsGiven) {
  struct Case {
    const char* what;
    EditSelection selection;
    bool read;
  };
  EditSelection counties;
  counties.CountyOption = kAddCountyTerms;
  counties.CountyLevelBirthDeath = '3';
  EditSelection states;
  states.StateOption = kStateNamesToCodes;
  states.StateLevelBurial = '4';
  EditSelection usaAlone;
  usaAlone.UsaOption = kPutUsaAtLevelFour;
  const std::vector<Case> cases = {
      {"no place edits", EditSelection{}, false},
      {"the USA edit alone", usaAlone, false},
      {"a county answer", counties, true},
      {"a state answer", states, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListingsCounted fs;
    fs.MakeDirectories("/set/");
    testing::FixedEnvironment environment;
    EXPECT_TRUE(LevelWarningsFor(fs, environment, "/set/", c.selection).empty()) << "an empty directory";
    EXPECT_EQ(fs.listings > 0, c.read);
  }
}

}  // namespace
}  // namespace rollshear
