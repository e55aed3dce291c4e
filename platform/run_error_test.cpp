/*
 * Checks how AsRunError turns a caught exception into a RunError, seen through the code, report,
 * file, advice and exit status it yields. The first test throws and catches each exception for
 * real; the second hands a stop straight in, to see that its file and advice come through.
 */
#include "platform/run_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace rollshear {
namespace {

// Whatever a run throws ends as a stop with a code and a report that says
// what it was.
TEST(RunErrorTest, EveryExceptionBecomesAStopThatSaysWhatItWas) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    ErrorCode code;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"a stop", [] { throw RunError(ErrorCode::kReadFailed, "read failed", "NAME2.DAT", 7); },
       ErrorCode::kReadFailed, "Runtime error 100: read failed, NAME2.DAT record 7"},
      {"memory that ran out", [] { throw std::bad_alloc(); }, ErrorCode::kUnexpectedFailure,
       "Runtime error 48: memory ran out"},
      {"any other", [] { throw std::logic_error("odd"); }, ErrorCode::kUnexpectedFailure,
       "Runtime error 48: unexpected failure: odd"},
  };
  for (const Case& c : cases) {
    try {
      c.thrower();
      // Reached only when the thrower returns; without it a case that threw nothing would pass
      // unchecked.
      ADD_FAILURE() << c.name << " threw nothing";
    } catch (const std::exception& caught) {
      // Caught by reference to the base, the exception keeps its real type, so a RunError or
      // bad_alloc can still be told from the rest.
      const RunError error = AsRunError(caught);
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.Report(), c.report) << c.name;
    }
  }
}

TEST(RunErrorTest, AStopKeepsItsFileAndAdviceAsItStands) {
  const RunError stop = RunError(ErrorCode::kFlushFailed, "flush failed", "INDIV2.DAT").WithAdvice("Check the disk.");
  const RunError kept = AsRunError(stop);
  EXPECT_EQ(kept.file(), "INDIV2.DAT");
  EXPECT_EQ(kept.advice(), "Check the disk.");
  EXPECT_EQ(kept.exitStatus(), 105);
}

}  // namespace
}  // namespace rollshear
