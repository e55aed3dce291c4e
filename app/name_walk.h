// The two walks: every live individual record, then every live marriage
// record, each slot's text re-homed into the new name file and the slot
// re-pointed, the record written back in place.
#pragma once

#include <cstdint>

#include "paf/name_text.h"
#include "paf/name_tree_index.h"
#include "paf/records.h"
#include "places/edit_selection.h"
#include "places/usa_level.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace rollshear {

// The four record files open during the walks.
struct WalkFiles {
  RecordFile& oldNames;     // NAME2.DAT, only read
  RecordFile& individuals;  // INDIV2.DAT
  RecordFile& marriages;    // MARR2.DAT
  RecordFile& newNames;     // NAME2.TMP, growing
};

class NameWalk {
 public:
  // |screen| shows the progress lines.
  NameWalk(WalkFiles files, const EditSelection& selection, Console& screen, std::int32_t nextFreeRecord);

  // The progress screen and both walks.
  void Run();

  std::int32_t nextFreeRecord() const { return nextFreeRecord_; }

 private:
  void WalkIndividuals();
  void WalkMarriages();
  // Re-homes the texts of one live record held in |record|.
  void ProcessRecord(RecordKind kind, std::span<std::uint8_t> record);
  void ProcessSlot(RecordKind kind, std::span<std::uint8_t> record, int slot);
  NameText ReadOld(NamePointer pointer);

  WalkFiles files_;
  const EditSelection& selection_;
  Console& screen_;
  std::int32_t nextFreeRecord_;
  NameTreeIndex index_;
  UsaMarks marks_;
};

}  // namespace rollshear
