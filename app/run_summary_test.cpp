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

}  // namespace
}  // namespace rollshear
