#include "app/dry_run.h"

#include <array>

#include "app/run_stops.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"
#include "platform/memory_hints.h"
#include "platform/null_console.h"

namespace rollshear {
namespace {

// Remembers where the walk is, so that a stop can name the record and slot.
class PositionTracker : public WalkObserver {
 public:
  explicit PositionTracker(WalkObserver* next) : next_(next) {}

  void BeforeSlot(RecordKind kind, std::int64_t recordNumber, int slot,
                  std::span<const std::uint8_t> record) override {
    // The slots from the one in hand on are as the record was read, so one
    // copy per record is enough to find the slot behind a stop.
    if (kind != kind_ || recordNumber != recordNumber_) std::copy(record.begin(), record.end(), record_.begin());
    kind_ = kind;
    recordNumber_ = recordNumber;
    slot_ = slot;
    if (next_) next_->BeforeSlot(kind, recordNumber, slot, record);
  }
  void AfterSlot(std::string_view read, std::string_view afterCounty, std::string_view placed,
                 NamePointer placedRecord) override {
    if (next_) next_->AfterSlot(read, afterCounty, placed, placedRecord);
  }
  bool FollowsTexts() const override { return next_ && next_->FollowsTexts(); }

  // "INDIV2.DAT record 12 slot 8 points to name record 700": the slot in
  // hand, or the later slot of the same record that the classification read.
  std::string DescribeSlotPointingTo(std::int64_t nameRecord) const {
    int slot = slot_;
    for (int s = slot_; s <= SlotCount(kind_); ++s) {
      if (GetSlotPointer(kind_, std::span(record_.data(), RecordSize(kind_)), s).pointer == nameRecord) {
        slot = s;
        break;
      }
    }
    return std::string(kind_ == kMarriage ? "MARR2.DAT" : "INDIV2.DAT") + " record " +
           std::to_string(recordNumber_) + " slot " + std::to_string(slot) + " points to name record " +
           std::to_string(nameRecord);
  }

 private:
  WalkObserver* next_;
  RecordKind kind_ = kIndividual;
  std::int64_t recordNumber_ = 0;
  int slot_ = 0;
  std::array<std::uint8_t, kIndividualRecordSize> record_{};
};

std::string Explain(const RunError& error, const PositionTracker& position) {
  const bool recordFile = error.file() == "INDIV2.DAT" || error.file() == "MARR2.DAT";
  if (error.code() == ErrorCode::kReadFailed && recordFile && error.record()) {
    return error.file() + " ends with a partial record after record " + std::to_string(*error.record() - 1);
  }
  if (error.code() == ErrorCode::kReadFailed && error.file() == kOldNameFileName && error.record()) {
    return position.DescribeSlotPointingTo(*error.record()) + ", beyond the end of NAME2.DAT";
  }
  if (error.code() == ErrorCode::kNameFileFull) return "the new name file would need more than 65536 records";
  return error.what();
}

// Puts a copy of the file at |path| into |memory|. A directory stays a
// directory; a file that cannot be read fails as its open would.
std::optional<RunError> CopyFile(FileSystem& disk, MemoryFileSystem& memory, const FilesAsRead& asRead,
                                 const std::string& path, const char* displayName) {
  if (const FileSystem::Bytes* bytes = asRead.Find(path)) {
    FileSystem::Bytes copy;
    ReserveLarge(copy, bytes->size());
    copy.assign(bytes->begin(), bytes->end());
    memory.SetFile(path, std::move(copy));
  } else if (disk.IsDirectory(path)) {
    memory.AddDirectory(path);
  } else if (disk.Exists(path)) {
    return RunError(ErrorCode::kAccessDenied, std::string("open failed, ") + displayName + kNothingChanged);
  }
  return std::nullopt;
}

}  // namespace

std::optional<RunError> CopyIntoMemory(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                                       MemoryFileSystem& memory) {
  struct Copied {
    const std::string& path;
    const char* displayName;
  };
  // No run starts over a NAME2.TMP (it stops, or removes one that a run
  // left before it wrote a record): the copies hold none either.
  const std::array<Copied, 3> copies = {{{files.names, kOldNameFileName},
                                         {files.individuals, "INDIV2.DAT"},
                                         {files.marriages, "MARR2.DAT"}}};
  for (const Copied& copy : copies) {
    if (std::optional<RunError> failed = CopyFile(disk, memory, asRead, copy.path, copy.displayName)) return failed;
  }
  return std::nullopt;
}

DryRunOutcome RebuildInMemory(MemoryFileSystem& memory, const DataFiles& files, const EditSelection& selection,
                              WalkObserver* observer, WalkJournal* journal) {
  DryRunOutcome outcome;
  PositionTracker position(observer);
  NullConsole screen;
  OpenDataSet open;
  try {
    outcome.sizes = RebuildNameFile(memory, files, selection, screen, open, &position, journal);
  } catch (const RunError& error) {
    outcome.stop = RunError(error.code(), Explain(error, position) + kNothingChanged);
  }
  return outcome;
}

namespace {

// CopyIntoMemory into |memory|, then RebuildInMemory.
DryRunOutcome CheckOnCopies(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                            const EditSelection& selection, MemoryFileSystem& memory, WalkObserver* observer,
                            WalkJournal* journal) {
  if (std::optional<RunError> failed = CopyIntoMemory(disk, files, asRead, memory)) {
    DryRunOutcome outcome;
    outcome.stop = failed;
    return outcome;
  }
  return RebuildInMemory(memory, files, selection, observer, journal);
}

}  // namespace

DryRunOutcome CheckBeforeWriting(FileSystem& disk, const DataFiles& files, const EditSelection& selection,
                                 WalkObserver* observer) {
  MemoryFileSystem memory;
  return CheckOnCopies(disk, files, FilesAsRead::Read(disk, AllDataFilePaths(files)), selection, memory, observer,
                       nullptr);
}

DryRunOutcome CheckForRewrite(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                              const EditSelection& selection) {
  auto walk = std::make_unique<CheckedWalk>();
  walk->asRead = asRead;
  DryRunOutcome outcome = CheckOnCopies(disk, files, asRead, selection, walk->copies, nullptr, &walk->journal);
  if (outcome.sizes) {
    walk->newSize = outcome.sizes->newSize;
    outcome.walk = std::move(walk);
  }
  return outcome;
}

}  // namespace rollshear
