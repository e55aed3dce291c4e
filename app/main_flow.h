// The program from its first screen to its exit prompt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/run_summary.h"
#include "app/safe_rebuild.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/host_environment.h"

namespace rollshear {

// The whole run. Returns the exit status (0 after the exit prompt); a failed
// guarded operation throws RunError, whose code is then the exit status.
// |machinery| is the caller's choice for its file services. |notes|
// receives what the user should know that is no failure of the run (an old
// backup that could not be removed, the way back when the screen is gone),
// for stderr after the exit prompt, also when the run then stops.
int RunRollShear(Console& console, FileSystem& fs, HostEnvironment& environment, const RunMachinery& machinery,
                 std::vector<std::string>* notes = nullptr);

// The summary lines after the walks.
void ShowSummary(Console& console, const RebuildSizes& sizes);

}  // namespace rollshear
