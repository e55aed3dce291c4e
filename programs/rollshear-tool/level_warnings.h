// The level answers given to preview and rebuild held against what the
// places of the data set say (survey/level_evidence.h): one warning per
// group of places whose answer clear evidence contradicts.
#pragma once

#include <string>
#include <vector>

#include "places/edit_selection.h"
#include "platform/file_system.h"
#include "platform/host_environment.h"
#include "survey/level_evidence.h"

namespace rollshear {

// The warnings for |selection| on the data set in |directory| (absolute,
// ending in "/"). None when no level answer is given, and none when the
// places cannot be read as a run would read them (a run that did not
// finish, a file that is missing or cannot be read): the run says why
// itself.
std::vector<LevelWarning> LevelWarningsFor(FileSystem& fs, HostEnvironment& environment, const std::string& directory,
                                           const EditSelection& selection);

// One line per warning, then the command that shows the places; nothing
// without warnings.
std::string LevelWarningLines(const std::vector<LevelWarning>& warnings, const std::string& directory);

// The warnings as a JSON array.
std::string JsonLevelWarnings(const std::vector<LevelWarning>& warnings);

}  // namespace rollshear
