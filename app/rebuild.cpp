#include "app/rebuild.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/slot_hooks.h"
#include "app/spread_walk.h"
#include "app/walk_memory.h"
#include "paf/data_file_names.h"
#include "paf/name_file.h"
#include "paf/name_tree_index.h"
#include "places/county_terms.h"
#include "places/state_class.h"
#include "places/state_codes.h"
#include "places/usa_level.h"
#include "platform/memory_file_system.h"
#include "platform/record_buffer.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// The walk: each live record's slots in ascending order, each slot's old
// text through the hooks into the new tree, then the USA marks. |Memory|
// is PlainWalkMemory or KeptWalkMemory. |kFollowed|: an observer follows
// the walk, known when the walk is made, so that a walk no one follows
// asks after none at every slot.
template <typename Memory, bool kFollowed>
class NameWalk final : public RecordRewriter {
 public:
  NameWalk(RecordFile& oldNames, RecordFile& newNames, const EditSelection& selection, std::int32_t nextFreeRecord,
           WalkObserver* observer)
      : newNames_(newNames),
        selection_(selection),
        hooks_(selection),
        memory_(oldNames),
        nextFreeRecord_(nextFreeRecord),
        observer_(observer) {
    index_.AddSeeds(newNames, nextFreeRecord);
  }

  void Rewrite(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record) override {
    if (kind == kMarriage) {
      RewriteOf<kMarriage>(recordNumber, WholeRecord<kMarriageRecordSize>(record));
    } else {
      RewriteOf<kIndividual>(recordNumber, WholeRecord<kIndividualRecordSize>(record));
    }
  }

 private:
  template <std::size_t kSize>
  static std::span<std::uint8_t, kSize> WholeRecord(std::span<std::uint8_t> record) {
    RequireOneRecord(record.size(), kSize);
    return record.first<kSize>();
  }

  // One live record, of a kind known at compile time: the walk's inner
  // loop. The record's length is known too, so that no slot's write asks
  // whether it lies within the record.
  template <RecordKind kind>
  void RewriteOf(std::int64_t recordNumber,
                 std::span<std::uint8_t, kind == kMarriage ? kMarriageRecordSize : kIndividualRecordSize> record) {
    constexpr int kSlots = kind == kMarriage ? kMarriageSlots : kIndividualSlots;
    UsaMarks marks;
#pragma GCC unroll 24
    for (int slot = 1; slot <= kSlots; ++slot) {
      const SlotPointer at = GetSlotPointer(kind, record, slot);
      if (at.pointer == 0) continue;
      try {
        const SlotOutcome outcome = Repoint(kind, recordNumber, record, slot, at.pointer);
        SetSlotPointer(record, outcome.placed, at.lowPosition, at.highPosition);
        outcome.AddMarkTo(marks);
      } catch (const RunError& error) {
        if constexpr (kFollowed) TellRecalledSlots(kind, recordNumber);
        throw WithSlot(error, kind, recordNumber, record, slot);
      }
    }
    ApplyUsaMarks(kind, record, selection_.UsaOption, marks);
    if constexpr (kFollowed) {
      TellRecalledSlots(kind, recordNumber);
      observer_->Rewritten(kind, recordNumber, record);
    }
  }


  // One slot, whose pointer still leads into the old name file, as do
  // those of every later slot of the record: its text read from there,
  // edited by the hooks and placed in the new tree. Inline up to the
  // outcome of a slot like one met before, which nearly every slot has.
  [[gnu::always_inline]] inline SlotOutcome Repoint(RecordKind kind, std::int64_t recordNumber,
                                                    std::span<const std::uint8_t> record, int slot,
                                                    NamePointer oldRecord) {
    const SlotHooks& hooks = hooks_.At(kind, slot);
    // The county hook asks about the place's next level, classified as the
    // old name file holds it.
    const StateClass nextClass =
        hooks.county ? memory_.ClassOf(kCountyMode, GetSlotPointer(kind, record, NextLevelSlot(kind, slot)).pointer)
                     : kNoClass;
    const SlotKey key{hooks.group, nextClass, oldRecord};
    if (const SlotOutcome* known = memory_.Recall(key)) {
      if constexpr (kFollowed) QueueRecalled(slot, key, known->placed);
      return *known;
    }
    return Place(kind, recordNumber, slot, hooks, key);
  }

  // A slot whose outcome is not known: its text read, edited and placed.
  [[gnu::noinline]] SlotOutcome Place(RecordKind kind, std::int64_t recordNumber, int slot, const SlotHooks& hooks,
                                      const SlotKey& key) {
    const NamePointer oldRecord = key.oldRecord;
    const StateClass nextClass = key.nextClass;
    const std::string_view read = memory_.OldText(oldRecord);
    text_.assign(read);
    SlotOutcome outcome;
    outcome.usaMark = EditSlotText(selection_, hooks, nextClass, text_, kFollowed ? &afterCounty_ : nullptr,
                                   [&] { return memory_.ClassOf(kPlainMode, oldRecord); });
    // Every record of the new name file lies below 65536: InsertNameText
    // stops the walk before one would not.
    outcome.placed = static_cast<std::uint16_t>(InsertNameTextIndexed(newNames_, index_, text_, nextFreeRecord_));
    if constexpr (kFollowed) {
      TellRecalledSlots(kind, recordNumber);
      observer_->Repointed(kind, recordNumber, slot, read, afterCounty_, text_, outcome.placed);
    }
    if (RepeatsWherePlaced(text_)) Keep(key, outcome, read);
    return outcome;
  }

  // An outcome kept for the slots like this one; for an observer only
  // together with the texts it was told, which those slots are told again.
  void Keep(const SlotKey& key, const SlotOutcome& outcome, std::string_view read) {
    if constexpr (!kFollowed) {
      memory_.Keep(key, outcome);
      return;
    }
    if (const std::optional<SlotTexts> texts = SlotTextsOf(read, afterCounty_, text_)) {
      memory_.KeepTexts(key, *texts);
      memory_.Keep(key, outcome);
    }
  }

  // A slot whose outcome is recalled, told as the slot it was kept for:
  // with the slots like it that follow, before the next slot told
  // otherwise, the record's end or a stop.
  void QueueRecalled(int slot, const SlotKey& key, NamePointer placed) {
    const RecalledTexts recalled = memory_.RecallTexts(key);
    recalledSlots_[recalledWaiting_++] = {slot, recalled.texts, recalled.number, placed};
  }

  void TellRecalledSlots(RecordKind kind, std::int64_t recordNumber) {
    if (recalledWaiting_ == 0) return;
    observer_->RepointedAsRecalled(kind, recordNumber,
                                   std::span<const RecalledSlot>(recalledSlots_.data(), recalledWaiting_));
    recalledWaiting_ = 0;
  }

  // A failed read of the old name file, told with the slot behind it: the
  // slot in hand, or the later slot the county hook looked at.
  static RunError WithSlot(const RunError& error, RecordKind kind, std::int64_t recordNumber,
                           std::span<const std::uint8_t> record, int slot) {
    const std::string oldNames = DataFileName(DataFile::kNames);
    if (error.code() != ErrorCode::kReadFailed || error.file() != oldNames || !error.record()) return error;
    int pointing = slot;
    for (int later = slot; later <= SlotCount(kind); ++later) {
      if (GetSlotPointer(kind, record, later).pointer == *error.record()) {
        pointing = later;
        break;
      }
    }
    return RunError(ErrorCode::kReadFailed,
                    DataFileName(DataFileOf(kind)) + " record " + std::to_string(recordNumber) + " slot " +
                        std::to_string(pointing) + " points to name record " + std::to_string(*error.record()) +
                        ", beyond the end of " + oldNames);
  }

  RecordFile& newNames_;
  const EditSelection& selection_;
  HooksOfSlots hooks_;
  Memory memory_;
  NameTreeIndex index_;
  std::int32_t nextFreeRecord_;
  WalkObserver* observer_;
  // The current text, and what the county edit made of it (only for an
  // observer); reused from slot to slot.
  NameText text_;
  NameText afterCounty_;
  // For an observer: the recalled slots of the record in hand not told yet.
  std::array<RecalledSlot, kIndividualSlots> recalledSlots_{};
  std::size_t recalledWaiting_ = 0;
};

template <typename Memory>
std::unique_ptr<RecordRewriter> MakeWalkOf(WalkObserver* observer, RecordFile& oldNames, RecordFile& newNames,
                                           const EditSelection& selection, std::int32_t nextFreeRecord) {
  if (observer) return std::make_unique<NameWalk<Memory, true>>(oldNames, newNames, selection, nextFreeRecord, observer);
  return std::make_unique<NameWalk<Memory, false>>(oldNames, newNames, selection, nextFreeRecord, nullptr);
}

std::unique_ptr<RecordRewriter> MakeWalk(const RebuildChoices& choices, RecordFile& oldNames, RecordFile& newNames,
                                         const EditSelection& selection, std::int32_t nextFreeRecord) {
  if (choices.memory == WalkMemory::kPlain) {
    return MakeWalkOf<PlainWalkMemory>(choices.observer, oldNames, newNames, selection, nextFreeRecord);
  }
  return MakeWalkOf<KeptWalkMemory>(choices.observer, oldNames, newNames, selection, nextFreeRecord);
}

// The records a spread walk walked, told as a walk by blocks tells them.
void TellWalked(RecordFile& individuals, RecordFile& marriages, WalkProgress& progress) {
  progress.IndividualWalkBegins();
  progress.AtIndividuals(1, std::max<std::int64_t>(individuals.SizeInRecords() - 1, 0));
  if (marriages.SizeInRecords() < 2) return;
  progress.MarriageWalkBegins();
  progress.AtMarriages(1, marriages.SizeInRecords() - 1);
}

std::unique_ptr<RecordFile> OpenGuarded(FileSystem& fs, const DataFiles& files, DataFile file,
                                        std::size_t recordSize) {
  const std::string displayName = DataFileName(file);
  OpenResult opened = fs.OpenRecordFile(files.PathOf(file), recordSize, displayName);
  if (!opened.file) throw RunError(OpenErrorCode(opened.osError), "open failed", displayName);
  return std::move(opened.file);
}

}  // namespace

void OpenRecordFiles(FileSystem& fs, const DataFiles& files, OpenDataSet& open) {
  open.oldNames = OpenGuarded(fs, files, DataFile::kNames, kNameRecordSize);
  open.individuals = OpenGuarded(fs, files, DataFile::kIndividuals, kIndividualRecordSize);
  open.marriages = OpenGuarded(fs, files, DataFile::kMarriages, kMarriageRecordSize);
}

std::int32_t StartNewNames(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                           OpenDataSet& open, std::int64_t grownSize) {
  std::int32_t nextFreeRecord = 0;
  open.newNames =
      StartNewNameFile(fs, files.newNames, selection.UsaOption == kPutUsaAtLevelFour, nextFreeRecord);
  open.newNames->GrowTo(grownSize * static_cast<std::int64_t>(kNameRecordSize));
  return nextFreeRecord;
}

RebuildSizes FinishNewNames(OpenDataSet& open) {
  const RebuildSizes sizes{open.oldNames->SizeInRecords(), open.newNames->SizeInRecords()};
  FinishNewNameFile(*open.newNames, sizes.newSize);
  return sizes;
}

void OpenDataSet::CloseAll() {
  oldNames->Close();
  individuals->Close();
  marriages->Close();
  newNames->Close();
}

RebuildSizes RebuildInMemory(MemoryFileSystem& copies, const DataFiles& files, const EditSelection& selection,
                             WalkProgress& progress, OpenDataSet& open, const RebuildChoices& choices) {
  OpenRecordFiles(copies, files, open);
  const std::int32_t nextFreeRecord = StartNewNames(copies, files, selection, open, 0);
  RecordFile* individuals = open.individuals.get();
  RecordFile* marriages = open.marriages.get();
  RecordFile* newNames = open.newNames.get();
  std::array<std::unique_ptr<RecordFile>, 3> noting;
  if (choices.journal) {
    noting = {choices.journal->NotingRecordWrites(kIndividual, *individuals),
              choices.journal->NotingRecordWrites(kMarriage, *marriages),
              choices.journal->NotingNameWrites(*newNames, open.oldNames->SizeInRecords())};
    individuals = noting[0].get();
    marriages = noting[1].get();
    newNames = noting[2].get();
  }
  if (choices.memory == WalkMemory::kKept && !choices.observer && choices.threads > 1) {
    const SpreadWalkFiles spread{*open.oldNames, *open.individuals, *open.marriages, *open.newNames};
    if (WalkSpread(spread, choices.journal, selection, nextFreeRecord, choices.threads)) {
      TellWalked(*open.individuals, *open.marriages, progress);
      return FinishNewNames(open);
    }
    // Where the walk stops, the walk one slot at a time finds the slot.
  }
  const std::unique_ptr<RecordRewriter> walk = MakeWalk(choices, *open.oldNames, *newNames, selection, nextFreeRecord);
  WalkRecordFiles(*individuals, *marriages, progress, *walk);
  return FinishNewNames(open);
}

}  // namespace rollshear
