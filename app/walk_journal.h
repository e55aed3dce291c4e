// What the walks wrote on the rehearsal's copies, in the order they wrote it,
// so that the run on the disk makes the very same writes without walking
// again: for each record written back, the writes the new name file took
// for it, then the record itself, whose bytes the rehearsal's copy holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/record_walk.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/file_system.h"

namespace rollshear {

class WalkJournal {
 public:
  // A write into the new name file: the record and its bytes at that moment.
  struct NameWrite {
    std::int32_t record;
    NameRecord bytes;
  };
  // A record of INDIV2.DAT or MARR2.DAT written back; the name writes made
  // for it are those from the previous record's end up to |nameWritesEnd|.
  struct RecordWrite {
    std::int32_t number;
    std::uint32_t nameWritesEnd;
  };

  // |newNames| with every write noted here, after it is made.
  std::unique_ptr<RecordFile> NotingNameWrites(RecordFile& newNames);
  // |records| (INDIV2.DAT or MARR2.DAT) with every write noted here, after
  // it is made.
  std::unique_ptr<RecordFile> NotingRecordWrites(RecordKind kind, RecordFile& records);

  std::span<const NameWrite> nameWrites() const { return nameWrites_; }
  // The records written back to the file of |kind|, in order.
  std::span<const RecordWrite> recordWrites(RecordKind kind) const { return recordWrites_[IndexOf(kind)]; }

  void NoteNameWrite(std::int64_t record, std::span<const std::uint8_t> bytes);
  void NoteRecordWrite(RecordKind kind, std::int64_t number);

  // Where a record kind's entries stand in the per-kind arrays.
  static std::size_t IndexOf(RecordKind kind) { return kind == kMarriage ? 1 : 0; }

 private:

  std::vector<NameWrite> nameWrites_;
  std::array<std::vector<RecordWrite>, 2> recordWrites_;
};

// The bytes of INDIV2.DAT and MARR2.DAT as the rehearsal read them, and
// its copies of the two files as its walks left them.
struct RehearsedRecordFiles {
  std::span<const std::uint8_t> individualsAsRead;
  std::span<const std::uint8_t> marriagesAsRead;
  std::span<const std::uint8_t> individuals;
  std::span<const std::uint8_t> marriages;
};

// Makes the journal's writes during a walk by blocks over the disk's record
// files: each block read must be, byte for byte, what the rehearsal read at
// that place, or the data files changed since the rehearsal and the walk
// stops before its first write for the block. Then each record the
// rehearsal wrote back in the block is written, in order, after the name
// writes made for it: the name writes go to |newNames|, and the record's
// bytes come from the rehearsal's copy of its file.
class JournalReplay : public BlockRewriter {
 public:
  JournalReplay(const WalkJournal& journal, RehearsedRecordFiles rehearsed, RecordFile& newNames);

  void RewriteBlock(RecordKind kind, RecordFile& file, std::int64_t first,
                    std::span<const std::uint8_t> records) override;

  // Fails unless every write of the journal was made.
  void RequireComplete() const;

 private:
  // Whether every record of |kind| the journal holds was written back.
  bool AllWritten(RecordKind kind) const;

  const WalkJournal& journal_;
  RehearsedRecordFiles rehearsed_;
  RecordFile& newNames_;
  std::array<std::size_t, 2> nextRecordWrite_{};
  std::size_t nextNameWrite_ = 0;
};

// The stop of a run whose data files are not those the rehearsal walked.
[[noreturn]] void ThrowChangedSinceRehearsal(const std::string& file, std::optional<std::int64_t> record = {});

}  // namespace rollshear
