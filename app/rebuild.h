// The rebuild: every live individual record and then every live marriage
// record is read; each slot with a text has that text read from the old
// name file (NAME2.DAT), put through the place-name hooks (county, state,
// USA), placed in the new name file (NAME2.TMP, a tree built from nothing)
// and the slot re-pointed to where it landed; then the record is written
// back in place. The run on the disk makes the very writes its rehearsal
// made, from the rehearsal's journal (the replay below).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/record_walk.h"
#include "app/walk_journal.h"
#include "app/walk_memory.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "platform/side_work.h"

namespace rollshear {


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
  // on threads (|policy|) the three flushes run side by side.
  void SyncForExchange(SideWork policy);
  // NAME2.DAT, INDIV2.DAT, MARR2.DAT and NAME2.TMP, in this order.
  void CloseAll();
};

// A slot whose texts and record are those of a slot told before, with the
// number the kept walk keeps those texts by (|keptTexts|, the same for
// every such slot).
struct KeptSlot {
  int slot;
  const SlotTexts* texts;
  std::uint32_t keptTexts;
  NamePointer placedRecord;
};

// Follows the walk, for the preview of a run: each slot whose text was
// re-homed, with its text as read, after the county edit and as placed
// (after the state edit), and the record of the new name file that holds
// it; then each live record as it is written back, after the USA marks.
// The views last until the next call. Either walk tells an observer the
// very same.
class WalkObserver {
 public:
  virtual ~WalkObserver() = default;
  virtual void ReHomed(RecordKind kind, std::int64_t recordNumber, int slot, std::string_view read,
                       std::string_view afterCounty, std::string_view placed, NamePointer placedRecord) = 0;
  // Slots of one record that follow one another, which the kept walk
  // tells in one call: ReHomed for each in turn, for an observer that does
  // not count by the number of their texts.
  virtual void ReHomedManyAsKept(RecordKind kind, std::int64_t recordNumber, std::span<const KeptSlot> slots) {
    for (const KeptSlot& kept : slots) {
      const SlotTexts& texts = *kept.texts;
      ReHomed(kind, recordNumber, kept.slot, ViewOf(texts.read), ViewOf(texts.afterCounty), ViewOf(texts.placed),
              kept.placedRecord);
    }
  }
  virtual void Rewritten(RecordKind kind, std::int64_t recordNumber, std::span<const std::uint8_t> record) = 0;
};

// What the walk may keep from one slot to the next. The plain walk keeps
// nothing: every slot's text is read, edited and placed afresh, as the
// walk is described; it is the reference the kept walk is tested against.
// The kept walk gives a slot like one met before the outcome that one had,
// and reads each old text once; followed, it tells the observer of such a
// slot the texts that one went through.
enum class WalkMemory { kPlain, kKept };

// A rebuild rehearsed on in-memory copies of the data files, kept for the
// replay on the disk: the files as read, the copies as the rehearsal left
// them, what its walks wrote, and the size it gave NAME2.TMP.
struct Rehearsal {
  FilesAsRead asRead;
  MemoryFileSystem copies;
  WalkJournal journal;
  std::int64_t newSize = 0;  // in records
};

struct RebuildChoices {
  WalkMemory memory = WalkMemory::kKept;
  // Follows every slot and every live record.
  WalkObserver* observer = nullptr;
  // Notes the walks' writes, for the replay on the disk.
  WalkJournal* journal = nullptr;
};

// Opens the data files, builds NAME2.TMP with both walks and writes its
// final header. A pointer beyond the end of NAME2.DAT stops the walk with a
// RunError that names the record and the slot that holds it.
RebuildSizes RebuildNameFile(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                             WalkProgress& progress, OpenDataSet& open, const RebuildChoices& choices = {});

// The replay: the rebuild the rehearsal made on its copies, made again on
// the files of |fs| from its journal, in two steps. StartReplay opens the
// data files, makes sure they are those the rehearsal read, and creates
// NAME2.TMP (it must not exist), seeded and grown at once to the size the
// rehearsal found; no other file is changed. Replay then makes the walks'
// writes in the same order, and the final header. Where the data files are
// not those the rehearsal walked, the run stops before the first write that
// would depend on them.
void StartReplay(FileSystem& fs, const DataFiles& files, const EditSelection& selection, OpenDataSet& open,
                 const Rehearsal& rehearsal);
RebuildSizes Replay(const DataFiles& files, WalkProgress& progress, OpenDataSet& open, Rehearsal& rehearsal);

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
