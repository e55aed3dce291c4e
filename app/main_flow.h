// The program from its first screen to its exit prompt.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/name_walk.h"
#include "places/edit_selection.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace rollshear {

struct CheckedWalk;
class WalkJournal;

// The whole run. Returns the exit status (0 after the exit prompt); a failed
// guarded operation throws RunError, whose code is then the exit status.
// |notes| receives what the user should know that is no failure of the run
// (an old backup that could not be removed), for after the exit prompt.
int RunRollShear(Console& console, FileSystem& fs, std::vector<std::string>* notes = nullptr);

// The sizes the summary compares, taken after the walks.
struct RebuildSizes {
  std::int64_t oldSize;  // NAME2.DAT in records
  std::int64_t newSize;  // NAME2.TMP in records
};

// The four record files, open from the opening to the exchange.
struct OpenDataSet {
  std::unique_ptr<RecordFile> oldNames;
  std::unique_ptr<RecordFile> individuals;
  std::unique_ptr<RecordFile> marriages;
  std::unique_ptr<RecordFile> newNames;

  // NAME2.TMP, INDIV2.DAT and MARR2.DAT reach the disk before the exchange;
  // with std::launch::async the three flushes run side by side, with
  // std::launch::deferred one after the other.
  void SyncForExchange(std::launch policy);
  // NAME2.DAT, INDIV2.DAT, MARR2.DAT and NAME2.TMP, in this order.
  void CloseAll();
};

// Opens the data files, builds NAME2.TMP with both walks and writes its
// final header. |screen| shows the progress lines; |observer| follows the
// walks and |journal| notes their writes (either may be null).
RebuildSizes RebuildNameFile(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                             Console& screen, OpenDataSet& open, WalkObserver* observer = nullptr,
                             WalkJournal* journal = nullptr);

// The rebuild the check before writing made on its copies, made again on
// the files of |fs| from its journal, in two steps. StartRewrite opens the
// data files, makes sure they are those the check read, and creates
// NAME2.TMP (it must not exist), seeded and grown at once to the size the
// check found; no other file is changed. WalkAsChecked then makes the
// walks' writes in the same order, and the final header. Where the data
// files are not those the check walked, the run stops before the first
// write that would depend on them.
void StartRewrite(FileSystem& fs, const DataFiles& files, const EditSelection& selection, OpenDataSet& open,
                  const CheckedWalk& checked);
RebuildSizes WalkAsChecked(const DataFiles& files, Console& screen, OpenDataSet& open, CheckedWalk& checked);

// The data files as the rewrite left them, compared with what the run read
// and wrote: NAME2.DAT as read, INDIV2.DAT, MARR2.DAT and NAME2.TMP as the
// check's rebuild made them. A difference is another program's change (a
// RunError). Gives the states the files will have once exchanged.
std::vector<FileState> RequireFilesAsRewritten(FileSystem& fs, const DataFiles& files, const CheckedWalk& checked);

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
