// What the walks do with each live record: each slot's text re-homed into
// the new name file and the slot re-pointed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/record_walk.h"
#include "app/slot_outcomes.h"
#include "paf/name_file.h"
#include "paf/name_text.h"
#include "paf/name_tree_index.h"
#include "paf/records.h"
#include "places/edit_memo.h"
#include "places/edit_selection.h"
#include "places/usa_level.h"
#include "platform/file_system.h"

namespace rollshear {

// Follows the walk slot by slot, for the check before writing and the
// preview of a run.
class WalkObserver {
 public:
  virtual ~WalkObserver() = default;
  // A live record's slot with a text is about to be re-homed; |record| holds
  // the record as it stands, re-pointed below |slot|. For an observer that
  // follows no texts, a slot re-pointed where a slot like it went, with
  // nothing to read, may go unreported: nothing there can stop the walk.
  virtual void BeforeSlot(RecordKind kind, std::int64_t recordNumber, int slot,
                          std::span<const std::uint8_t> record) = 0;
  // The slot's text as read, after the county edit and after the state edit
  // (as placed), and the record of the new name file that now holds it.
  // Called only while FollowsTexts(); the views last until the next slot.
  virtual void AfterSlot(std::string_view read, std::string_view afterCounty, std::string_view placed,
                         NamePointer placedRecord) = 0;
  // False when the observer needs BeforeSlot only: the walk may then reuse
  // a slot's outcome without making its texts again.
  virtual bool FollowsTexts() const { return true; }
};

class NameWalk : public RecordRewriter {
 public:
  // Texts are read from |oldNames| (NAME2.DAT, only read) and placed in
  // |newNames| (NAME2.TMP, growing) from |nextFreeRecord| on; |observer|
  // may be null.
  NameWalk(RecordFile& oldNames, RecordFile& newNames, const EditSelection& selection, std::int32_t nextFreeRecord,
           WalkObserver* observer = nullptr);

  // Re-homes the texts of one live record held in |record|.
  void Rewrite(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record) override;

  std::int32_t nextFreeRecord() const { return nextFreeRecord_; }

 private:
  // The same for one kind known at compile time: the walk's inner loop.
  template <RecordKind kind>
  void ProcessRecordOf(std::int64_t recordNumber, std::span<std::uint8_t> record);
  void ProcessSlot(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record, int slot,
                   SlotPointer at);
  // The class of the next slot's text the county hook would look at, as
  // far as the walk knows it; 0 where it looks at none, or does not know.
  inline StateClass NextClassIfKnown(RecordKind kind, std::span<const std::uint8_t> record, int slot) const;
  // Re-points the slot where a slot like it went, when that is known and
  // needs nothing read; false otherwise.
  inline bool ReuseOutcome(RecordKind kind, std::span<std::uint8_t> record, int slot, SlotPointer at);
  // Points the slot at the outcome's record and sets its USA marks.
  void ApplyOutcome(SlotOutcomes::Outcome outcome, std::span<std::uint8_t> record, SlotPointer at);
  // The slot's outcome as known so far, or null when it cannot be kept:
  // the observer follows texts, or the old record has not been read yet.
  SlotOutcomes::Outcome* KnownOutcome(RecordKind kind, std::span<const std::uint8_t> record, int slot,
                                      NamePointer oldRecord);
  // The edits, the USA marks and InsertNameText for the slot's text; what
  // they came to when it can be reused.
  std::optional<SlotOutcomes::Outcome> ReHome(RecordKind kind, std::span<std::uint8_t> record, int slot,
                                              SlotPointer at);
  // InsertNameText for the current text of a slot that pointed to |oldPointer|.
  NamePointer Place(NamePointer oldPointer, const NameText& text);
  // ReadNameText on the old name file, each record read once: the file is
  // only read during the run.
  std::string_view ReadOld(NamePointer pointer);

  RecordFile& oldNames_;
  RecordFile& newNames_;
  const EditSelection& selection_;
  std::int32_t nextFreeRecord_;
  NameTreeIndex index_;
  UsaMarks marks_;
  WalkObserver* observer_;
  bool followsTexts_;
  SlotOutcomes outcomes_;
  OldNameReader readOld_;
  PlaceEditMemo memo_;
  // What the walk knows of a record of the old name file, kept together so
  // that one fetch from memory brings it all.
  struct OldRecord {
    StoredText text;    // its 17 characters, once read
    bool read = false;
    // Where its text went when no edit changed it: such a text has 17
    // characters ending in NUL, so it always lands on the same node once
    // placed. 0 while not placed.
    NamePointer placedUnchanged = 0;
  };
  std::vector<OldRecord> oldRecords_;
  // The current text, and what the county edit made of it (kept only for
  // an observer); reused from slot to slot.
  NameText text_;
  NameText afterCounty_;
};

}  // namespace rollshear
