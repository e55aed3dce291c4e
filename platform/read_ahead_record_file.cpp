#include "platform/read_ahead_record_file.h"

#include <algorithm>

#include "platform/record_buffer.h"
#include "platform/run_error.h"

namespace rollshear {

ReadAheadRecordFile::ReadAheadRecordFile(std::unique_ptr<RecordFile> file, std::size_t blockRecords,
                                         std::size_t maxBlocks)
    : RecordFileWrapper(*file), file_(std::move(file)), blockRecords_(static_cast<std::int64_t>(blockRecords)), maxBlocks_(maxBlocks) {}

std::int64_t ReadAheadRecordFile::LengthInBytes() {
  if (!length_) length_ = file_->LengthInBytes();
  return *length_;
}

const std::vector<std::uint8_t>* ReadAheadRecordFile::BlockOf(std::int64_t record) {
  const auto size = static_cast<std::int64_t>(recordSize());
  const std::int64_t wholeRecords = LengthInBytes() / size;
  if (record < 0 || record >= wholeRecords) return nullptr;
  const std::int64_t block = record / blockRecords_;
  const std::int64_t first = block * blockRecords_;
  if (auto found = blocks_.find(block); found != blocks_.end()) {
    // A block read while the file was shorter may end before the record.
    if (static_cast<std::int64_t>(found->second.size()) >= (record - first + 1) * size) return &found->second;
    blocks_.erase(found);
  }
  // A dropped block's memory holds the next one: a walk front to back reads
  // into the same few buffers.
  std::vector<std::uint8_t> bytes;
  if (blocks_.size() >= maxBlocks_) {
    bytes = std::move(blocks_.begin()->second);
    blocks_.clear();
  }
  const std::int64_t count = std::min(blockRecords_, wholeRecords - first);
  bytes.resize(static_cast<std::size_t>(count * size));
  file_->ReadRecords(first, bytes);
  return &blocks_.emplace(block, std::move(bytes)).first->second;
}

void ReadAheadRecordFile::ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) {
  RequireOneRecord(buffer.size(), recordSize());
  const std::vector<std::uint8_t>* block = BlockOf(record);
  // A record not wholly within the file fails as the file itself fails it.
  if (!block) return file_->ReadRecord(record, buffer);
  const std::size_t offset = static_cast<std::size_t>(record % blockRecords_) * recordSize();
  std::copy_n(block->begin() + offset, recordSize(), buffer.begin());
}

void ReadAheadRecordFile::ReadRecords(std::int64_t first, std::span<std::uint8_t> buffer) {
  RequireWholeRecords(buffer.size(), recordSize());
  for (std::size_t at = 0; at < buffer.size(); at += recordSize()) {
    ReadRecord(first + static_cast<std::int64_t>(at / recordSize()), buffer.subspan(at, recordSize()));
  }
}

void ReadAheadRecordFile::WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) {
  file_->WriteRecord(record, buffer);
  const auto size = static_cast<std::int64_t>(recordSize());
  if (length_) length_ = std::max(*length_, (record + 1) * size);
  auto block = blocks_.find(record / blockRecords_);
  if (block == blocks_.end()) return;
  const std::size_t offset = static_cast<std::size_t>(record % blockRecords_) * recordSize();
  // A block that ends before the record is read again when it is needed.
  if (offset + recordSize() <= block->second.size()) {
    std::copy(buffer.begin(), buffer.end(), block->second.begin() + offset);
  }
}

void ReadAheadRecordFile::GrowTo(std::int64_t bytes) {
  file_->GrowTo(bytes);
  // A block read while the file was shorter is read again when needed.
  if (length_) length_ = std::max(*length_, bytes);
}

void ReadAheadRecordFile::Close() {
  blocks_.clear();
  length_.reset();
  file_->Close();
}

std::unique_ptr<RecordFile> ReadingFrontToBack(std::unique_ptr<RecordFile> file) {
  return std::make_unique<ReadAheadRecordFile>(std::move(file), 4096, 2);
}

std::unique_ptr<RecordFile> ReadingAnywhere(std::unique_ptr<RecordFile> file) {
  // 65536 name records are 1.3 MiB; a damaged file larger than 16 times
  // that still reads, with blocks dropped as it goes.
  return std::make_unique<ReadAheadRecordFile>(std::move(file), 4096, 256);
}

}  // namespace rollshear
