#include "app/rebuild.h"

#include <algorithm>
#include <array>
#include <future>
#include <optional>
#include <string>

#include "app/exchange.h"
#include "app/run_stops.h"
#include "app/walk_memory.h"
#include "paf/name_file.h"
#include "paf/name_tree_index.h"
#include "places/county_terms.h"
#include "places/state_class.h"
#include "places/state_codes.h"
#include "places/usa_level.h"
#include "platform/record_buffer.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// What the three hooks do at one slot, for the choices of the run.
struct SlotHooks {
  bool county = false;  // the county edit, by the class of the next slot's text
  bool state = false;   // the state edit
  int usaMark = -1;     // the USA mark the slot may set; -1: none
  std::uint8_t group = 0;
};

// The hooks of every slot, from the hooks' own tables. Slots where they do
// the same share a group.
class HooksOfSlots {
 public:
  explicit HooksOfSlots(const EditSelection& selection) {
    for (RecordKind kind : {kIndividual, kMarriage}) {
      for (int slot = 1; slot <= SlotCount(kind); ++slot) {
        SlotHooks hooks{CountyHookActsAt(kind, slot, selection), StateHookActsAt(kind, slot, selection),
                        UsaMarkOfSlot(kind, slot, selection.UsaOption)};
        hooks.group = GroupOf(hooks);
        hooks_[Index(kind, slot)] = hooks;
      }
    }
  }

  const SlotHooks& At(RecordKind kind, int slot) const { return hooks_[Index(kind, slot)]; }

 private:
  static std::size_t Index(RecordKind kind, int slot) {
    return static_cast<std::size_t>((kind == kMarriage ? kIndividualSlots : 0) + slot - 1);
  }

  std::uint8_t GroupOf(const SlotHooks& hooks) {
    for (std::size_t group = 0; group < groups_.size(); ++group) {
      const SlotHooks& other = groups_[group];
      if (other.county == hooks.county && other.state == hooks.state && other.usaMark == hooks.usaMark) {
        return static_cast<std::uint8_t>(group);
      }
    }
    groups_.push_back(hooks);
    return static_cast<std::uint8_t>(groups_.size() - 1);
  }

  std::array<SlotHooks, kIndividualSlots + kMarriageSlots> hooks_{};
  std::vector<SlotHooks> groups_;
};

const char* FileOf(RecordKind kind) { return kind == kMarriage ? "MARR2.DAT" : "INDIV2.DAT"; }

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
        const SlotOutcome outcome = ReHome(kind, recordNumber, record, slot, at.pointer);
        SetSlotPointer(record, outcome.placed, at.lowPosition, at.highPosition);
        outcome.AddMarkTo(marks);
      } catch (const RunError& error) {
        if constexpr (kFollowed) TellKeptSlots(kind, recordNumber);
        throw WithSlot(error, kind, recordNumber, record, slot);
      }
    }
    ApplyUsaMarks(kind, record, selection_.UsaOption, marks);
    if constexpr (kFollowed) {
      TellKeptSlots(kind, recordNumber);
      observer_->Rewritten(kind, recordNumber, record);
    }
  }


  // One slot, whose pointer still leads into the old name file, as do
  // those of every later slot of the record: its text read from there,
  // edited by the hooks and placed in the new tree. Inline up to the
  // outcome of a slot like one met before, which nearly every slot has.
  [[gnu::always_inline]] inline SlotOutcome ReHome(RecordKind kind, std::int64_t recordNumber,
                                                   std::span<const std::uint8_t> record, int slot,
                                                   NamePointer oldRecord) {
    const SlotHooks& hooks = hooks_.At(kind, slot);
    // The county hook asks about the place's next level, classified as the
    // old name file holds it.
    const StateClass nextClass =
        hooks.county ? memory_.ClassOf(kCountyMode, GetSlotPointer(kind, record, slot + 1).pointer) : kNoClass;
    const SlotKey key{hooks.group, nextClass, oldRecord};
    if (const SlotOutcome* known = memory_.Recall(key)) {
      if constexpr (kFollowed) TellAgain(slot, key, known->placed);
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
    if (hooks.county) ApplyCountyEdit(selection_, nextClass, text_);
    if constexpr (kFollowed) afterCounty_.assign(text_);
    if (hooks.state) ApplyStateEdit(selection_, text_);
    SlotOutcome outcome;
    if (hooks.usaMark >= 0) {
      // Option 5 judges the state as the old name file holds it.
      const char option = selection_.UsaOption;
      const StateClass slotClass = UsaHookClassifiesSlot(option) ? memory_.ClassOf(kPlainMode, oldRecord) : kNoClass;
      if (MarksUsaPlace(option, slotClass, text_)) outcome.usaMark = static_cast<std::int8_t>(hooks.usaMark);
    }
    // Every record of the new name file lies below 65536: InsertNameText
    // stops the walk before one would not.
    outcome.placed = static_cast<std::uint16_t>(InsertNameTextIndexed(newNames_, index_, text_, nextFreeRecord_));
    if constexpr (kFollowed) {
      TellKeptSlots(kind, recordNumber);
      observer_->ReHomed(kind, recordNumber, slot, read, afterCounty_, text_, outcome.placed);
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
  void TellAgain(int slot, const SlotKey& key, NamePointer placed) {
    const RecalledTexts recalled = memory_.RecallTexts(key);
    keptSlots_[keptSlotsWaiting_++] = {slot, recalled.texts, recalled.number, placed};
  }

  void TellKeptSlots(RecordKind kind, std::int64_t recordNumber) {
    if (keptSlotsWaiting_ == 0) return;
    observer_->ReHomedManyAsKept(kind, recordNumber, std::span<const KeptSlot>(keptSlots_.data(), keptSlotsWaiting_));
    keptSlotsWaiting_ = 0;
  }

  // A failed read of the old name file, told with the slot behind it: the
  // slot in hand, or the later slot the county hook looked at.
  static RunError WithSlot(const RunError& error, RecordKind kind, std::int64_t recordNumber,
                           std::span<const std::uint8_t> record, int slot) {
    if (error.code() != ErrorCode::kReadFailed || error.file() != kOldNameFileName || !error.record()) return error;
    int pointing = slot;
    for (int later = slot; later <= SlotCount(kind); ++later) {
      if (GetSlotPointer(kind, record, later).pointer == *error.record()) {
        pointing = later;
        break;
      }
    }
    return RunError(ErrorCode::kReadFailed,
                    std::string(FileOf(kind)) + " record " + std::to_string(recordNumber) + " slot " +
                        std::to_string(pointing) + " points to name record " + std::to_string(*error.record()) +
                        ", beyond the end of NAME2.DAT");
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
  std::array<KeptSlot, kIndividualSlots> keptSlots_{};
  std::size_t keptSlotsWaiting_ = 0;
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

std::unique_ptr<RecordFile> OpenGuarded(FileSystem& fs, const std::string& path, std::size_t recordSize,
                                        const char* displayName) {
  OpenResult opened = fs.OpenRecordFile(path, recordSize, displayName);
  if (!opened.file) throw RunError(OpenErrorCode(opened.osError), "open failed", displayName);
  return std::move(opened.file);
}

// The old name file and the record files, opened for the walks.
void OpenRecordFiles(FileSystem& fs, const DataFiles& files, OpenDataSet& open) {
  open.oldNames = OpenGuarded(fs, files.names, kNameRecordSize, kOldNameFileName);
  open.individuals = OpenGuarded(fs, files.individuals, kIndividualRecordSize, "INDIV2.DAT");
  open.marriages = OpenGuarded(fs, files.marriages, kMarriageRecordSize, "MARR2.DAT");
}

// NAME2.TMP started, and grown at once to |grownSize| records. Returns the
// record the first new node goes to.
std::int32_t StartNewNames(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                           OpenDataSet& open, std::int64_t grownSize) {
  std::int32_t nextFreeRecord = 0;
  open.newNames =
      StartNewNameFile(fs, files.newNames, selection.UsaOption == kPutUsaAtLevelFour, nextFreeRecord);
  open.newNames->GrowTo(grownSize * static_cast<std::int64_t>(kNameRecordSize));
  return nextFreeRecord;
}

// NAME2.TMP's final header, after the walks.
RebuildSizes FinishNewNames(OpenDataSet& open) {
  const RebuildSizes sizes{open.oldNames->SizeInRecords(), open.newNames->SizeInRecords()};
  FinishNewNameFile(*open.newNames, sizes.newSize);
  return sizes;
}

// The bytes of the file at |path| as read.
std::span<const std::uint8_t> AsRead(const FilesAsRead& asRead, const std::string& path) {
  const FileSystem::Bytes* bytes = asRead.Find(path);
  return bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>();
}

// The rehearsal's copy of the file at |path|, as its walks left it.
const FileSystem::Bytes& CopyLeftBy(const Rehearsal& rehearsal, const std::string& path, const char* displayName) {
  const FileSystem::Bytes* bytes = rehearsal.copies.PeekFile(path);
  if (!bytes) ThrowChangedSinceRehearsal(displayName);
  return *bytes;
}

// What the replay of the rehearsal's walks does not compare record by
// record must be as the rehearsal found it: the old name file, whose texts
// the walks placed, and the length of each record file, which says where
// the walks end.
void RequireUnchangedSinceRehearsal(FileSystem& fs, const DataFiles& files, const FilesAsRead& asRead,
                                    OpenDataSet& open) {
  const FileSystem::Bytes* names = asRead.Find(files.names);
  if (!names || fs.ReadWholeFile(files.names) != *names) ThrowChangedSinceRehearsal(kOldNameFileName);
  const auto length = [&asRead](const std::string& path) {
    return static_cast<std::int64_t>(AsRead(asRead, path).size());
  };
  if (open.individuals->LengthInBytes() != length(files.individuals)) ThrowChangedSinceRehearsal("INDIV2.DAT");
  if (open.marriages->LengthInBytes() != length(files.marriages)) ThrowChangedSinceRehearsal("MARR2.DAT");
}

// A file the run expects to find holding exactly |bytes|.
struct ExpectedFile {
  const std::string& path;
  const char* displayName;
  const FileSystem::Bytes* bytes;  // null: the run made or read no such file
};

// How much of a file is read and compared at a time: the comparison holds
// no second copy of the data set.
constexpr std::size_t kComparedAtOnce = std::size_t{1} << 20;

// Whether the file at |file.path| holds |file.bytes| and nothing more, read
// through |piece| a part at a time.
bool HoldsExactly(FileSystem& fs, const ExpectedFile& file, std::vector<std::uint8_t>& piece) {
  if (!file.bytes) return false;
  OpenResult opened = fs.OpenRecordFile(file.path, 1, file.displayName);
  if (!opened.file) return false;
  try {
    const std::span<const std::uint8_t> expected(*file.bytes);
    if (opened.file->LengthInBytes() != static_cast<std::int64_t>(expected.size())) return false;
    for (std::size_t at = 0; at < expected.size(); at += piece.size()) {
      const std::span<std::uint8_t> read(piece.data(), std::min(piece.size(), expected.size() - at));
      opened.file->ReadRecords(static_cast<std::int64_t>(at), read);
      if (!std::equal(read.begin(), read.end(), expected.begin() + static_cast<std::ptrdiff_t>(at))) return false;
    }
    opened.file->Close();
  } catch (const RunError&) {
    return false;
  }
  return true;
}

}  // namespace

void OpenDataSet::SyncForExchange(SideWork policy) {
  // Each file is flushed through its own handle, so that on threads the
  // disk writes them together; of several failures the first in this order
  // is reported.
  std::array<std::future<void>, 3> flushes;
  const std::array<RecordFile*, 3> files = {newNames.get(), individuals.get(), marriages.get()};
  for (std::size_t i = 0; i < files.size(); ++i) {
    flushes[i] = StartSideWork(policy, [file = files[i]] { file->Sync(); });
  }
  for (std::future<void>& flush : flushes) flush.get();
}

void OpenDataSet::CloseAll() {
  oldNames->Close();
  individuals->Close();
  marriages->Close();
  newNames->Close();
}

RebuildSizes RebuildNameFile(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                             WalkProgress& progress, OpenDataSet& open, const RebuildChoices& choices) {
  OpenRecordFiles(fs, files, open);
  const std::int32_t nextFreeRecord = StartNewNames(fs, files, selection, open, 0);
  RecordFile* individuals = open.individuals.get();
  RecordFile* marriages = open.marriages.get();
  RecordFile* newNames = open.newNames.get();
  std::array<std::unique_ptr<RecordFile>, 3> noting;
  if (choices.journal) {
    noting = {choices.journal->NotingRecordWrites(kIndividual, *individuals),
              choices.journal->NotingRecordWrites(kMarriage, *marriages),
              choices.journal->NotingNameWrites(*newNames)};
    individuals = noting[0].get();
    marriages = noting[1].get();
    newNames = noting[2].get();
  }
  const std::unique_ptr<RecordRewriter> walk = MakeWalk(choices, *open.oldNames, *newNames, selection, nextFreeRecord);
  WalkRecordFiles(*individuals, *marriages, progress, *walk);
  return FinishNewNames(open);
}

void StartReplay(FileSystem& fs, const DataFiles& files, const EditSelection& selection, OpenDataSet& open,
                 const Rehearsal& rehearsal) {
  OpenRecordFiles(fs, files, open);
  RequireUnchangedSinceRehearsal(fs, files, rehearsal.asRead, open);
  // The rehearsal walked no NAME2.TMP: one now is another program's.
  if (fs.Exists(files.newNames)) ThrowChangedSinceRehearsal(kNewNameFileName);
  StartNewNames(fs, files, selection, open, rehearsal.newSize);
  GiveNameFileAccess(fs, files);
}

RebuildSizes Replay(const DataFiles& files, WalkProgress& progress, OpenDataSet& open, Rehearsal& rehearsal) {
  // The records come straight from the rehearsal's copies.
  const RehearsedRecordFiles recordFiles{AsRead(rehearsal.asRead, files.individuals),
                                       AsRead(rehearsal.asRead, files.marriages),
                                       CopyLeftBy(rehearsal, files.individuals, "INDIV2.DAT"),
                                       CopyLeftBy(rehearsal, files.marriages, "MARR2.DAT")};
  JournalReplay replay(rehearsal.journal, recordFiles, *open.newNames);
  WalkRecordFilesByBlocks(*open.individuals, *open.marriages, progress, replay);
  replay.RequireComplete();
  if (open.newNames->SizeInRecords() != rehearsal.newSize) ThrowChangedSinceRehearsal(kNewNameFileName);
  return FinishNewNames(open);
}

void RequireFilesAsReplayed(FileSystem& fs, const DataFiles& files, const Rehearsal& rehearsal) {
  const std::array<ExpectedFile, 4> expected = {{
      {files.names, kOldNameFileName, rehearsal.asRead.Find(files.names)},
      {files.individuals, "INDIV2.DAT", rehearsal.copies.PeekFile(files.individuals)},
      {files.marriages, "MARR2.DAT", rehearsal.copies.PeekFile(files.marriages)},
      {files.newNames, kNewNameFileName, rehearsal.copies.PeekFile(files.newNames)},
  }};
  std::vector<std::uint8_t> piece(kComparedAtOnce);
  for (const ExpectedFile& file : expected) {
    if (!HoldsExactly(fs, file, piece)) {
      throw RunError(ErrorCode::kChangedDuringRun, "another program changed the data files during the run",
                     file.displayName);
    }
  }
}

std::vector<FileState> StatesAfterTheRun(const DataFiles& files, const Rehearsal& rehearsal) {
  // NAME2.TMP's bytes are NAME2.DAT's then.
  const auto stateOf = [&rehearsal](const std::string& path, const std::string& pathAfter, const char* displayName) {
    return StateOf(pathAfter, CopyLeftBy(rehearsal, path, displayName));
  };
  return {stateOf(files.individuals, files.individuals, "INDIV2.DAT"),
          stateOf(files.marriages, files.marriages, "MARR2.DAT"),
          stateOf(files.newNames, files.names, kNewNameFileName)};
}

}  // namespace rollshear
