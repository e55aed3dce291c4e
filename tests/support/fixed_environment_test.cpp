/*
 * Checks that a reading gives the set moment before the clock moves on, and that the step carries
 * over midnight at the end of a leap February.
 */
#include "tests/support/fixed_environment.h"

#include <gtest/gtest.h>

namespace rollshear::testing {
namespace {

TEST(FixedEnvironmentTest, TheClockMovesOnBySecondsFromWhereItIsSet) {
  FixedEnvironment environment;
  EXPECT_EQ(environment.UtcTimestamp(), "2026-01-01T00:00:00Z");
  EXPECT_EQ(environment.UtcTimestamp(), "2026-01-01T00:00:01Z");
  environment.SetUtcTime(951868799);
  EXPECT_EQ(environment.UtcTimestamp(), "2000-02-29T23:59:59Z");
  EXPECT_EQ(environment.UtcTimestamp(), "2000-03-01T00:00:00Z");
}

}  // namespace
}  // namespace rollshear::testing
