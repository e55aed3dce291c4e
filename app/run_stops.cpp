/*
 * Marks errors as having changed nothing, and builds the tool commands that advice quotes.
 */
#include "app/run_stops.h"

#include "platform/shell_words.h"

namespace rollshear {

RunError NothingChanged(const RunError& error) {
  const std::string text = error.what();
  if (text.ends_with(kNothingChanged)) return error;
  // The new error starts without the old advice, so it is copied over.
  return RunError(error.code(), text + kNothingChanged).WithAdvice(error.advice());
}

std::string ToolCommand(const std::string& command, const std::string& dataDirectory) {
  return "rollshear-tool " + command + " " + PathWord(dataDirectory);
}

}  // namespace rollshear
