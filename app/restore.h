// The restore: a data set put back as it was before a run, from the backup
// that run made. It is a step of its own, noted in the run's manifest
// before the first file is replaced and noted done only once every file is
// back and on the disk, so that a restore cut short at any point is known
// for what it is (a new run refuses the set, the check names it) and the
// same command finishes it. Each file is written under a scratch name and
// flushed before it takes its own name in one step: a cut leaves either
// file whole, and at most a scratch copy beside it, which the next restore
// removes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_environment.h"

namespace rollshear {

struct RestoreOptions {
  // 1 = the newest. None: the run whose restore did not finish, else the
  // newest.
  std::optional<std::size_t> run;
  // Restore even over work done since the run.
  bool force = false;
};

struct RestoreOutcome {
  bool restored = false;
  std::vector<std::string> lines;  // what was done, or why not, for the user
};

// Puts the data set back as it was before the chosen run: every backed-up
// file back in place, NAME2.TMP (and any data file the set did not hold)
// removed, and the restore noted in the run's manifest. A restore that did
// not finish is finished, whatever the files hold; otherwise one over files
// that are neither as the run found them nor as it left them at any of its
// steps needs |force|. Holds the data set's lock meanwhile.
// A file put back takes the access the backup recorded for it (for a
// backup of an earlier version, that of the file it replaces), and a file
// whose bytes are as the backup holds them is given that access back. The
// backup
// of a run made of another directory at this path (one put in its place,
// another disk mounted there) is put back only over files in a state that
// run left them in, unless |force|.
RestoreOutcome RestoreBackup(FileSystem& fs, HostEnvironment& environment, const std::string& dataDirectory,
                             const RestoreOptions& options);

// Why the restore cannot write its scratch copies of the files called
// |names| in |directory| (ending in "/"): a path too long for the system, in
// words; nothing when it can. A run refuses such a directory before it
// changes anything, since its way back would fail every time.
std::optional<std::string> ScratchPathTooLong(FileSystem& fs, const std::string& directory,
                                              const std::vector<std::string>& names);

}  // namespace rollshear
