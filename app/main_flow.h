// The program from its first screen to its exit prompt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/rebuild.h"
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

// What the summary says: "deleted" 3 "from", or "added" 0 "to" when the
// name file did not shrink.
struct SummaryCount {
  const char* verb;
  std::int64_t count;
  const char* preposition;
};
SummaryCount SummaryOf(const RebuildSizes& sizes);

// The summary lines after the walks.
void ShowSummary(Console& console, const RebuildSizes& sizes);

}  // namespace rollshear
