/*
 * Rebuilds a stop with the ending added, under the same code and advice.
 */
#include "app/run_stops.h"

namespace rollshear {

RunError NothingChanged(const RunError& error) {
  const std::string text = error.what();
  // A stop may pass through here twice, as from Rehearse through PrepareRun.
  if (text.ends_with(kNothingChanged)) return error;
  return RunError(error.code(), text + kNothingChanged).WithAdvice(error.advice());
}

}  // namespace rollshear
