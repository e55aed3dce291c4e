// The data set's files in one data directory. Each is found by its
// lower-case name first, else by the one directory entry whose name equals
// it ignoring ASCII letter case (sets copied from DOS disks are upper case).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paf/data_file_names.h"
#include "platform/file_system.h"
#include "platform/side_work.h"

namespace rollshear {

struct DataFiles {
  std::string individuals;  // INDIV2.DAT
  std::string marriages;    // MARR2.DAT
  std::string names;        // NAME2.DAT
  std::string newNames;     // NAME2.TMP: a missing one is created in the letter case of INDIV2.DAT
  std::string alpha;        // ALPHA.DAT

  const std::string& PathOf(DataFile file) const;
};

// The path of |file| in the directory |prefix| (which ends in "/" or is
// empty for the current directory); the lower-case path when there is no
// such file. A directory that exists but cannot be listed is a RunError: a
// file there could be missed.
std::string LocateDataFile(FileSystem& fs, const std::string& prefix, DataFile file);

DataFiles LocateDataFiles(FileSystem& fs, const std::string& prefix);

// The most bytes the five files of a data set may hold together, so that a
// run, which holds them in memory about three times over, stays well within
// any machine's memory. DOS-era data sets are a few megabytes; the largest
// in use are far below this.
inline constexpr std::uint64_t kMaxDataSetBytes = std::uint64_t{512} << 20;

// Fails unless each of the data set's files that exists is a regular file
// of its own: not a symbolic link (to anything), and with no other name (a
// hard link). All of them together must stay within kMaxDataSetBytes.
// Nothing is read: a FIFO or a device is never opened. The RunError's text
// names the file, what it is or leads to, and what to do.
void RequireRegularDataFiles(FileSystem& fs, const DataFiles& files);

// The exclusive lock of the data set in |directory| for one run, a
// restore or a completion: a RunError (kDataSetBusy) when another holds it.
std::unique_ptr<DirectoryLock> LockDataSet(FileSystem& fs, const std::string& directory);

// The data set of a command that changes it and reports in lines: locked,
// its files found and each a regular file of its own (else a RunError that
// says nothing was changed).
struct LockedDataSet {
  std::unique_ptr<DirectoryLock> lock;
  DataFiles files;
};
// Null when another holds the lock; |lines| then says so.
std::optional<LockedDataSet> LockForChange(FileSystem& fs, const std::string& directory,
                                           std::vector<std::string>& lines);

// The last part of |path|: the file's name in its directory.
std::string FileNameOf(const std::string& path);

// Every file of the data set a run reads or backs up: INDIV2.DAT,
// MARR2.DAT, NAME2.DAT, ALPHA.DAT and a NAME2.TMP left by an earlier run.
std::vector<std::string> AllDataFilePaths(const DataFiles& files);

// Files' bytes as read at one moment, before a run writes anything: the
// rehearsal walks copies of them, the backup is written from
// them, and the run on the disk rewrites only records that still hold them.
class FilesAsRead {
 public:
  using Bytes = FileSystem::Bytes;
  // Reads each file of |paths| whole; one that is missing, a directory or
  // unreadable is left out. On threads (|policy|), each file on a thread of
  // its own, for file services that take calls from several threads at once.
  static FilesAsRead Read(FileSystem& fs, const std::vector<std::string>& paths,
                          SideWork policy = SideWork::kDeferred);

  // The bytes of the file at |path|; null when it was left out.
  const Bytes* Find(const std::string& path) const;

 private:
  std::map<std::string, std::shared_ptr<const Bytes>> bytes_;
};

}  // namespace rollshear
