// A record file that reads ahead in blocks of records and keeps its length,
// so that a walk front to back, or the reads of a name file, cost a system
// call per block instead of one per small record. Every write still goes to
// the file at once (and then into the block that holds it), so that a stop
// leaves on disk exactly what was written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace rollshear {

class ReadAheadRecordFile : public RecordFileWrapper {
 public:
  // Keeps at most |maxBlocks| blocks of |blockRecords| records each.
  ReadAheadRecordFile(std::unique_ptr<RecordFile> file, std::size_t blockRecords, std::size_t maxBlocks);

  void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) override;
  void ReadRecords(std::int64_t first, std::span<std::uint8_t> buffer) override;
  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override;
  void GrowTo(std::int64_t bytes) override;
  std::int64_t LengthInBytes() override;
  void Close() override;

 private:
  // The block holding |record|, read when needed; null when the record does
  // not lie wholly within the file.
  const std::vector<std::uint8_t>* BlockOf(std::int64_t record);

  std::unique_ptr<RecordFile> file_;  // the wrapped file, owned
  std::int64_t blockRecords_;
  std::size_t maxBlocks_;
  std::map<std::int64_t, std::vector<std::uint8_t>> blocks_;
  std::optional<std::int64_t> length_;
};

// Read-ahead for a file read front to back: a few large blocks.
std::unique_ptr<RecordFile> ReadingFrontToBack(std::unique_ptr<RecordFile> file);
// Read-ahead for a file read anywhere (the old name file): every block kept,
// up to a bound far above the largest name file.
std::unique_ptr<RecordFile> ReadingAnywhere(std::unique_ptr<RecordFile> file);

}  // namespace rollshear
