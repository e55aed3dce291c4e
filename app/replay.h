// The replay: the rebuild the rehearsal made on its copies, made again on
// the data files of the disk from its journal, without walking again. Where
// the data files are not those the rehearsal walked (another program
// changed them meanwhile), the run stops before the first write that would
// depend on the change.
#pragma once

#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/rebuild.h"
#include "app/rehearsal.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"
#include "platform/side_work.h"

namespace rollshear {

// The replay, in two steps. StartReplay opens the data files, makes sure
// they are those the rehearsal read, and creates NAME2.TMP anew (one there
// is another program's, and stops the run), seeded and grown at once to
// the size the rehearsal found; no other file is changed. Replay then makes the walks' writes in the same
// order, and the final header.
void StartReplay(FileSystem& fs, const DataFiles& files, const EditSelection& selection, OpenDataSet& open,
                 const Rehearsal& rehearsal);
RebuildSizes Replay(const DataFiles& files, WalkProgress& progress, OpenDataSet& open, Rehearsal& rehearsal);

// NAME2.TMP, INDIV2.DAT and MARR2.DAT reach the disk before the exchange;
// on threads (|policy|) the three flushes run side by side.
void SyncForExchange(OpenDataSet& open, SideWork policy);

// The data files as the replay left them, compared with what the run read
// and wrote: NAME2.DAT as read, INDIV2.DAT, MARR2.DAT and NAME2.TMP as the
// rehearsal made them. A difference is another program's change (a
// RunError).
void RequireFilesAsReplayed(FileSystem& fs, const DataFiles& files, const Rehearsal& rehearsal);

// The states INDIV2.DAT, MARR2.DAT and NAME2.DAT will have once NAME2.TMP
// has taken NAME2.DAT's place, from the files the rehearsal made: known
// before the replay has written them.
std::vector<FileState> StatesAfterTheRun(const DataFiles& files, const Rehearsal& rehearsal);

}  // namespace rollshear
