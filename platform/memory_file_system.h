// The file services in memory, for tests, the dry run and fault injection.
// They behave as the disk does: open handles of one path share its bytes
// (and keep them after an erase or a rename), a file's directory must exist
// to create it, and a record not wholly within its file does not read.
// Paths are compared as given, after repeated "/" are merged and a
// trailing "/" dropped; "/" always exists, and a bare name lies in the
// current directory, which exists too. Open files refer to their file
// system, which must outlive them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rollshear {

class MemoryFileSystem : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Adds the directory and every directory above it.
  void AddDirectory(const std::string& path);
  // Puts a file with these bytes in place, adding its directories.
  void SetFile(const std::string& path, Bytes bytes);
  std::optional<Bytes> GetFile(const std::string& path) const;
  std::vector<std::string> FilePaths() const;
  void SetHomeDirectory(std::string path) { homeDirectory_ = std::move(path); }

  // Fault injection. The k-th WriteRecord from now (1 = the next one),
  // counted over all files, throws the write error and changes nothing.
  void FailWriteNumber(std::int64_t k) { failingWrite_ = writeCount_ + k; }
  // Erasing this path fails.
  void FailErase(const std::string& path);
  // A rename from or to this path fails.
  void FailRename(const std::string& path);
  // The WriteRecord calls so far, the failed ones included.
  std::int64_t writeCount() const { return writeCount_; }

  OpenResult OpenRecordFile(const std::string& path, std::size_t recordSize,
                            const std::string& displayName) override;
  bool CreateEmptyFile(const std::string& path) override;
  bool CanOpenForReading(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Erase(const std::string& path) override;
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  std::vector<std::string> ListDirectory(const std::string& directory) override;
  std::string HomeDirectory() override { return homeDirectory_; }

  // Called by the open files on each write: counts it and tells whether it
  // is the one to fail.
  bool CountWriteAndTestFailure();

 private:
  bool IsDirectory(const std::string& normalPath) const;
  bool HasParentDirectory(const std::string& normalPath) const;

  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::set<std::string> directories_;
  std::set<std::string> failingErases_;
  std::set<std::string> failingRenames_;
  std::int64_t writeCount_ = 0;
  std::optional<std::int64_t> failingWrite_;
  std::string homeDirectory_ = "/home/user";
};

}  // namespace rollshear
