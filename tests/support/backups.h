// Backups made in tests as a run makes them.
#pragma once

#include <optional>

#include "app/backup.h"
#include "app/data_files.h"
#include "platform/file_system.h"

namespace rollshear::testing {

// A backup of |files| as a run makes one before it writes anything: the
// files read, copied and flushed, and committed at stage kCopied.
inline std::optional<BackupRun> MakeBackup(FileSystem& fs, BackupStore& store, const DataFiles& files) {
  const std::optional<PendingBackup> pending = store.Write(files, FilesAsRead::Read(fs, AllDataFilePaths(files)));
  return pending ? store.Commit(*pending) : std::nullopt;
}

}  // namespace rollshear::testing
