// Backups of a data set, made before a run writes anything. They lie
// outside the data directory, under the user's state directory:
//
//   <state>/rollshear/backups/<data directory>/<run>/INDIV2.DAT ... MANIFEST
//
// one folder per data directory, named from its absolute path, holding the
// last three runs; a run's folder is named from the time the run started,
// so that names sort oldest first. A backup is written into a scratch folder
// and flushed to disk before it takes its name: a backup is complete, or it
// does not count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "platform/file_system.h"

namespace rollshear {

// The CRC-32 (IEEE) of a file's bytes, as the manifest records it.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// A data file as a manifest records it.
struct FileState {
  std::string name;  // its name in the data directory, letter case included
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const FileState&) const = default;
};

struct Manifest {
  std::string directory;  // absolute, ending in "/"
  std::string started;    // UTC time stamp
  bool finished = false;
  std::vector<FileState> original;  // the files as copied into the backup
  std::vector<FileState> after;     // the files as the finished run left them

  std::string Serialise() const;
  static std::optional<Manifest> Parse(std::string_view text);
};

struct BackupRun {
  std::string folder;  // the run's folder, ending in "/"
  Manifest manifest;
};

// A backup written and flushed under a scratch name: it counts once
// committed.
struct PendingBackup {
  std::string incoming;  // the scratch folder, ending in "/"
  BackupRun run;         // where it goes, and its manifest
  std::uint64_t bytes = 0;  // what its files take
};

// The backups of one data directory.
class BackupStore {
 public:
  // How many finished or interrupted runs are kept per data directory.
  static constexpr std::size_t kKeptRuns = 3;

  // |dataDirectory| is the absolute path of the data directory, ending in "/".
  BackupStore(FileSystem& fs, std::string dataDirectory);

  const std::string& folder() const { return folder_; }

  // Bytes a backup of |files| takes, for the check before writing.
  std::uint64_t SizeOfBackup(const DataFiles& files);

  // Copies the data files that exist (INDIV2.DAT, MARR2.DAT, NAME2.DAT,
  // ALPHA.DAT and a NAME2.TMP left by an earlier run), flushes them, and
  // drops runs beyond the last kKeptRuns. Null when any step failed; the
  // data directory is never touched.
  std::optional<BackupRun> Make(const DataFiles& files);
  // Make in two steps: the copies and the manifest under a scratch name,
  // then the name that makes the backup count (and the old runs dropped).
  // A pending backup that is not wanted is discarded.
  std::optional<PendingBackup> Write(const DataFiles& files);
  // Write from the files' bytes as read before.
  std::optional<PendingBackup> Write(const DataFiles& files, const FilesAsRead& asRead);
  std::optional<BackupRun> Commit(const PendingBackup& pending);
  void Discard(const PendingBackup& pending);

  // Records |after|, the files as the finished run left them: what
  // CurrentFileStates gives after the exchange, or StatesAfterExchange before.
  bool MarkFinished(BackupRun& run, std::vector<FileState> after);

  // Newest first.
  std::vector<BackupRun> List();

 private:
  std::string NewRunFolderName(const std::string& started);
  void DropOldRuns();

  FileSystem& fs_;
  std::string dataDirectory_;
  std::string folder_;
};

// Where the backups of every data directory are kept.
std::string BackupsRoot(FileSystem& fs);

// The folder name of a data directory: its path made safe for a file name,
// with a hash of the exact path so that two paths never share a folder.
std::string BackupFolderName(const std::string& absoluteDirectory);

// The state of the data files now, for a manifest or a comparison with one.
std::vector<FileState> CurrentFileStates(FileSystem& fs, const DataFiles& files);
// What CurrentFileStates will give once NAME2.TMP has replaced NAME2.DAT and
// ALPHA.DAT is gone, read before the exchange: INDIV2.DAT, MARR2.DAT, and
// NAME2.TMP's bytes under NAME2.DAT's name.
std::vector<FileState> StatesAfterExchange(FileSystem& fs, const DataFiles& files);

struct RestoreOptions {
  std::size_t run = 1;  // 1 = the newest
  bool force = false;   // restore even over work done after a finished run
};

struct RestoreOutcome {
  bool restored = false;
  std::vector<std::string> lines;  // what was done, or why not, for the user
};

// Puts the data set back as it was before the chosen run: every backed-up
// file back in place, a NAME2.TMP the run left removed.
RestoreOutcome RestoreBackup(FileSystem& fs, const std::string& dataDirectory, const RestoreOptions& options);

// The command that restores |dataDirectory|, quoted for a POSIX shell.
std::string RestoreCommand(const std::string& dataDirectory);

}  // namespace rollshear
