/*
 * Swaps each used slot's pointer into the old name file for one into the new file, editing the
 * slot's text on the way. Rewrite takes a record's slots in ascending order and first tries an
 * outcome already known for a like slot. Failing that, the text is read, put through the county
 * and state edits and placed, and the outcome is kept for later slots when it can be. Old texts
 * and outcomes last for the whole walk, while USA marks are gathered over one record and then
 * cleared.
 */
#include "app/name_walk.h"

#include "paf/name_file.h"
#include "places/county_terms.h"
#include "places/place_slot.h"
#include "places/state_codes.h"

namespace rollshear {
namespace {

bool UsaOptionChosen(const EditSelection& selection) {
  return selection.UsaOption == '5' || selection.UsaOption == '6';
}

}  // namespace

// The observer is asked once whether it follows texts, so its answer must hold for the whole walk.
// readOld_ captures this object's address, so the walk has to stay where it was built. oldRecords_
// gets its full size here and is not resized later, which keeps the views from ReadOld valid.
NameWalk::NameWalk(RecordFile& oldNames, RecordFile& newNames, const EditSelection& selection,
                   std::int32_t nextFreeRecord, WalkObserver* observer)
    : oldNames_(oldNames),
      newNames_(newNames),
      selection_(selection),
      nextFreeRecord_(nextFreeRecord),
      observer_(observer),
      followsTexts_(observer && observer->FollowsTexts()),
      outcomes_(selection),
      readOld_([this](NamePointer pointer) { return NameText(ReadOld(pointer)); }),
      oldRecords_(kMaxNameRecords) {
  index_.AddSeeds(newNames, nextFreeRecord);
}

// |pointer| indexes the table directly, so it must be non-negative and below kMaxNameRecords.
std::string_view NameWalk::ReadOld(NamePointer pointer) {
  const auto at = static_cast<std::size_t>(pointer);
  OldRecord& known = oldRecords_[at];
  if (!known.read) {
    ReadNameTextInto(oldNames_, pointer, known.text);
    known.read = true;
  }
  return {known.text.data(), known.text.size()};
}

void NameWalk::Rewrite(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record) {
  if (kind == kMarriage) {
    ProcessRecordOf<kMarriage>(recordNumber, record);
  } else {
    ProcessRecordOf<kIndividual>(recordNumber, record);
  }
  // Marks left standing would be carried into the next record.
  marks_.Reset();
}

template <RecordKind kind>
void NameWalk::ProcessRecordOf(std::int64_t recordNumber, std::span<std::uint8_t> record) {
  constexpr int kSlots = kind == kMarriage ? kMarriageSlots : kIndividualSlots;
  // The outcomes of a record's slots lie far apart in memory: asked for all
  // at once, they are fetched side by side.
  if (!followsTexts_) {
    for (int slot = 1; slot <= kSlots; ++slot) {
      const NamePointer pointer = GetSlotPointer(kind, record, slot).pointer;
      if (pointer != 0) outcomes_.Prefetch(kind, slot, NextClassIfKnown(kind, record, slot), pointer);
    }
  }
  // The order matters: an outcome can depend on the class of slot + 1, which must still hold its
  // old-file pointer. If slot 3 went before slot 2, slot 2 would look up a new-file number in
  // tables keyed by old ones.
  for (int slot = 1; slot <= kSlots; ++slot) {
    const SlotPointer at = GetSlotPointer(kind, record, slot);
    if (at.pointer == 0 || ReuseOutcome(kind, record, slot, at)) continue;
    ProcessSlot(kind, recordNumber, record, slot, at);
  }
  if (UsaOptionChosen(selection_)) ApplyUsaMarks(kind, record, selection_.UsaOption, marks_);
}

NamePointer NameWalk::Place(NamePointer oldPointer, const NameText& text) {
  const bool unchanged = text == ReadOld(oldPointer) && text.back() == '\0';
  NamePointer& known = oldRecords_[static_cast<std::size_t>(oldPointer)].placedUnchanged;
  if (unchanged && known != 0) return known;
  const NamePointer placed = InsertNameTextIndexed(newNames_, index_, text, nextFreeRecord_);
  if (unchanged) known = placed;
  return placed;
}

inline StateClass NameWalk::NextClassIfKnown(RecordKind kind, std::span<const std::uint8_t> record, int slot) const {
  if (!outcomes_.ClassifiesNextSlot(kind, slot)) return 0;
  return memo_.KnownClass(kCountyMode, GetSlotPointer(kind, record, slot + 1).pointer);
}

inline bool NameWalk::ReuseOutcome(RecordKind kind, std::span<std::uint8_t> record, int slot, SlotPointer at) {
  // An outcome is kept only after its old record was read: one that is
  // known needs no read.
  if (followsTexts_) return false;
  const StateClass nextClass = NextClassIfKnown(kind, record, slot);
  // With class 0 the outcome cannot be looked up yet; ProcessSlot may still find it, since it
  // classifies the neighbour by reading.
  if (outcomes_.ClassifiesNextSlot(kind, slot) && nextClass == 0) return false;
  const SlotOutcomes::Outcome known = outcomes_.Known(kind, slot, nextClass, at.pointer);
  if (known == 0) return false;
  ApplyOutcome(known, record, at);
  return true;
}

void NameWalk::ApplyOutcome(SlotOutcomes::Outcome outcome, std::span<std::uint8_t> record, SlotPointer at) {
  SetSlotPointer(record, SlotOutcomes::PlacedOf(outcome), at.lowPosition, at.highPosition);
  SlotOutcomes::AddMarksOf(outcome, marks_);
}

void NameWalk::ProcessSlot(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record, int slot,
                           SlotPointer at) {
  if (observer_) observer_->BeforeSlot(kind, recordNumber, slot, record);
  if (SlotOutcomes::Outcome* known = KnownOutcome(kind, record, slot, at.pointer); known && *known != 0) {
    return ApplyOutcome(*known, record, at);
  }
  const std::optional<SlotOutcomes::Outcome> outcome = ReHome(kind, record, slot, at);
  if (!outcome) return;
  // Looked up again because the first call gives null for an old record not yet read, and ReHome
  // has read it since. The key stays the old pointer in |at|, though the slot now holds the new
  // one.
  if (SlotOutcomes::Outcome* known = KnownOutcome(kind, record, slot, at.pointer)) *known = *outcome;
}

SlotOutcomes::Outcome* NameWalk::KnownOutcome(RecordKind kind, std::span<const std::uint8_t> record, int slot,
                                              NamePointer oldRecord) {
  if (followsTexts_ || !oldRecords_[static_cast<std::size_t>(oldRecord)].read) return nullptr;
  if (!outcomes_.ClassifiesNextSlot(kind, slot)) return outcomes_.At(kind, slot, 0, oldRecord);
  const PlaceSlot place{kind, record, slot, selection_, readOld_, &memo_};
  return outcomes_.At(kind, slot, ClassifyPlaceSlot(place, kCountyMode, slot + 1), oldRecord);
}

std::optional<SlotOutcomes::Outcome> NameWalk::ReHome(RecordKind kind, std::span<std::uint8_t> record, int slot,
                                                     SlotPointer at) {
  const std::string_view read = ReadOld(at.pointer);
  NameText& text = text_;
  text.assign(read);
  const PlaceSlot place{kind, record, slot, selection_, readOld_, &memo_};
  ApplyCountyHook(place, text);
  if (followsTexts_) afterCounty_.assign(text);
  ApplyStateHook(place, text);
  // Kept apart from marks_ so that the packed outcome carries this slot's marks alone, not those
  // of earlier slots in the record.
  UsaMarks slotMarks;
  MarkUsaPlace(place, text, slotMarks);
  const NamePointer placed = Place(at.pointer, text);
  const SlotOutcomes::Outcome outcome = SlotOutcomes::Pack(placed, slotMarks);
  ApplyOutcome(outcome, record, at);
  if (followsTexts_) {
    observer_->AfterSlot(read, afterCounty_, text, placed);
    return std::nullopt;
  }
  // Other texts leave no outcome behind, so the next like slot is edited and inserted anew.
  if (text.size() != kNameTextSize || text.back() != '\0') return std::nullopt;
  return outcome;
}

}  // namespace rollshear
