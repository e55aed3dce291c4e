// The check before writing: the whole rebuild rehearsed on in-memory copies
// of the data files as read, by the very code of the run and with the same
// choices, so that every stop the data alone would cause is known before
// anything on the disk changes. A stop is a thrown RunError that says so:
// its text ends in "; nothing was changed".
#pragma once

#include <functional>
#include <memory>

#include "app/data_files.h"
#include "app/rebuild.h"
#include "app/walk_journal.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"

namespace rollshear {

// A rebuild rehearsed on in-memory copies of the data files, kept for the
// replay on the disk: the files as read, the copies as the rehearsal left
// them, what its walks wrote, and the size it gave NAME2.TMP.
struct Rehearsal {
  FilesAsRead asRead;
  MemoryFileSystem copies;
  WalkJournal journal;
  std::int64_t newSize = 0;  // in records
};

// The rehearsal of a run, kept with its journal for the replay on the disk;
// its walk is shared out on |threads| threads.
std::unique_ptr<Rehearsal> Rehearse(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                                    const EditSelection& selection, int threads = 1);

// The threads, up to |threads| (0: one per core, up to 8), that the walk
// of the files as read is shared out on: as many as have enough records to
// walk for a thread to pay.
int WalkThreadsFor(const DataFiles& files, const FilesAsRead& asRead, int threads);

// The rehearsal on the walk of |memory|, which |observer| follows, for a
// preview: the data files are read into |copies|, which holds them as the
// walks left them. |read|, when given, is shown the copies as read, before
// the walks.
RebuildSizes RehearseFollowed(FileSystem& disk, const DataFiles& files, const EditSelection& selection,
                              WalkMemory memory, WalkObserver& observer, MemoryFileSystem& copies,
                              const std::function<void(const MemoryFileSystem&)>& read = nullptr);

}  // namespace rollshear
