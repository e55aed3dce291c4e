#include "app/main_flow.h"

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <optional>

#include "app/backup.h"
#include "app/exchange.h"
#include "app/resilient_screen.h"
#include "app/run_stops.h"
#include "app/unfinished_run.h"
#include "app/dry_run.h"
#include "app/name_walk.h"
#include "app/option_menu.h"
#include "app/record_walk.h"
#include "app/startup_screens.h"
#include "app/walk_journal.h"
#include "paf/name_file.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "platform/host_paths.h"
#include "platform/memory_file_system.h"
#include "platform/read_ahead_record_file.h"
#include "platform/run_error.h"
#include "platform/signal_hold.h"

namespace rollshear {
namespace {

std::unique_ptr<RecordFile> OpenGuarded(FileSystem& fs, const std::string& path, std::size_t recordSize,
                                        const char* displayName) {
  OpenResult opened = fs.OpenRecordFile(path, recordSize, displayName);
  if (!opened.file) throw RunError(OpenErrorCode(opened.osError), "open failed", displayName);
  return std::move(opened.file);
}

struct DataSet {
  std::string prefix;  // the host path the file names are appended to
  DataFiles files;
};

// The probe: whether INDIV2.DAT opens in the data directory.
bool ProbeIndividualFile(FileSystem& fs, const DataFiles& files) {
  OpenResult opened = fs.OpenRecordFile(files.individuals, kIndividualRecordSize, "INDIV2.DAT");
  if (!opened.file) return false;
  opened.file->Close();
  return true;
}

void ShowNotFound(Console& console, const std::string& dataDirectory) {
  console.ClearScreen();
  WriteLineAt(console, 22, 12, "Data Files not found in " + dataDirectory);
}

// The start-up screens and the probe until the user quits or INDIV2.DAT
// opens. Returns the data files, or nothing on a quit.
std::optional<DataSet> FindDataSet(Console& console, FileSystem& fs, char& choiceKey) {
  const std::string home = fs.HomeDirectory();
  std::string dataDirectory;
  while (true) {
    ShowStartupScreens(console, home, dataDirectory, choiceKey);
    if (choiceKey == 'Q') return std::nullopt;
    DataSet set{HostPathPrefix(dataDirectory), {}};
    try {
      set.files = LocateDataFiles(fs, set.prefix);
      // A FIFO or a device is never opened, not even by the probe.
      RequireRegularDataFiles(fs, set.files);
    } catch (const RunError& error) {
      throw NothingChanged(error);
    }
    if (ProbeIndividualFile(fs, set.files)) return set;
    ShowNotFound(console, dataDirectory);
  }
}

std::string AbsoluteDirectory(FileSystem& fs, const std::string& prefix) {
  std::optional<std::string> absolute = fs.AbsolutePath(prefix.empty() ? "." : prefix);
  if (!absolute) {
    throw RunError(ErrorCode::kBackupFailed, "the data directory has no absolute path; nothing was changed");
  }
  return absolute->ends_with('/') ? *absolute : *absolute + "/";
}

// Side work (flushes, checksums) runs on threads of its own where the file
// services take calls from two threads, else where it is waited for.
std::launch SidePolicy(const FileSystem& fs) {
  return fs.TakesCallsFromTwoThreads() ? std::launch::async : std::launch::deferred;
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
                const DryRunOutcome& check, std::uint64_t backupWritten) {
  const std::uint64_t newNames = static_cast<std::uint64_t>(check.sizes->newSize) * kNameRecordSize;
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

struct CheckedRun {
  std::unique_ptr<CheckedWalk> walk;    // the rebuild as the check made it
  std::optional<PendingBackup> backup;  // null when it could not be written
};

// The check before writing, and the backup as a pending one: written while
// the check runs when the file services take calls from two threads and the
// backup surely fits, else after the check has passed and the room is known.
CheckedRun CheckAndWriteBackup(FileSystem& fs, BackupStore& store, const DataFiles& files,
                               const EditSelection& selection, const std::string& directory) {
  // The files are read once: the backup holds the very bytes the check
  // walks.
  const FilesAsRead asRead = FilesAsRead::Read(fs, AllDataFilePaths(files));
  const bool writtenMeanwhile = fs.TakesCallsFromTwoThreads() && BackupFits(fs, store, files);
  std::future<std::optional<PendingBackup>> early;
  if (writtenMeanwhile) {
    early = std::async(std::launch::async, [&store, &files, &asRead] { return store.Write(files, asRead); });
  }
  DryRunOutcome check = CheckForRewrite(fs, files, asRead, selection);
  std::optional<PendingBackup> pending = writtenMeanwhile ? early.get() : std::nullopt;
  try {
    if (check.stop) throw *check.stop;
    EnsureRoom(fs, store, files, directory, check, pending ? pending->bytes : 0);
  } catch (const RunError&) {
    // Nothing was changed: nor does a backup of a run that never was count.
    if (pending) store.Discard(*pending);
    throw;
  }
  if (!writtenMeanwhile) pending = store.Write(files, asRead);
  return {std::move(check.walk), pending};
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
  if (std::optional<RunError> stop = StopForNewRun(found, directory)) throw *stop;
}

// What a run holds from its start to its end: the data set's lock, its
// files, its backup and the rebuild the check made.
struct PreparedRun {
  std::unique_ptr<DirectoryLock> lock;
  DataFiles files;
  BackupRun backup;
  std::unique_ptr<CheckedWalk> checked;
};

// Everything before the first change to the data directory. Any stop here
// leaves the data set as it was.
PreparedRun PrepareRun(FileSystem& fs, BackupStore& store, const DataSet& set, const EditSelection& selection,
                       const std::string& directory) {
  PreparedRun run;
  try {
    run.lock = LockDataSet(fs, directory);
    // Found again under the lock: the probe's view may be old.
    run.files = LocateDataFiles(fs, set.prefix);
    RequireRegularDataFiles(fs, run.files);
    SettleUnfinishedRun(fs, store, run.files, directory);
    CheckedRun checked = CheckAndWriteBackup(fs, store, run.files, selection, directory);
    std::optional<BackupRun> backup = checked.backup ? store.Commit(*checked.backup) : std::nullopt;
    if (!backup) {
      throw RunError(ErrorCode::kBackupFailed, store.HasPlace()
                                                   ? "the backup could not be written in " + store.folder()
                                                   : std::string("the backup has no place: neither HOME nor "
                                                                 "XDG_STATE_HOME names a directory"));
    }
    run.backup = std::move(*backup);
    run.checked = std::move(checked.walk);
  } catch (const RunError& error) {
    throw NothingChanged(error);
  }
  return run;
}

// NAME2.TMP created and seeded, and the manifest saying that the walk
// begins: until the manifest says so, the data set holds nothing of the run
// but a NAME2.TMP no record points into. A stop here removes it again.
void BeginRewrite(FileSystem& fs, BackupStore& store, PreparedRun& run, const EditSelection& selection,
                  OpenDataSet& open, const std::string& directory) {
  // One there already is another program's: the start refuses it, and it stays.
  const bool leftBefore = fs.Exists(run.files.newNames);
  try {
    StartRewrite(fs, run.files, selection, open, *run.checked);
    run.backup.manifest.stage = RunStage::kWalking;
    if (!store.Record(run.backup)) {
      throw RunError(ErrorCode::kBackupFailed, "the backup in " + run.backup.folder + " could not note that the "
                                                                                     "walk begins");
    }
  } catch (const RunError& error) {
    open = OpenDataSet();
    if (!leftBefore && fs.Exists(run.files.newNames) &&
        (!fs.Erase(run.files.newNames) || !fs.SyncDirectory(directory))) {
      throw RunError(error.code(), std::string(error.what()) + "; nothing was changed but NAME2.TMP, which the "
                                                               "next run removes");
    }
    throw NothingChanged(error);
  }
}

// The advice of a stop once the walk has begun.
std::string RestoreAdvice(const std::string& directory) {
  return "Your data files were backed up before the run. To put them back: " + RestoreCommand(directory);
}

// The exchange and the steps after it; a failure of any of them is the
// run's failure, with what the state is and what to do.
void ExchangeAfterTheWalk(Console& screen, FileSystem& fs, BackupStore& store, PreparedRun& run,
                          const std::string& directory, bool walkNoted) {
  const ExchangeOutcome done = ExchangeNameFiles(fs, run.files, directory, store, run.backup);
  if (!done.renamed) {
    screen.Write("Error in either erasing or killing");
    screen.LineBreak();
    const std::string complete = walkNoted ? "Once the cause is mended, finish the run with: " +
                                                 ToolCommand("complete", directory) + ". Or put"
                                           : "Put";
    throw RunError(ErrorCode::kExchangeFailed,
                   "NAME2.TMP could not take the place of NAME2.DAT: the walk is complete, every record points "
                   "into NAME2.TMP, and ALPHA.DAT is kept")
        .WithAdvice(complete + " the data set back as it was before the run with: " + RestoreCommand(directory));
  }
  if (!done.flushed) {
    throw RunError(ErrorCode::kFlushFailed, "flush failed", "the data directory")
        .WithAdvice("NAME2.TMP took the place of NAME2.DAT, but that is not yet on the disk. To finish the run: " +
                    ToolCommand("complete", directory));
  }
  const std::string whole = "The rebuild is complete and the data set is whole";
  if (!done.alphaErased) {
    throw RunError(ErrorCode::kEraseFailed, "erase failed", "ALPHA.DAT")
        .WithAdvice(whole + "; only ALPHA.DAT remains to be deleted. Delete it: PAF makes it again.");
  }
  if (!done.recorded) {
    throw RunError(ErrorCode::kBackupFailed, "the backup in " + run.backup.folder +
                                                 " could not note that the run finished")
        .WithAdvice(whole + ".");
  }
}

// The rebuild on the disk: checked first on in-memory copies, with a backup
// flushed before the first write, and held against termination signals and
// a lost screen from the first change of the data directory until the
// exchange is complete.
void RunRebuild(ResilientScreen& screen, FileSystem& fs, const DataSet& set, const EditSelection& selection,
                std::vector<std::string>* notes) {
  const std::string directory = AbsoluteDirectory(fs, set.prefix);
  BackupStore store(fs, directory);
  PreparedRun run = PrepareRun(fs, store, set, selection, directory);
  TerminationSignalHold hold;
  screen.KeepGoingWithoutScreen();
  OpenDataSet open;
  bool walkBegun = false;
  try {
    BeginRewrite(fs, store, run, selection, open, directory);
    walkBegun = true;
    const RebuildSizes sizes = WalkAsChecked(run.files, screen, open, *run.checked);
    ShowSummary(screen, sizes);
    // The files' bytes are final: they are compared with what the run made,
    // and their checksums taken, while the disk flushes them (on a second
    // thread where the file services allow it).
    const std::launch policy = SidePolicy(fs);
    std::future<std::vector<FileState>> after =
        std::async(policy, [&fs, &run] { return RequireFilesAsRewritten(fs, run.files, *run.checked); });
    open.SyncForExchange(policy);
    run.backup.manifest.after = after.get();
    run.checked.reset();
    run.backup.manifest.stage = RunStage::kWalked;
    // Without the note the run can still end well; only the completion
    // after a failed exchange then has nothing to go by.
    const bool walkNoted = store.Record(run.backup);
    open.CloseAll();
    ExchangeAfterTheWalk(screen, fs, store, run, directory, walkNoted);
  } catch (const RunError& error) {
    // The report must reach the user before a signal held meanwhile ends
    // the program.
    hold.HoldUntilExit();
    if (!walkBegun || !error.advice().empty()) throw;
    throw error.WithAdvice(RestoreAdvice(directory));
  }
  // The run is complete: what goes wrong with old backups now is only told.
  try {
    for (const std::string& folder : store.DropOldRuns()) {
      if (notes) notes->push_back("The old backup " + folder + " could not be removed.");
    }
  } catch (const RunError& error) {
    if (notes) notes->push_back(std::string("Old backups were not removed: ") + error.what() + ".");
  }
  // A signal held during the run takes effect when the hold ends: the
  // summary is on the screen by then.
  screen.Flush();
}

void ShowQuit(Console& console) {
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "User Terminated ", 43);
  console.LineBreak();
}

void WaitForExit(Console& console) {
  console.LineBreak();
  WriteRightAligned(console, "Press <ENTER> to exit to DOS", 48);
  // The run is complete: end of input here counts as Enter.
  console.ReadLine();
}

// The old name file and the record files, opened for the walks: on a disk
// the old name file, which is only read, is read ahead anywhere, the record
// files front to back.
void OpenRecordFiles(FileSystem& fs, const DataFiles& files, OpenDataSet& open) {
  using ReadAhead = std::unique_ptr<RecordFile> (*)(std::unique_ptr<RecordFile>);
  const auto openFile = [&fs](const std::string& path, std::size_t recordSize, const char* displayName,
                              ReadAhead readAhead) {
    std::unique_ptr<RecordFile> file = OpenGuarded(fs, path, recordSize, displayName);
    return fs.KeepsFilesOnDisk() ? readAhead(std::move(file)) : std::move(file);
  };
  open.oldNames = openFile(files.names, kNameRecordSize, kOldNameFileName, ReadingAnywhere);
  open.individuals = openFile(files.individuals, kIndividualRecordSize, "INDIV2.DAT", ReadingFrontToBack);
  open.marriages = openFile(files.marriages, kMarriageRecordSize, "MARR2.DAT", ReadingFrontToBack);
}

// NAME2.TMP started, and grown at once to |grownSize| records. Returns the
// record the first new node goes to.
std::int32_t StartRebuild(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                          OpenDataSet& open, std::int64_t grownSize) {
  std::int32_t nextFreeRecord = 0;
  open.newNames = StartNewNameFile(fs, files.newNames, selection.UsaOption == '5', nextFreeRecord);
  open.newNames->GrowTo(grownSize * static_cast<std::int64_t>(kNameRecordSize));
  return nextFreeRecord;
}

// NAME2.TMP's final header, after the walks.
RebuildSizes FinishRebuild(OpenDataSet& open) {
  const RebuildSizes sizes{open.oldNames->SizeInRecords(), open.newNames->SizeInRecords()};
  FinishNewNameFile(*open.newNames, sizes.newSize);
  return sizes;
}

// The bytes of the file at |path| as read.
std::span<const std::uint8_t> AsRead(const FilesAsRead& asRead, const std::string& path) {
  const FileSystem::Bytes* bytes = asRead.Find(path);
  return bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>();
}

// What the replay of the check's walks does not compare record by record
// must be as the check found it: the old name file, whose texts the walks
// placed, and the length of each record file, which says where the walks
// end.
void RequireUnchangedSinceCheck(FileSystem& fs, const DataFiles& files, const FilesAsRead& asRead,
                                OpenDataSet& open) {
  const FileSystem::Bytes* names = asRead.Find(files.names);
  if (!names || fs.ReadWholeFile(files.names) != *names) ThrowChangedSinceCheck(kOldNameFileName);
  const auto length = [&asRead](const std::string& path) {
    return static_cast<std::int64_t>(AsRead(asRead, path).size());
  };
  if (open.individuals->LengthInBytes() != length(files.individuals)) ThrowChangedSinceCheck("INDIV2.DAT");
  if (open.marriages->LengthInBytes() != length(files.marriages)) ThrowChangedSinceCheck("MARR2.DAT");
}

}  // namespace

void OpenDataSet::SyncForExchange(std::launch policy) {
  // Each file is flushed through its own handle, so that on threads the
  // disk writes them together; of several failures the first in this order
  // is reported.
  std::array<std::future<void>, 3> flushes;
  const std::array<RecordFile*, 3> files = {newNames.get(), individuals.get(), marriages.get()};
  for (std::size_t i = 0; i < files.size(); ++i) {
    flushes[i] = std::async(policy, [file = files[i]] { file->Sync(); });
  }
  for (std::future<void>& flush : flushes) flush.get();
}

void OpenDataSet::CloseAll() {
  oldNames->Close();
  individuals->Close();
  marriages->Close();
  newNames->Close();
}

RebuildSizes RebuildNameFile(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                             Console& screen, OpenDataSet& open, WalkObserver* observer, WalkJournal* journal) {
  OpenRecordFiles(fs, files, open);
  const std::int32_t nextFreeRecord = StartRebuild(fs, files, selection, open, 0);
  RecordFile* individuals = open.individuals.get();
  RecordFile* marriages = open.marriages.get();
  RecordFile* newNames = open.newNames.get();
  std::array<std::unique_ptr<RecordFile>, 3> noting;
  if (journal) {
    noting = {journal->NotingRecordWrites(kIndividual, *individuals),
              journal->NotingRecordWrites(kMarriage, *marriages), journal->NotingNameWrites(*newNames)};
    individuals = noting[0].get();
    marriages = noting[1].get();
    newNames = noting[2].get();
  }
  NameWalk walk(*open.oldNames, *newNames, selection, nextFreeRecord, observer);
  WalkRecordFiles(*individuals, *marriages, screen, walk);
  return FinishRebuild(open);
}

void StartRewrite(FileSystem& fs, const DataFiles& files, const EditSelection& selection, OpenDataSet& open,
                  const CheckedWalk& checked) {
  OpenRecordFiles(fs, files, open);
  RequireUnchangedSinceCheck(fs, files, checked.asRead, open);
  // The check walked no NAME2.TMP: one now is another program's.
  if (fs.Exists(files.newNames)) ThrowChangedSinceCheck(kNewNameFileName);
  StartRebuild(fs, files, selection, open, checked.newSize);
}

RebuildSizes WalkAsChecked(const DataFiles& files, Console& screen, OpenDataSet& open, CheckedWalk& checked) {
  // The check's copies of the record files, as its walks left them.
  const std::unique_ptr<RecordFile> checkedIndividuals =
      OpenGuarded(checked.copies, files.individuals, kIndividualRecordSize, "INDIV2.DAT");
  const std::unique_ptr<RecordFile> checkedMarriages =
      OpenGuarded(checked.copies, files.marriages, kMarriageRecordSize, "MARR2.DAT");
  const CheckedRecordFiles recordFiles{AsRead(checked.asRead, files.individuals),
                                       AsRead(checked.asRead, files.marriages), *checkedIndividuals,
                                       *checkedMarriages};
  JournalReplay replay(checked.journal, recordFiles, *open.newNames);
  WalkRecordFiles(*open.individuals, *open.marriages, screen, replay);
  replay.RequireComplete();
  if (open.newNames->SizeInRecords() != checked.newSize) ThrowChangedSinceCheck(kNewNameFileName);
  checkedIndividuals->Close();
  checkedMarriages->Close();
  return FinishRebuild(open);
}

std::vector<FileState> RequireFilesAsRewritten(FileSystem& fs, const DataFiles& files, const CheckedWalk& checked) {
  struct Expected {
    const std::string& path;
    const char* displayName;
    const FileSystem::Bytes* bytes;
  };
  const std::array<Expected, 4> expected = {{
      {files.names, kOldNameFileName, checked.asRead.Find(files.names)},
      {files.individuals, "INDIV2.DAT", checked.copies.PeekFile(files.individuals)},
      {files.marriages, "MARR2.DAT", checked.copies.PeekFile(files.marriages)},
      {files.newNames, kNewNameFileName, checked.copies.PeekFile(files.newNames)},
  }};
  for (const Expected& file : expected) {
    const std::optional<FileSystem::Bytes> now = fs.ReadWholeFile(file.path);
    if (!file.bytes || !now || *now != *file.bytes) {
      throw RunError(ErrorCode::kChangedDuringRun, "another program changed the data files during the run",
                     file.displayName);
    }
  }
  return {StateOf(files.individuals, *expected[1].bytes), StateOf(files.marriages, *expected[2].bytes),
          StateOf(files.names, *expected[3].bytes)};
}

SummaryCount SummaryOf(const RebuildSizes& sizes) {
  const std::int64_t difference = sizes.oldSize - sizes.newSize;
  if (difference >= 1) return {"deleted", difference, "from"};
  return {"added", -difference, "to"};
}

void ShowSummary(Console& console, const RebuildSizes& sizes) {
  const SummaryCount summary = SummaryOf(sizes);
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "FINISHED", 38);
  console.LineBreak();
  console.LineBreak();
  console.Write("          You ");
  console.Write(summary.verb);
  console.Write(" ");
  WriteRightAligned(console, static_cast<long long>(summary.count), 4);
  console.Write("  records ");
  console.Write(summary.preposition);
  console.Write(" your NAME2.DAT file.");
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "Your new files are now ready to use", 50);
  console.LineBreak();
  console.Write("Run FRCHK.EXE to insure they are good before deleting your old files.");
  console.LineBreak();
}

int RunRollShear(Console& console, FileSystem& fs, std::vector<std::string>* notes) {
  ResilientScreen screen(console);
  char choiceKey = ' ';
  screen.ClearScreen();
  std::optional<DataSet> set = FindDataSet(screen, fs, choiceKey);
  EditSelection selection;
  if (set) ShowOptionMenu(screen, selection, choiceKey);
  if (UpperCaseChar(choiceKey) == 'Q') {
    ShowQuit(screen);
  } else {
    RunRebuild(screen, fs, *set, selection, notes);
  }
  WaitForExit(screen);
  if (screen.lost()) {
    throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed")
        .WithAdvice("The screen went away after the run had begun: the run went on to its end, and the data set "
                    "is whole.");
  }
  return 0;
}

}  // namespace rollshear
