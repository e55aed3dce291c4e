// The check before writing: the whole rebuild is made once on in-memory
// copies of the data files, with the same code and the same choices, so
// that every stop the data alone would cause is known before anything on
// disk changes.
#pragma once

#include <memory>
#include <optional>

#include "app/data_files.h"
#include "app/main_flow.h"
#include "app/name_walk.h"
#include "app/walk_journal.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"

namespace rollshear {

// The check's rebuild, kept for the run on the disk: the files as read, its
// copies of them as the rebuild left them, what its walks wrote, and the
// size it gave NAME2.TMP.
struct CheckedWalk {
  FilesAsRead asRead;
  MemoryFileSystem copies;
  WalkJournal journal;
  std::int64_t newSize = 0;  // in records
};

struct DryRunOutcome {
  // The sizes the run would end with, when it would complete.
  std::optional<RebuildSizes> sizes;
  // The stop it would meet, explained in the user's terms and saying that
  // nothing was changed.
  std::optional<RunError> stop;
  // The rebuild itself, when it was asked for and would complete.
  std::unique_ptr<CheckedWalk> walk;
};

// Copies the data set's files, with their bytes as read, into |memory| as
// the run would find them: a missing file stays missing and a directory
// stays a directory, so that the rebuild meets them as the real one would;
// NAME2.TMP, which a run never starts over, is left out.
// A file that exists but could not be read is the stop returned.
std::optional<RunError> CopyIntoMemory(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                                       MemoryFileSystem& memory);

// The rebuild on files already in |memory|; |observer| follows the walk
// and |journal| notes its writes (either may be null).
DryRunOutcome RebuildInMemory(MemoryFileSystem& memory, const DataFiles& files, const EditSelection& selection,
                              WalkObserver* observer = nullptr, WalkJournal* journal = nullptr);

// The files read, CopyIntoMemory, then RebuildInMemory.
DryRunOutcome CheckBeforeWriting(FileSystem& disk, const DataFiles& files, const EditSelection& selection,
                                 WalkObserver* observer = nullptr);

// CheckBeforeWriting on the files as read, for the run on the disk: the
// outcome keeps the rebuild, which RewriteAsChecked then makes on the disk.
DryRunOutcome CheckForRewrite(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                              const EditSelection& selection);

}  // namespace rollshear
