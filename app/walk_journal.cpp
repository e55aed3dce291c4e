#include "app/walk_journal.h"

#include <algorithm>
#include <cstring>

#include "platform/run_error.h"

namespace rollshear {
namespace {

// A record file whose writes are noted in a journal; everything else is
// the wrapped file's.
class NotingRecordFile : public RecordFile {
 public:
  NotingRecordFile(RecordFile& file, WalkJournal& journal, std::optional<RecordKind> recordKind)
      : file_(file), journal_(journal), recordKind_(recordKind) {}

  void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) override { file_.ReadRecord(record, buffer); }
  void ReadRecords(std::int64_t first, std::span<std::uint8_t> buffer) override { file_.ReadRecords(first, buffer); }
  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    if (!recordKind_) {
      file_.WriteRecord(record, buffer);
      return journal_.NoteNameWrite(record, buffer);
    }
    std::array<std::uint8_t, kIndividualRecordSize> asRead;
    const std::span<std::uint8_t> replaced(asRead.data(), buffer.size());
    file_.ReadRecord(record, replaced);
    file_.WriteRecord(record, buffer);
    journal_.NoteRecordWrite(*recordKind_, record, FingerprintOf(replaced));
  }
  void GrowTo(std::int64_t bytes) override { file_.GrowTo(bytes); }
  std::int64_t LengthInBytes() override { return file_.LengthInBytes(); }
  void Sync() override { file_.Sync(); }
  void StartWriting(std::int64_t first, std::int64_t count) override { file_.StartWriting(first, count); }
  void Close() override { file_.Close(); }
  std::size_t recordSize() const override { return file_.recordSize(); }
  const std::string& displayName() const override { return file_.displayName(); }

 private:
  RecordFile& file_;
  WalkJournal& journal_;
  std::optional<RecordKind> recordKind_;  // none for the name file
};

const char* FileNameOf(RecordKind kind) { return kind == kMarriage ? "MARR2.DAT" : "INDIV2.DAT"; }

// The finishing steps of SplitMix64: every bit of |x| moves every bit of
// the result.
std::uint64_t Mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

}  // namespace

std::uint64_t FingerprintOf(std::span<const std::uint8_t> bytes) {
  std::uint64_t fingerprint = Mix(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, std::min(sizeof word, bytes.size() - at));
    fingerprint = Mix(fingerprint ^ word);
  }
  return fingerprint;
}

std::unique_ptr<RecordFile> WalkJournal::NotingNameWrites(RecordFile& newNames) {
  // Two writes for each new node at most: room for them all is taken at
  // once, so that the journal never moves.
  nameWrites_.reserve(2 * kMaxNameRecords);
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

void WalkJournal::NoteRecordWrite(RecordKind kind, std::int64_t number, std::uint64_t fingerprintAsRead) {
  recordWrites_[IndexOf(kind)].push_back(
      {fingerprintAsRead, static_cast<std::int32_t>(number), static_cast<std::uint32_t>(nameWrites_.size())});
}

JournalReplay::JournalReplay(const WalkJournal& journal, RecordFile& checkedIndividuals,
                             RecordFile& checkedMarriages, RecordFile& newNames)
    : journal_(journal),
      checkedIndividuals_(checkedIndividuals),
      checkedMarriages_(checkedMarriages),
      newNames_(newNames) {}

void JournalReplay::Rewrite(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record) {
  const std::span<const WalkJournal::RecordWrite> writes = journal_.recordWrites(kind);
  std::size_t& next = nextRecordWrite_[kind == kMarriage ? 1 : 0];
  if (next == writes.size() || writes[next].number != recordNumber ||
      writes[next].fingerprintAsRead != FingerprintOf(record)) {
    ThrowChangedSinceCheck(FileNameOf(kind), recordNumber);
  }
  const WalkJournal::RecordWrite& write = writes[next++];
  const std::span<const WalkJournal::NameWrite> nameWrites = journal_.nameWrites();
  for (; nextNameWrite_ < write.nameWritesEnd; ++nextNameWrite_) {
    newNames_.WriteRecord(nameWrites[nextNameWrite_].record, nameWrites[nextNameWrite_].bytes);
  }
  (kind == kMarriage ? checkedMarriages_ : checkedIndividuals_).ReadRecord(recordNumber, record);
}

void JournalReplay::RequireComplete() const {
  const bool allRecords = nextRecordWrite_[0] == journal_.recordWrites(kIndividual).size() &&
                          nextRecordWrite_[1] == journal_.recordWrites(kMarriage).size();
  if (!allRecords || nextNameWrite_ != journal_.nameWrites().size()) ThrowChangedSinceCheck(kNewNameFileName);
}

void ThrowChangedSinceCheck(const std::string& file, std::optional<std::int64_t> record) {
  throw RunError(ErrorCode::kWriteFailed, "the data files changed after the check before writing", file, record);
}

}  // namespace rollshear
