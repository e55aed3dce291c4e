// Backups of a data set, made before a run writes anything. They lie
// outside the data directory, under the user's state directory:
//
//   <state>/rollshear/backups/<data directory>/<run>/INDIV2.DAT ... MANIFEST
//
// one folder per data directory, named from its absolute path and a strong
// hash of it, holding the last three runs and every run that left the data
// set mixed and was not put back; a run's folder is named from the time the
// run started, so that names sort oldest first. Every manifest names its
// directory, with what told it from every other then (its identity), and a
// run whose manifest names another is never taken for one of its own. What
// the store keeps is its user's alone. A backup is written into a scratch
// folder and flushed to disk before it takes its name: a backup is
// complete, or it does not count. Its manifest follows the run: how far it
// got is on the disk before the run goes further, and so is a restore from
// it, from before its first file is put back until the last one is. A
// run's folder that is dropped first takes a scratch name, so that it is
// listed whole or not at all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/crc.h"
#include "app/data_files.h"
#include "app/run_stops.h"
#include "platform/file_system.h"
#include "platform/host_environment.h"

namespace rollshear {

// A data file as a manifest records it.
struct FileState {
  std::string name;  // its name in the data directory, letter case included
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const FileState&) const = default;
};

// How far a run got.
enum class RunStage {
  kCopied,    // the backup is made; no data file was changed, but NAME2.TMP may have been created
  kWalking,   // the walk may have written records: they may point into both name files
  kWalked,    // the walk is complete and on the disk; only the exchange is left
  kFinished,  // NAME2.TMP took the place of NAME2.DAT
};

struct Manifest {
  std::string directory;  // absolute, ending in "/"; any bytes, kept escaped
  // What told the directory from every other on the host when the backup
  // was made (FileSystem::IdentityOf); empty in backups of earlier
  // versions, or where the host could not tell.
  std::string identity;
  std::string started;    // UTC time stamp
  RunStage stage = RunStage::kCopied;
  std::string restored;             // UTC time stamp of the last restore from it; empty: none
  // UTC time stamp at which a restore from it began that has not been noted
  // done: the data set may be part as the backup holds it, part not.
  std::string restoring;
  std::vector<FileState> original;  // the files as copied into the backup
  // From kWalking on (from kWalked in backups of earlier versions): the
  // files as the run leaves them once exchanged (INDIV2.DAT, MARR2.DAT,
  // NAME2.TMP's bytes under NAME2.DAT's name), known from the check before
  // writing before the walk begins; and ALPHA.DAT where it could not be
  // erased.
  std::vector<FileState> after;
  // The access each file of |original| had, by its name; none in backups of
  // earlier versions, nor where the host could not tell.
  std::map<std::string, FileAccess> access;

  bool finished() const { return stage == RunStage::kFinished; }
  bool restoreUnderWay() const { return !restoring.empty(); }
  // Whether the data set may be left mixed by the run or by a restore from
  // it: records pointing into both name files, into a NAME2.TMP not yet in
  // place, or files of two moments. Such a backup is the way back and is
  // never dropped to make room.
  bool leftMixed() const {
    return restoreUnderWay() || ((stage == RunStage::kWalking || stage == RunStage::kWalked) && restored.empty());
  }

  std::string Serialise() const;
  static std::optional<Manifest> Parse(std::string_view text);
};

struct BackupRun {
  std::string folder;  // the run's folder, ending in "/"
  Manifest manifest;
  // The manifest is missing or cannot be read, or the folder is |foreign|:
  // nothing in the folder can be checked, and |manifest| is empty.
  bool damaged = false;
  // The folder's name is none a run gives its folder (a copy of a run's
  // folder named by hand, say), or its manifest names another data
  // directory (whose path |manifest| then holds): it is listed after the
  // runs, and never put back or dropped as one.
  bool foreign = false;
  // The manifest names this path, but the directory there then was another
  // one (its identity differs): one put in its place since, another disk
  // mounted there, or (on a file system that keeps no identity across
  // mounts) this very one. Its run is taken for this directory's only where
  // the files show they are the set it worked on.
  bool otherDirectory = false;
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
  BackupStore(FileSystem& fs, HostEnvironment& environment, std::string dataDirectory);

  // Where this directory's runs are written. Its runs made before folders
  // were named by a strong hash are in the folder of the older name, and
  // are listed with them.
  const std::string& folder() const { return folder_; }
  // Whether there is a place for backups at all: a state directory is known.
  bool HasPlace();

  // Bytes a backup of |files| takes, for the room check of the rehearsal.
  std::uint64_t SizeOfBackup(const DataFiles& files);
  // Why the store cannot take a backup of this directory because one of its
  // paths would be too long for the system, in words; nothing when it can.
  std::optional<std::string> PathTooLong();
  // The store's folders and this directory's backups that others than the
  // user may read or enter (made by an earlier version, or opened up by
  // hand): the next backup makes them the user's alone.
  std::vector<std::string> OpenToOthers();

  // A backup in two steps. Write copies the files that exist among |files|
  // (INDIV2.DAT, MARR2.DAT, NAME2.DAT, ALPHA.DAT and NAME2.TMP), from their
  // bytes as read before, and the manifest, with the directory's identity
  // and each file's access, under a scratch name, and flushes them; Commit
  // gives it the name that makes it count, as a run at stage kCopied. Null
  // when any step failed; the data directory is never touched. Write first
  // makes the store's folders its user's alone, and this directory's older
  // backups too. A pending backup that is not wanted is discarded.
  std::optional<PendingBackup> Write(const DataFiles& files, const FilesAsRead& asRead);
  std::optional<BackupRun> Commit(const PendingBackup& pending);
  void Discard(const PendingBackup& pending);

  // Writes the run's manifest as it stands now (its stage, its after-states,
  // its restore) in place of the one on the disk, in one durable step.
  bool Record(const BackupRun& run);
  // Record in two steps, so that the writing can go on beside other work:
  // PrepareRecord writes and flushes the manifest under a scratch name,
  // which counts for nothing; CommitRecord then gives it the manifest's
  // name. Record is the one, then the other.
  bool PrepareRecord(const BackupRun& run);
  bool CommitRecord(const BackupRun& run);

  // Every run's folder, newest first, a damaged one included, from this
  // directory's folder and the one of its older name (there only the runs
  // whose manifest names this directory, or none). A RunError when such a
  // folder exists but cannot be listed.
  std::vector<BackupRun> List();

  // Removes the runs beyond the newest kKeptRuns, except those that left the
  // data set mixed and those whose manifest is damaged. Returns the folders
  // that could not be removed.
  std::vector<std::string> DropOldRuns();

  // Removes the run's folder, whatever its manifest says, and the folder of
  // this data directory it was in when that is left empty. The run's folder
  // first takes a scratch name that no listing shows, flushed to the disk,
  // and is then removed; what a cut leaves of it the next drop or rotation
  // removes.
  // False, removing nothing, when |run| is not a folder of this store's own
  // (a symbolic link is not), when it holds a folder, or when it could not
  // take its scratch name: it is then still listed, whole.
  bool Drop(const BackupRun& run);

 private:
  std::string NewRunFolderName(const std::string& started);
  // The folder of this data directory's backups and every folder above it,
  // each one's name on the disk in its parent, and the store's own folders
  // its user's alone.
  bool MakeFoldersDurably();
  // This directory's backups in both its folders made the user's alone.
  void MakeBackupsPrivate();
  // Removes what dropped runs left under their scratch names in |folder|.
  void RemoveDroppedLeftovers(const std::string& folder);
  // Which of this directory's folders |runFolder| lies in; empty for none.
  std::string FolderOf(const std::string& runFolder) const;

  FileSystem& fs_;
  HostEnvironment& environment_;
  std::string dataDirectory_;
  std::string folder_;
  std::string olderFolder_;
  std::string identity_;
};

// Where the backups of every data directory are kept.
std::string BackupsRoot(HostEnvironment& environment);

// The backups of one data directory, as found under BackupsRoot without
// knowing the directory first.
struct BackupFolder {
  std::string folder;  // ending in "/"
  // The data directory the newest readable manifest names; empty when no
  // manifest can be read.
  std::string directory;
  std::vector<BackupRun> runs;  // newest first, as BackupStore::List gives them
};

// Every data directory's folder that holds a run, in the order of their
// data directories; folders whose directory cannot be told come last. A
// RunError when BackupsRoot, or a folder in it, exists but cannot be listed.
std::vector<BackupFolder> ListBackupFolders(FileSystem& fs, HostEnvironment& environment);

// The bytes of the files in |folder|: what a run's backup takes.
std::uint64_t BytesInFolder(FileSystem& fs, const std::string& folder);

// The folder name of a data directory: the end of its path made safe for a
// file name, with a SHA-256 of the exact path so that two paths never share
// a folder.
std::string BackupFolderName(const std::string& absoluteDirectory);
// The name earlier versions gave it, with a CRC-32 of the path, which two
// paths can share: a run there counts only where its manifest names the
// directory.
std::string OlderBackupFolderName(const std::string& absoluteDirectory);

// The state of the data files now, for a manifest or a comparison with one.
// A file that is there but cannot be read is a RunError (kAccessDenied)
// that names it, never a file that is not there.
std::vector<FileState> CurrentFileStates(FileSystem& fs, const DataFiles& files);
// The state of a file of |name| holding |bytes|.
FileState StateOf(const std::string& name, std::span<const std::uint8_t> bytes);
// The state recorded for the file called |name| (its name in the data
// directory, letter case included); null when none is.
const FileState* FindState(const std::vector<FileState>& states, const std::string& name);
// |states| without the file called |name|.
std::vector<FileState> WithoutState(std::vector<FileState> states, const std::string& name);

// What a list of backups says of a damaged run in place of its start and
// stage: "damaged: no manifest that can be read", "foreign: a folder no run
// made", or "foreign: a backup of /other/".
std::string DamagedRunWords(const BackupRun& run);
// What a list says of a run of another directory at this path: "  (of
// another directory at this path)", or nothing.
std::string OtherDirectoryWords(const BackupRun& run);

// "run 2 (started 2026-12-22T12:00:00Z, interrupted)": a run of the list,
// numbered newest first, as the messages name it.
std::string DescribeRun(const BackupRun& run, std::size_t number);

// How far the run got, in the word or two a list of backups gives it: "not
// begun", "interrupted", "walked" (its exchange failed) or "finished".
const char* RunStageWord(const Manifest& manifest);
// What a list of backups says of the restores from it: "  (put back
// TIME)", "  (put back from it since TIME: not finished)", or nothing.
std::string RestoreWords(const Manifest& manifest);

// The name under which a file of |directory| (ending in "/") is written
// before it takes the place of the one called |name|: a name no data file
// has, which a cut leaves harmlessly beside the file.
std::string ScratchPathFor(const std::string& directory, const std::string& name);
// Whether an entry of the data directory is such a scratch file, and the
// name of the file it was to replace.
std::optional<std::string> ScratchFileTarget(const std::string& entry);

// The command that restores |dataDirectory|.
std::string RestoreCommand(const std::string& dataDirectory, std::size_t run = 1);

}  // namespace rollshear
