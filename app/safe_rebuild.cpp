#include "app/safe_rebuild.h"

#include <algorithm>
#include <future>
#include <memory>
#include <optional>

#include "app/backup.h"
#include "app/exchange.h"
#include "app/rehearsal.h"
#include "app/replay.h"
#include "app/restore.h"
#include "app/run_stops.h"
#include "app/unfinished_run.h"
#include "paf/data_file_names.h"
#include "paf/name_file.h"
#include "platform/run_error.h"
#include "platform/signal_hold.h"

namespace rollshear {
namespace {

std::string AbsoluteDirectory(FileSystem& fs, const std::string& prefix) {
  std::optional<std::string> absolute = fs.AbsolutePath(prefix.empty() ? "." : prefix);
  if (!absolute) {
    throw RunError(ErrorCode::kBackupFailed, "the data directory has no absolute path; nothing was changed");
  }
  return absolute->ends_with('/') ? *absolute : *absolute + "/";
}

// Whether the backup alone surely fits where it is written.
bool BackupFits(FileSystem& fs, BackupStore& store, const DataFiles& files) {
  const std::optional<SpaceInfo> backupSpace = fs.SpaceAt(store.folder());
  return backupSpace && store.SizeOfBackup(files) <= backupSpace->availableBytes;
}

// Why there is no room, in words: what needs how much where, and what is
// free there.
std::string NoRoom(std::uint64_t need, const std::string& what, const std::string& where, std::uint64_t free) {
  return "no room on disk: " + what + " needs " + std::to_string(need) + " bytes in " + where + ", but " +
         std::to_string(free) + " are free there";
}

// The disks must hold the backup and the new name file. A backup already
// written (|backupWritten| bytes) has taken its room.
void EnsureRoom(FileSystem& fs, BackupStore& store, const DataFiles& files, const std::string& directory,
                std::int64_t newSize, std::uint64_t backupWritten) {
  const std::uint64_t newNames = static_cast<std::uint64_t>(newSize) * kNameRecordSize;
  const std::uint64_t backup = store.SizeOfBackup(files);
  std::optional<SpaceInfo> dataSpace = fs.SpaceAt(directory);
  std::optional<SpaceInfo> backupSpace = fs.SpaceAt(store.folder());
  if (!dataSpace || !backupSpace) return;
  const bool shared = dataSpace->device == backupSpace->device;
  (shared ? dataSpace : backupSpace)->availableBytes += backupWritten;
  const std::string backupWords = "the backup";
  const std::string namesWords = "the new name file";
  if (shared && newNames + backup > dataSpace->availableBytes) {
    throw RunError(ErrorCode::kNoRoomOnDisk,
                   NoRoom(newNames + backup, backupWords + " (" + std::to_string(backup) + " bytes, in " +
                                               store.folder() + ") with " + namesWords,
                          directory, dataSpace->availableBytes));
  }
  if (!shared && backup > backupSpace->availableBytes) {
    throw RunError(ErrorCode::kNoRoomOnDisk, NoRoom(backup, backupWords, store.folder(), backupSpace->availableBytes));
  }
  if (!shared && newNames > dataSpace->availableBytes) {
    throw RunError(ErrorCode::kNoRoomOnDisk, NoRoom(newNames, namesWords, directory, dataSpace->availableBytes));
  }
}

struct RehearsedRun {
  std::unique_ptr<Rehearsal> rehearsal;
  std::optional<PendingBackup> backup;  // null when it could not be written
};

// The rehearsal, and the backup as a pending one: written while the
// rehearsal runs when there are side threads and the backup surely fits,
// else after the rehearsal has passed and the room is known.
RehearsedRun RehearseAndWriteBackup(FileSystem& fs, BackupStore& store, const DataFiles& files,
                                    const EditSelection& selection, const std::string& directory,
                                    const RunMachinery& machinery) {
  // The files are read once: the backup holds the very bytes the rehearsal
  // walks.
  const FilesAsRead asRead = FilesAsRead::Read(fs, AllDataFilePaths(files), machinery.sideWork);
  const bool writtenMeanwhile = machinery.sideWork == SideWork::kOnThread && BackupFits(fs, store, files);
  std::future<std::optional<PendingBackup>> early;
  if (writtenMeanwhile) {
    early = StartSideWork(SideWork::kOnThread, [&store, &files, &asRead] { return store.Write(files, asRead); });
  }
  RehearsedRun run;
  try {
    run.rehearsal = Rehearse(fs, files, asRead, selection, WalkThreadsFor(files, asRead, machinery.walkThreads));
    run.backup = writtenMeanwhile ? early.get() : std::nullopt;
    EnsureRoom(fs, store, files, directory, run.rehearsal->newSize, run.backup ? run.backup->bytes : 0);
  } catch (...) {
    // Nothing was changed: nor does a backup of a run that never was count.
    std::optional<PendingBackup> pending = writtenMeanwhile && early.valid() ? early.get() : run.backup;
    if (pending) store.Discard(*pending);
    throw;
  }
  if (!writtenMeanwhile) run.backup = store.Write(files, asRead);
  return run;
}

// A data directory whose restore could not write its scratch copies, or
// whose backup the store could not hold, for paths too long for the
// system: a run there would have no way back, and is refused before it
// changes anything.
void RequirePathsWithinLimits(FileSystem& fs, BackupStore& store, const DataFiles& files,
                              const std::string& directory) {
  std::vector<std::string> names;
  for (const std::string& path : AllDataFilePaths(files)) names.push_back(FileNameOf(path));
  if (const std::optional<std::string> why = ScratchPathTooLong(fs, directory, names)) {
    throw RunError(ErrorCode::kBackupFailed, "the data directory's path is too long for a run's way back: " + *why)
        .WithAdvice("Move the data set to a directory with a shorter path, and run it there.");
  }
  if (const std::optional<std::string> why = store.PathTooLong()) {
    throw RunError(ErrorCode::kBackupFailed, *why)
        .WithAdvice("Keep the backups in a directory with a shorter path (" + std::string(kStateVariable) + ").");
  }
}

// A NAME2.TMP left by a run that stopped before it wrote a record goes;
// any other trace of an unfinished run stops this one before it reads a
// byte: its records may point into NAME2.TMP.
void SettleUnfinishedRun(FileSystem& fs, BackupStore& store, const DataFiles& files, const std::string& directory) {
  const UnfinishedRun found = FindUnfinishedRun(fs, store, files);
  if (found.state == UnfinishedRun::State::kStoppedBeforeWalk) {
    if (!fs.Erase(files.newNames) || !fs.SyncDirectory(directory)) {
      throw RunError(ErrorCode::kUnfinishedRun, "NAME2.TMP, left by a run that changed nothing, could not be "
                                                "removed");
    }
    return;
  }
  RequireNoUnfinishedRun(found, directory);
}

// What a run holds from its start to its end: the data set's lock, its
// files (held open until the exchange, so that on Windows no program opens
// them meanwhile in a way that would keep the run from changing them), its
// backup and its rehearsal.
struct PreparedRun {
  DataSetLock lock;
  DataFiles files;
  FileHolds holds;
  BackupRun backup;
  std::unique_ptr<Rehearsal> rehearsal;
};

// Everything before the first change to the data set. Any stop here leaves
// the data set as it was.
PreparedRun PrepareRun(FileSystem& fs, HostEnvironment& environment, BackupStore& store,
                       const EditSelection& selection, const std::string& directory, const RunMachinery& machinery) {
  PreparedRun run;
  try {
    run.lock = LockDataSet(fs, environment, directory);
    // Found again under the lock: the probe's view may be old. In the
    // directory the lock is on, its links resolved: a link to it that
    // changes meanwhile cannot lead the run into another one.
    run.files = LocateDataFiles(fs, directory);
    RequireRegularDataFiles(fs, run.files);
    // A file another program holds, or that cannot be changed, is refused
    // before a leftover NAME2.TMP goes; the files are held from then on,
    // NAME2.TMP's erase done.
    HoldDataFiles(fs, run.files);
    RequirePathsWithinLimits(fs, store, run.files, directory);
    SettleUnfinishedRun(fs, store, run.files, directory);
    run.holds = HoldDataFiles(fs, run.files);
    RehearsedRun rehearsed = RehearseAndWriteBackup(fs, store, run.files, selection, directory, machinery);
    std::optional<BackupRun> backup = rehearsed.backup ? store.Commit(*rehearsed.backup) : std::nullopt;
    if (!backup) {
      throw RunError(ErrorCode::kBackupFailed, store.HasPlace()
                                                   ? "the backup could not be written in " + store.folder()
                                                   : "the backup has no place: neither " + std::string(kHomeVariable) +
                                                         " nor " + std::string(kStateVariable) + " names a directory");
    }
    run.backup = std::move(*backup);
    run.rehearsal = std::move(rehearsed.rehearsal);
  } catch (const std::exception& error) {
    throw NothingChanged(AsRunError(error));
  }
  return run;
}

// NAME2.TMP created and seeded, its name flushed into the data directory,
// and the manifest saying that the walk begins, with the states the files
// will have after the run: until the manifest says so, the data set holds
// nothing of the run but a NAME2.TMP no record points into. A stop here
// removes it again. NAME2.TMP's name must be on the disk before a record
// points into it: it is what stops the next run, whoever runs it.
void BeginReplay(FileSystem& fs, BackupStore& store, PreparedRun& run, const EditSelection& selection,
                 OpenDataSet& open, const std::string& directory, SideWork sideBySide) {
  try {
    // Looked at again just before the first write, with the run's own holds
    // let go: on Windows only an open that shares nothing finds a program
    // that came since and shares all.
    run.holds.clear();
    run.holds = HoldDataFiles(fs, run.files);
    // The note is written under its scratch name while NAME2.TMP is made,
    // and takes the manifest's place once that has gone well.
    run.backup.manifest.stage = RunStage::kWalking;
    std::future<bool> prepared = StartSideWork(sideBySide, [&store, &run] {
      run.backup.manifest.after = StatesAfterTheRun(run.files, *run.rehearsal);
      return store.PrepareRecord(run.backup);
    });
    StartReplay(fs, run.files, selection, open, *run.rehearsal);
    if (!fs.SyncDirectory(directory)) {
      prepared.wait();
      throw RunError(ErrorCode::kFlushFailed, "flush failed", "the data directory");
    }
    if (!prepared.get() || !store.CommitRecord(run.backup)) {
      throw RunError(ErrorCode::kBackupFailed, "the backup in " + run.backup.folder + " could not note that the "
                                                                                     "walk begins");
    }
  } catch (const std::exception& caught) {
    const RunError error = AsRunError(caught);
    // Only the NAME2.TMP this run made goes: one another program made, or
    // put in its place, stays.
    const OwnFileErase erased = open.newNames ? fs.EraseOwnFile(run.files.newNames, open.newNames->identity())
                                              : OwnFileErase::kNotOwn;
    open = OpenDataSet();
    if (erased == OwnFileErase::kFailed || (erased == OwnFileErase::kErased && !fs.SyncDirectory(directory))) {
      throw RunError(error.code(), std::string(error.what()) + "; nothing was changed but NAME2.TMP, which the "
                                                               "next run removes");
    }
    throw NothingChanged(error);
  }
}

// The advice of a stop once the walk has begun, from what the files hold
// then: a restore over another program's change loses it, and says so.
std::string RestoreAdvice(FileSystem& fs, const PreparedRun& run, const std::string& directory) {
  bool losesLaterWork = false;
  try {
    losesLaterWork =
        RestoreLosesLaterWork(CompareWithRun(CurrentFileStates(fs, run.files), run.backup.manifest, run.files));
  } catch (const RunError&) {
    // A file another program holds now: the restore says so when it is run.
  }
  return "Your data files were backed up before the run. To put them back: " + RestoreCommand(directory) +
         (losesLaterWork ? " --force (the other program's change is then lost)" : "");
}

// Whether the manifest of |run| on the disk says that it finished.
bool NotedAsFinished(BackupStore& store, const BackupRun& run) {
  try {
    for (const BackupRun& listed : store.List()) {
      if (listed.folder == run.folder) return !listed.damaged && listed.manifest.finished();
    }
  } catch (const RunError&) {
    // A store that cannot be listed holds no note that can be read.
  }
  return false;
}

// The exchange and the steps after it; a failure of any of them is the
// run's failure, with what the state is and what to do. The manifest holds
// the states the files have after the walk and after the exchange since the
// walk began: the completion goes by them.
void ExchangeAfterTheWalk(RunScreens& screens, FileSystem& fs, BackupStore& store, PreparedRun& run,
                          const std::string& directory) {
  const ExchangeOutcome done = ExchangeNameFiles(fs, run.files, directory, store, run.backup);
  const std::string complete = ToolCommand("complete", directory);
  if (!done.renamed) {
    screens.ShowExchangeFailed();
    throw RunError(ErrorCode::kExchangeFailed,
                   "NAME2.TMP could not take the place of NAME2.DAT" + ExchangeRefusalWords(done) +
                       ": the walk is complete, every record points into NAME2.TMP, and ALPHA.DAT is kept")
        .WithAdvice("Once the cause is mended, finish the run with: " + complete +
                    ". Or put the data set back as it was before the run with: " + RestoreCommand(directory));
  }
  if (!done.flushed) {
    throw RunError(ErrorCode::kFlushFailed, "flush failed", "the data directory")
        .WithAdvice("NAME2.TMP took the place of NAME2.DAT, but that is not yet on the disk. To finish the run: " +
                    complete);
  }
  const std::string whole = "The rebuild is complete and the data set is whole";
  if (!done.alphaErased) {
    throw RunError(ErrorCode::kEraseFailed, "erase failed", DataFileName(DataFile::kAlpha))
        .WithAdvice(whole + "; only ALPHA.DAT remains to be deleted. Delete it: PAF makes it again.");
  }
  if (!done.recorded) {
    // A note that took its name but could not be flushed is the manifest
    // all the same, until a power cut takes it: the next run then says
    // what to do.
    const std::string note = NotedAsFinished(store, run.backup)
                                 ? "."
                                 : ". Once the cause is mended (a full or read-only disk), note that it finished "
                                   "with: " + complete;
    throw RunError(ErrorCode::kBackupFailed, "the backup in " + run.backup.folder +
                                                 " could not note that the run finished")
        .WithAdvice(whole + note);
  }
}

}  // namespace

CompletedRun RebuildOnDisk(RunScreens& screens, FileSystem& fs, HostEnvironment& environment,
                           const std::string& prefix, const EditSelection& selection, const RunMachinery& machinery,
                           std::vector<std::string>* notes) {
  const std::string directory = AbsoluteDirectory(fs, prefix);
  BackupStore store(fs, environment, directory);
  PreparedRun run = PrepareRun(fs, environment, store, selection, directory, machinery);
  TerminationSignalHold hold;
  screens.KeepGoingWithoutScreen();
  OpenDataSet open;
  bool walkBegun = false;
  CompletedRun completed{directory, run.backup.folder, {}};
  const SideWork sideBySide = machinery.sideWork;
  try {
    BeginReplay(fs, store, run, selection, open, directory, sideBySide);
    walkBegun = true;
    completed.sizes = Replay(run.files, screens, open, *run.rehearsal);
    screens.ShowSummary(completed.sizes);
    // The files' bytes are final: they are compared with what the run made
    // while the disk flushes them. Beside that, the note that the walk is
    // complete is written under a scratch name: it takes the manifest's
    // place only once the files are on the disk and as the run made them.
    // Not during the replay: while a second thread of the program runs,
    // each page the replay hands to the disk from its mappings waits for
    // that thread's CPU to flush its TLB. The comparison lets go of the
    // rehearsal once it is done with it, and so gives its memory back on
    // its own thread, which takes milliseconds, while the disk still
    // flushes.
    std::shared_ptr<const Rehearsal> rehearsal = std::move(run.rehearsal);
    std::future<void> compared = StartSideWork(sideBySide, [&fs, &run, share = rehearsal]() mutable {
      RequireFilesAsReplayed(fs, run.files, *share);
      share.reset();
    });
    BackupRun walked = run.backup;
    walked.manifest.stage = RunStage::kWalked;
    std::future<bool> walkedPrepared =
        StartSideWork(sideBySide, [&store, &walked] { return store.PrepareRecord(walked); });
    rehearsal.reset();
    SyncForExchange(open, sideBySide);
    compared.get();
    const bool prepared = walkedPrepared.get();
    run.backup = std::move(walked);
    // Without the note the run can still end well: the note that the walk
    // began holds the states after it, which the completion goes by.
    if (prepared) store.CommitRecord(run.backup);
    open.CloseAll();
    // Nothing of the run may hold the files the exchange renames and
    // erases: on Windows a file held open cannot be replaced.
    run.holds.clear();
    ExchangeAfterTheWalk(screens, fs, store, run, directory);
  } catch (const std::exception& caught) {
    const RunError error = AsRunError(caught);
    // The report must reach the user before a signal held meanwhile ends
    // the program.
    hold.HoldUntilExit();
    if (!walkBegun || !error.advice().empty()) throw error;
    throw error.WithAdvice(RestoreAdvice(fs, run, directory));
  }
  // The run is complete: what goes wrong with old backups now is only told.
  try {
    for (const std::string& folder : store.DropOldRuns()) {
      if (notes) notes->push_back("The old backup " + folder + " could not be removed.");
    }
  } catch (const RunError& error) {
    if (notes) notes->push_back(std::string("Old backups were not removed: ") + error.what() + ".");
  }
  // Let go before a signal held during the run takes effect, at the end of
  // the hold: a run that ends so leaves no lock file behind.
  run.lock = DataSetLock();
  // The summary is on the screen by then.
  screens.Flush();
  return completed;
}

}  // namespace rollshear
