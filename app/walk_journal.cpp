#include "app/walk_journal.h"

#include <algorithm>
#include <optional>

#include "platform/memory_hints.h"

namespace rollshear {
namespace {

// A record file whose writes are noted in a journal; everything else is
// the wrapped file's.
class NotingRecordFile : public RecordFileWrapper {
 public:
  NotingRecordFile(RecordFile& file, WalkJournal& journal, std::optional<RecordKind> recordKind)
      : RecordFileWrapper(file), journal_(journal), recordKind_(recordKind) {}

  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    // The write goes first: one that throws leaves no note in the journal.
    RecordFileWrapper::WriteRecord(record, buffer);
    if (recordKind_) return journal_.NoteRecordWrite(*recordKind_, record);
    journal_.NoteNameWrite(record, buffer);
  }

 private:
  WalkJournal& journal_;
  std::optional<RecordKind> recordKind_;  // none for the name file
};

}  // namespace

std::unique_ptr<RecordFile> WalkJournal::NotingNameWrites(RecordFile& newNames, std::int64_t nodes) {
  // Two writes for each new node: room for them all is taken at once, so
  // that the journal seldom moves, and no more, so that a small data set
  // takes little memory.
  ReserveLarge(nameWrites_, 2 * static_cast<std::size_t>(std::clamp<std::int64_t>(nodes, 1, kMaxNameRecords)));
  return std::make_unique<NotingRecordFile>(newNames, *this, std::nullopt);
}

std::unique_ptr<RecordFile> WalkJournal::NotingRecordWrites(RecordKind kind, RecordFile& records) {
  // Room for one write per record; further writes would just make the vector grow.
  recordWrites_[IndexOf(kind)].reserve(static_cast<std::size_t>(records.SizeInRecords()));
  return std::make_unique<NotingRecordFile>(records, *this, kind);
}

void WalkJournal::NoteNameWrite(std::int64_t record, std::span<const std::uint8_t> bytes) {
  NameWrite& write = nameWrites_.emplace_back();
  write.record = static_cast<std::int32_t>(record);
  std::copy(bytes.begin(), bytes.end(), write.bytes.begin());
}

void WalkJournal::NoteRecordWrite(RecordKind kind, std::int64_t number) {
  // The count of name writes at this moment closes the record's share. If two name writes come
  // before record 1 and none between it and record 2, both get 2, and the replay writes no names
  // for record 2.
  recordWrites_[IndexOf(kind)].push_back(
      {static_cast<std::int32_t>(number), static_cast<std::uint32_t>(nameWrites_.size())});
}

namespace {

template <typename Write>
std::span<Write> AddWrites(std::vector<Write>& writes, std::size_t count) {
  const std::size_t start = writes.size();
  writes.resize(start + count);
  return std::span<Write>(writes).subspan(start);
}

}  // namespace

std::span<WalkJournal::RecordWrite> WalkJournal::AddRecordWrites(RecordKind kind, std::size_t count) {
  return AddWrites(recordWrites_[IndexOf(kind)], count);
}

std::span<WalkJournal::NameWrite> WalkJournal::AddNameWrites(std::size_t count) {
  return AddWrites(nameWrites_, count);
}

}  // namespace rollshear
