// The file services on the host's POSIX file system. Every record operation
// is one pread or pwrite at the record's offset, handed to the OS at once.
#pragma once

#include "platform/file_system.h"

namespace rollshear {

class DiskFileSystem : public FileSystem {
 public:
  OpenResult OpenRecordFile(const std::string& path, std::size_t recordSize,
                            const std::string& displayName) override;
  bool CreateEmptyFile(const std::string& path) override;
  bool CanOpenForReading(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Erase(const std::string& path) override;
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  // In byte order of the names, so that a search over them is repeatable.
  std::vector<std::string> ListDirectory(const std::string& directory) override;
  std::string HomeDirectory() override;
};

}  // namespace rollshear
