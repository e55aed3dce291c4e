// The rebuild: every live individual record and then every live marriage
// record is read; each slot with a text has that text read from the old
// name file (NAME2.DAT), put through the place-name hooks (county, state,
// USA), placed in the new name file (NAME2.TMP, a tree built from nothing)
// and the slot re-pointed to where it landed; then the record is written
// back in place. It is made on in-memory copies of the data files, first by
// the rehearsal; the run on the disk makes its writes again (app/replay).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "app/data_files.h"
#include "app/record_walk.h"
#include "app/run_summary.h"
#include "app/walk_journal.h"
#include "app/walk_memory.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"

namespace rollshear {

class MemoryFileSystem;

// The four record files, open from the opening to the exchange.
struct OpenDataSet {
  std::unique_ptr<RecordFile> oldNames;
  std::unique_ptr<RecordFile> individuals;
  std::unique_ptr<RecordFile> marriages;
  std::unique_ptr<RecordFile> newNames;

  // NAME2.DAT, INDIV2.DAT, MARR2.DAT and NAME2.TMP, in this order.
  void CloseAll();
};

// A slot whose outcome the kept walk recalled: its texts and record are
// those of a slot told before, with the number the kept walk keeps those
// texts by (|keptTexts|, the same for every such slot).
struct RecalledSlot {
  int slot;
  const SlotTexts* texts;
  std::uint32_t keptTexts;
  NamePointer placedRecord;
};

// Follows the walk, for the preview of a run: each slot whose text was
// re-pointed, with its text as read, after the county edit and as placed
// (after the state edit), and the record of the new name file that holds
// it; then each live record as it is written back, after the USA marks.
// The views last until the next call. Either walk tells an observer the
// very same.
class WalkObserver {
 public:
  virtual ~WalkObserver() = default;
  virtual void Repointed(RecordKind kind, std::int64_t recordNumber, int slot, std::string_view read,
                         std::string_view afterCounty, std::string_view placed, NamePointer placedRecord) = 0;
  // Slots of one record that follow one another, which the kept walk
  // tells in one call: Repointed for each in turn, for an observer that does
  // not count by the number of their texts.
  virtual void RepointedAsRecalled(RecordKind kind, std::int64_t recordNumber,
                                   std::span<const RecalledSlot> slots) {
    for (const RecalledSlot& recalled : slots) {
      const SlotTexts& texts = *recalled.texts;
      Repointed(kind, recordNumber, recalled.slot, ViewOf(texts.read), ViewOf(texts.afterCounty),
                ViewOf(texts.placed), recalled.placedRecord);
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

struct RebuildChoices {
  WalkMemory memory = WalkMemory::kKept;
  // The kept walk on this many threads side by side (app/spread_walk.h),
  // where no observer follows it.
  int threads = 1;
  // Follows every slot and every live record.
  WalkObserver* observer = nullptr;
  // Notes the walks' writes, for the replay on the disk.
  WalkJournal* journal = nullptr;
};

// Opens the data files in |copies|, builds NAME2.TMP there with both walks
// and writes its final header; nothing else is touched. A pointer beyond
// the end of NAME2.DAT stops the walk with a RunError that names the record
// and the slot that holds it.
RebuildSizes RebuildInMemory(MemoryFileSystem& copies, const DataFiles& files, const EditSelection& selection,
                             WalkProgress& progress, OpenDataSet& open, const RebuildChoices& choices = {});

// The steps of the rebuild that the replay makes on the disk too.
// NAME2.DAT, INDIV2.DAT and MARR2.DAT, opened for the walks.
void OpenRecordFiles(FileSystem& fs, const DataFiles& files, OpenDataSet& open);
// NAME2.TMP started, and grown at once to |grownSize| records. Returns the
// record the first new node goes to.
std::int32_t StartNewNames(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                           OpenDataSet& open, std::int64_t grownSize);
// NAME2.TMP's final header, after the walks.
RebuildSizes FinishNewNames(OpenDataSet& open);

}  // namespace rollshear
