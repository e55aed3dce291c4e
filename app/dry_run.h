// The check before writing: the whole rebuild is made once on in-memory
// copies of the data files, with the same code and the same choices, so
// that every stop the data alone would cause is known before anything on
// disk changes.
#pragma once

#include <optional>

#include "app/data_files.h"
#include "app/main_flow.h"
#include "app/name_walk.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"

namespace rollshear {

struct DryRunOutcome {
  // The sizes the run would end with, when it would complete.
  std::optional<RebuildSizes> sizes;
  // The stop it would meet, explained in the user's terms and saying that
  // nothing was changed.
  std::optional<RunError> stop;
  // NAME2.TMP as it stands before the run, in bytes (0 when there is none).
  std::uint64_t leftoverBytes = 0;
};

// Copies the data set's files into |memory| as the run would find them: a
// missing file stays missing and a directory stays a directory, so that the
// rebuild meets them as the real one would. A file that exists but cannot
// be read is the stop returned.
std::optional<RunError> CopyIntoMemory(FileSystem& disk, const DataFiles& files, MemoryFileSystem& memory);

// The rebuild on files already in |memory|; |observer| (may be null)
// follows the walk.
DryRunOutcome RebuildInMemory(MemoryFileSystem& memory, const DataFiles& files, const EditSelection& selection,
                              WalkObserver* observer = nullptr);

// CopyIntoMemory, then RebuildInMemory.
DryRunOutcome CheckBeforeWriting(FileSystem& disk, const DataFiles& files, const EditSelection& selection,
                                 WalkObserver* observer = nullptr);

}  // namespace rollshear
