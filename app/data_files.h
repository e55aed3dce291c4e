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

#include "app/data_set_lock.h"
#include "paf/data_file_names.h"
#include "platform/file_system.h"
#include "platform/host_environment.h"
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

// The data set of a command that changes it and reports in lines: locked
// (LockDataSet), its files found and each a regular file of its own (else
// a RunError that says nothing was changed).
struct LockedDataSet {
  DataSetLock lock;
  DataFiles files;
};
// Null when the lock cannot be taken or a file is refused: |lines| then
// says why, and that nothing was changed.
std::optional<LockedDataSet> LockForChange(FileSystem& fs, HostEnvironment& environment,
                                           const std::string& directory, std::vector<std::string>& lines);

// The data files held open for a run, while they last.
using FileHolds = std::vector<std::unique_ptr<FileHold>>;

// Why the file called |name| cannot be changed as a run changes it, in the
// words of a report: "NAME2.DAT is in use by another program (close PAF
// and try again)", "INDIV2.DAT is read-only".
std::string RefusalWords(const std::string& name, UseRefusal refusal, int osError);

// Holds every file of the data set that exists, and each of |more| (the
// scratch names a restore removes), for the change a run, a restore or a
// completion makes (FileSystem::HoldForChange), so that a file another
// program holds, or that cannot be written or replaced, is refused before
// anything changes. A RunError (kAccessDenied) with the words of the first
// refused.
FileHolds HoldDataFiles(FileSystem& fs, const DataFiles& files, const std::vector<std::string>& more = {});
// The same for the files the exchange renames and erases: NAME2.TMP,
// NAME2.DAT and ALPHA.DAT.
FileHolds HoldExchangedFiles(FileSystem& fs, const DataFiles& files);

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
