// File services: record files of fixed-size records, and the few directory
// operations the run needs. One interface with two implementations, on disk
// and in memory, so that the walk and its tests run the very same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rollshear {

// A file of fixed-size records without a header: record n occupies bytes
// n * size to n * size + size - 1. Every operation is guarded: a failure
// throws RunError naming the file (and the record).
class RecordFile {
 public:
  virtual ~RecordFile() = default;

  // Fails unless the record lies wholly within the file.
  virtual void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) = 0;
  // Handed to the operating system at once.
  virtual void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) = 0;
  virtual std::int64_t LengthInBytes() = 0;
  // Flushes the file's data to the disk.
  virtual void Sync() = 0;
  virtual void Close() = 0;

  std::int64_t SizeInRecords() { return LengthInBytes() / static_cast<std::int64_t>(recordSize()); }
  virtual std::size_t recordSize() const = 0;
  // The file's name in reports ("NAME2.DAT").
  virtual const std::string& displayName() const = 0;
};

struct OpenResult {
  std::unique_ptr<RecordFile> file;  // null when the open failed
  int osError = 0;                   // the operating system's error number then
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading and writing.
  virtual OpenResult OpenRecordFile(const std::string& path, std::size_t recordSize,
                                    const std::string& displayName) = 0;
  // Creates an empty file (emptying one that exists); false on failure.
  virtual bool CreateEmptyFile(const std::string& path) = 0;
  // Whether the file opens as a text file for reading.
  virtual bool CanOpenForReading(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual bool Erase(const std::string& path) = 0;
  // Fails when a file of the new name exists.
  virtual bool RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // The names of the entries of a directory ("" on a missing directory: none).
  virtual std::vector<std::string> ListDirectory(const std::string& directory) = 0;
  // The user's home directory, without a trailing "/".
  virtual std::string HomeDirectory() = 0;
};

}  // namespace rollshear
