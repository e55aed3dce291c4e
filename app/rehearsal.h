// The check before writing: the whole rebuild rehearsed on in-memory copies
// of the data files as read, by the very code of the run and with the same
// choices, so that every stop the data alone would cause is known before
// anything on the disk changes. A stop is a thrown RunError that says so:
// its text ends in "; nothing was changed".
#pragma once

#include <memory>

#include "app/data_files.h"
#include "app/rebuild.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"

namespace rollshear {

// The rehearsal of a run, kept with its journal for the replay on the disk.
std::unique_ptr<Rehearsal> Rehearse(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                                    const EditSelection& selection);

// The rehearsal on the plain walk, which |observer| follows slot by slot,
// for a preview; |rehearsal| holds the copies as the walks left them.
RebuildSizes RehearseFollowed(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                              const EditSelection& selection, WalkObserver& observer, Rehearsal& rehearsal);

}  // namespace rollshear
