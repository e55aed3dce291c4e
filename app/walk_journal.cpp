#include "app/walk_journal.h"

#include <algorithm>
#include <cstring>

#include "app/run_stops.h"
#include "paf/data_file_names.h"
#include "platform/memory_hints.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// A record file whose writes are noted in a journal; everything else is
// the wrapped file's.
class NotingRecordFile : public RecordFileWrapper {
 public:
  NotingRecordFile(RecordFile& file, WalkJournal& journal, std::optional<RecordKind> recordKind)
      : RecordFileWrapper(file), journal_(journal), recordKind_(recordKind) {}

  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    RecordFileWrapper::WriteRecord(record, buffer);
    if (recordKind_) return journal_.NoteRecordWrite(*recordKind_, record);
    journal_.NoteNameWrite(record, buffer);
  }

 private:
  WalkJournal& journal_;
  std::optional<RecordKind> recordKind_;  // none for the name file
};

}  // namespace

std::unique_ptr<RecordFile> WalkJournal::NotingNameWrites(RecordFile& newNames) {
  // Two writes for each new node at most: room for them all is taken at
  // once, so that the journal never moves.
  ReserveLarge(nameWrites_, 2 * kMaxNameRecords);
  return std::make_unique<NotingRecordFile>(newNames, *this, std::nullopt);
}

std::unique_ptr<RecordFile> WalkJournal::NotingRecordWrites(RecordKind kind, RecordFile& records) {
  recordWrites_[IndexOf(kind)].reserve(static_cast<std::size_t>(records.SizeInRecords()));
  return std::make_unique<NotingRecordFile>(records, *this, kind);
}

void WalkJournal::NoteNameWrite(std::int64_t record, std::span<const std::uint8_t> bytes) {
  NameWrite& write = nameWrites_.emplace_back();
  write.record = static_cast<std::int32_t>(record);
  std::copy(bytes.begin(), bytes.end(), write.bytes.begin());
}

void WalkJournal::NoteRecordWrite(RecordKind kind, std::int64_t number) {
  recordWrites_[IndexOf(kind)].push_back(
      {static_cast<std::int32_t>(number), static_cast<std::uint32_t>(nameWrites_.size())});
}

JournalReplay::JournalReplay(const WalkJournal& journal, RehearsedRecordFiles rehearsed, RecordFile& newNames)
    : journal_(journal), rehearsed_(rehearsed), newNames_(newNames) {}

void JournalReplay::RewriteBlock(RecordKind kind, RecordFile& file, std::int64_t first,
                                 std::span<const std::uint8_t> records) {
  const std::size_t size = RecordSize(kind);
  const std::span<const std::uint8_t> fileAsRead =
      kind == kMarriage ? rehearsed_.marriagesAsRead : rehearsed_.individualsAsRead;
  const std::size_t offset = static_cast<std::size_t>(first) * size;
  const std::span<const std::uint8_t> asRead = fileAsRead.subspan(std::min(offset, fileAsRead.size()));
  if (asRead.size() < records.size() || std::memcmp(records.data(), asRead.data(), records.size()) != 0) {
    const auto differs = std::mismatch(records.begin(), records.end(), asRead.begin(), asRead.end()).first;
    const auto byte = static_cast<std::int64_t>(differs - records.begin());
    ThrowChangedSinceRehearsal(DataFileName(DataFileOf(kind)), first + byte / static_cast<std::int64_t>(size));
  }
  // The block as the rehearsal left it; its walks changed no file's length.
  const std::span<const std::uint8_t> rehearsedFile =
      kind == kMarriage ? rehearsed_.marriages : rehearsed_.individuals;
  if (rehearsedFile.size() < offset + records.size()) ThrowChangedSinceRehearsal(DataFileName(DataFileOf(kind)), first);
  const std::span<const std::uint8_t> rehearsedBlock = rehearsedFile.subspan(offset, records.size());
  const std::int64_t end = first + static_cast<std::int64_t>(records.size() / size);
  const std::span<const WalkJournal::RecordWrite> writes = journal_.recordWrites(kind);
  const std::span<const WalkJournal::NameWrite> nameWrites = journal_.nameWrites();
  std::size_t& next = nextRecordWrite_[WalkJournal::IndexOf(kind)];
  for (; next < writes.size() && writes[next].number < end; ++next) {
    const WalkJournal::RecordWrite& write = writes[next];
    for (; nextNameWrite_ < write.nameWritesEnd; ++nextNameWrite_) {
      newNames_.WriteRecord(nameWrites[nextNameWrite_].record, nameWrites[nextNameWrite_].bytes);
    }
    const auto at = static_cast<std::size_t>(write.number - first) * size;
    file.WriteRecord(write.number, rehearsedBlock.subspan(at, size));
  }
}

void JournalReplay::RequireComplete() const {
  if (!AllWritten(kIndividual) || !AllWritten(kMarriage) || nextNameWrite_ != journal_.nameWrites().size()) {
    ThrowChangedSinceRehearsal(DataFileName(DataFile::kNewNames));
  }
}

bool JournalReplay::AllWritten(RecordKind kind) const {
  return nextRecordWrite_[WalkJournal::IndexOf(kind)] == journal_.recordWrites(kind).size();
}

void ThrowChangedSinceRehearsal(const std::string& file, std::optional<std::int64_t> record) {
  throw RunError(ErrorCode::kChangedDuringRun, "the data files changed after the check before writing", file, record);
}

}  // namespace rollshear
