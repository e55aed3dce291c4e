// How the report of a run's stop says whether the data set was changed,
// and the commands its advice names.
#pragma once

#include <string>

#include "platform/run_error.h"

namespace rollshear {

// The end of every report of a stop made before anything on the disk
// changed.
inline constexpr const char* kNothingChanged = "; nothing was changed";

// |error| as a stop that changed nothing: its report ends in
// kNothingChanged (once).
RunError NothingChanged(const RunError& error);

// "rollshear-tool COMMAND DIR", the directory one word for the host's shell.
std::string ToolCommand(const std::string& command, const std::string& dataDirectory);

}  // namespace rollshear
