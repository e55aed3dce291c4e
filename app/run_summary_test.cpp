/*
 * Pins the exact text made from a run's sizes, as words and as JSON, for name files that shrink,
 * grow or stay the same.
 */
#include "app/run_summary.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rollshear {
namespace {

// A name file that did not shrink is told as records added, 0 or more.
TEST(RunSummaryTest, TheWordsFollowTheRunsSummary) {
  struct Case {
    RebuildSizes sizes;
    std::string words;
  };
  // 100 to 99 and 100 to 100 sit on either side of the switch from deleted to added; "records"
  // stays plural even for 1.
  const std::vector<Case> cases = {
      {{100, 60}, "deleted 40 records from"},
      {{100, 99}, "deleted 1 records from"},
      {{100, 100}, "added 0 records to"},
      {{2, 3}, "added 1 records to"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SummaryWords(c.sizes), c.words) << c.sizes.oldSize << " to " << c.sizes.newSize;
  }
}

TEST(RunSummaryTest, TheNameFilesSizesAsJsonAreNumbersOnly) {
  // Whole strings are compared, so a change in key order or spacing fails too.
  EXPECT_EQ(NameFileJson({83, 75}),
            "{\"recordsBefore\": 83, \"recordsAfter\": 75, \"deletedRecords\": 8, \"addedRecords\": 0}");
  EXPECT_EQ(NameFileJson({2, 3}),
            "{\"recordsBefore\": 2, \"recordsAfter\": 3, \"deletedRecords\": 0, \"addedRecords\": 1}");
  EXPECT_EQ(NameFileJson({5, 5}),
            "{\"recordsBefore\": 5, \"recordsAfter\": 5, \"deletedRecords\": 0, \"addedRecords\": 0}");
}

}  // namespace
}  // namespace rollshear
