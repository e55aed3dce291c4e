// What the walks wrote on the rehearsal's copies, in the order they wrote it,
// so that the run on the disk makes the very same writes without walking
// again: for each record written back, the writes the new name file took
// for it, then the record itself, whose bytes the rehearsal's copy holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
    bool operator==(const NameWrite&) const = default;
  };
  // A record of INDIV2.DAT or MARR2.DAT written back; the name writes made
  // for it are those from the previous record's end up to |nameWritesEnd|.
  struct RecordWrite {
    std::int32_t number;
    std::uint32_t nameWritesEnd;
    bool operator==(const RecordWrite&) const = default;
  };

  // |newNames| with every write noted here, after it is made; room is
  // taken at once for the writes of about |nodes| new nodes.
  std::unique_ptr<RecordFile> NotingNameWrites(RecordFile& newNames, std::int64_t nodes);
  // |records| (INDIV2.DAT or MARR2.DAT) with every write noted here, after
  // it is made.
  std::unique_ptr<RecordFile> NotingRecordWrites(RecordKind kind, RecordFile& records);

  std::span<const NameWrite> nameWrites() const { return nameWrites_; }
  // The records written back to the file of |kind|, in order.
  std::span<const RecordWrite> recordWrites(RecordKind kind) const { return recordWrites_[IndexOf(kind)]; }

  void NoteNameWrite(std::int64_t record, std::span<const std::uint8_t> bytes);
  void NoteRecordWrite(RecordKind kind, std::int64_t number);
  // Room for |count| more record writes of |kind|, or name writes, noted in
  // order by whoever fills it in: a walk that finds them side by side.
  std::span<RecordWrite> AddRecordWrites(RecordKind kind, std::size_t count);
  std::span<NameWrite> AddNameWrites(std::size_t count);

  bool operator==(const WalkJournal&) const = default;

  // Where a record kind's entries stand in the per-kind arrays.
  static std::size_t IndexOf(RecordKind kind) { return kind == kMarriage ? 1 : 0; }

 private:

  std::vector<NameWrite> nameWrites_;
  std::array<std::vector<RecordWrite>, 2> recordWrites_;
};

}  // namespace rollshear
