#include "app/restore.h"

#include <cstdint>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/unfinished_run.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

bool BackupIsIntact(FileSystem& fs, const BackupRun& run) {
  for (const FileState& file : run.manifest.original) {
    std::optional<FileSystem::Bytes> bytes = fs.ReadWholeFile(run.folder + file.name);
    if (!bytes || bytes->size() != file.size || Crc32(*bytes) != file.crc) return false;
  }
  return true;
}

// The number in the list of the run a restore from which did not finish.
std::optional<std::size_t> RestoreUnderWay(const std::vector<BackupRun>& runs) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].damaged && runs[i].manifest.restoreUnderWay()) return i + 1;
  }
  return std::nullopt;
}

// Why the chosen run cannot be put back, in lines; none when it can.
std::vector<std::string> RefusalToRestore(FileSystem& fs, const BackupRun& run, std::size_t number,
                                          const std::vector<FileState>& current, const DataFiles& files,
                                          const RestoreOptions& options) {
  const std::string which = DescribeRun(run, number);
  if (run.foreign && !run.manifest.directory.empty()) {
    return {"The backup of " + which + " is one of another data directory, so its files are not put back here. "
            "They are in " + run.folder + ". Nothing was changed."};
  }
  if (run.foreign) {
    return {"The folder of " + which + " was not made by a run, so its files are not put back. They are in " +
            run.folder + ". Nothing was changed."};
  }
  if (run.damaged) {
    return {"The backup of " + which + " has no manifest that can be read, so its files cannot be checked "
            "and are not put back. They are in " + run.folder + ". Nothing was changed."};
  }
  if (!BackupIsIntact(fs, run)) {
    return {"The backup of " + which + " is damaged: its files do not match its manifest. Nothing was changed."};
  }
  const FilesAgainstRun standing = CompareWithRun(current, run.manifest, files);
  if (run.otherDirectory && !options.force && !FilesShowTheRun(standing)) {
    return {"The backup of " + which + " was made of another directory at this path (one put in its place "
            "since, or another disk mounted there), and the data files are none of the states that run left, so "
            "its files are not put back over these. Nothing was changed.",
            "If this directory is a copy of that one, give --force to restore the backup all the same."};
  }
  // A restore under way is finished whatever the files hold: it made them so.
  if (!run.manifest.restoreUnderWay() && !options.force && RestoreLosesLaterWork(standing)) {
    return {"The data files were changed after " + which + "; restoring would lose that later work. Nothing was "
            "changed.",
            "Give --force to restore the backup all the same."};
  }
  return {};
}

// What the restore changes: the data files the set did not hold before the
// run go (NAME2.TMP, and an ALPHA.DAT made since), and each file that is
// not as the backup holds it is put back.
struct RestorePlan {
  std::vector<std::string> removed;       // paths
  std::string newNames;                   // NAME2.TMP's path, which only a run leaves
  std::vector<const FileState*> putBack;  // of the manifest
  // Files whose bytes are as the backup holds them but whose access is not
  // the one the backup recorded, by name.
  std::vector<std::string> accessGivenBack;
};

// The files of the directory whose bytes are as the backup holds them and
// whose access is not the one it recorded.
std::vector<std::string> AccessChanged(FileSystem& fs, const std::string& directory, const Manifest& manifest,
                                       const std::vector<FileState>& current) {
  std::vector<std::string> changed;
  for (const auto& [name, access] : manifest.access) {
    const FileState* now = FindState(current, name);
    const FileState* then = FindState(manifest.original, name);
    if (now && then && *now == *then && fs.AccessOf(directory + name) != access) changed.push_back(name);
  }
  return changed;
}

RestorePlan PlanRestore(FileSystem& fs, const DataFiles& files, const std::string& directory,
                        const Manifest& manifest, const std::vector<FileState>& current) {
  RestorePlan plan;
  plan.newNames = files.newNames;
  for (const std::string& path : AllDataFilePaths(files)) {
    // A dangling link counts too: the name is taken.
    if (!FindState(manifest.original, FileNameOf(path)) && fs.Exists(path)) plan.removed.push_back(path);
  }
  for (const FileState& file : manifest.original) {
    const FileState* now = FindState(current, file.name);
    if (!now || *now != file) plan.putBack.push_back(&file);
  }
  plan.accessGivenBack = AccessChanged(fs, directory, manifest, current);
  return plan;
}

std::uint64_t SizeNow(const std::vector<FileState>& current, const std::string& name) {
  const FileState* now = FindState(current, name);
  return now ? now->size : 0;
}

// Why the disk of the data directory cannot take the plan, if it cannot:
// each copy takes its room under its scratch name before the file it
// replaces gives its own back, after the files that go have given theirs.
std::optional<std::string> NoRoomFor(FileSystem& fs, const std::string& directory, const RestorePlan& plan,
                                     const std::vector<FileState>& current) {
  const std::optional<SpaceInfo> space = fs.SpaceAt(directory);
  if (!space) return std::nullopt;
  std::uint64_t free = space->availableBytes;
  for (const std::string& path : plan.removed) free += SizeNow(current, FileNameOf(path));
  for (const FileState* file : plan.putBack) {
    if (file->size > free) {
      return "There is no room in " + directory + " to put back " + file->name + ": its copy takes " +
             std::to_string(file->size) + " bytes there before the file it replaces is gone, " +
             std::to_string(file->size - free) + " more than are free then (" +
             std::to_string(space->availableBytes) + " bytes are free now)";
    }
    free = free - file->size + SizeNow(current, file->name);
  }
  return std::nullopt;
}

constexpr const char* kIncomplete = "; the restore is incomplete. Run the same command again.";

// What a file put back is given: the access the manifest recorded for it,
// else (a backup of an earlier version) that of the file it replaces, else
// its user's alone.
FileAccess AccessToGive(FileSystem& fs, const std::string& directory, const Manifest& manifest,
                        const std::string& name) {
  const auto recorded = manifest.access.find(name);
  if (recorded != manifest.access.end()) return recorded->second;
  return fs.AccessOf(directory + name).value_or(FileAccess{});
}

// The plan made on the disk, each step flushed before the next; false when
// a step failed, which |lines| then say.
bool PutBack(FileSystem& fs, const std::string& directory, const BackupRun& run, const RestorePlan& plan,
             std::vector<std::string>& lines) {
  bool erased = false;
  // What an earlier restore, cut short, left under a scratch name.
  for (const FileState& file : run.manifest.original) {
    const std::string scratch = ScratchPathFor(directory, file.name);
    if (!fs.Exists(scratch)) continue;
    if (!fs.Erase(scratch)) {
      lines.push_back("Could not remove " + scratch + ", left by an earlier restore" + kIncomplete);
      return false;
    }
    erased = true;
  }
  for (const std::string& path : plan.removed) {
    const std::string why = path == plan.newNames ? ", left by the run" : ", which the set did not hold before the run";
    if (!fs.Erase(path)) {
      lines.push_back("Could not remove " + path + why + kIncomplete);
      return false;
    }
    erased = true;
    lines.push_back("Removed " + FileNameOf(path) + why + ".");
  }
  if (erased && !fs.SyncDirectory(directory)) {
    lines.push_back("The removals in " + directory + " could not be flushed to the disk" + kIncomplete);
    return false;
  }
  for (const FileState* file : plan.putBack) {
    const std::optional<FileSystem::Bytes> bytes = fs.ReadWholeFile(run.folder + file->name);
    const std::string scratch = ScratchPathFor(directory, file->name);
    if (!bytes || !fs.WriteFileDurably(scratch, *bytes)) {
      const std::optional<SpaceInfo> space = fs.SpaceAt(directory);
      lines.push_back("Could not write " + scratch + " (the copy of " + file->name + ", " +
                      std::to_string(file->size) + " bytes" +
                      (space ? "; " + std::to_string(space->availableBytes) + " bytes are free there" : "") +
                      "); the restore is incomplete. Mend the cause (make room on a full disk) and run the same "
                      "command again.");
      return false;
    }
    if (!fs.SetAccess(scratch, AccessToGive(fs, directory, run.manifest, file->name))) {
      lines.push_back("Could not give " + scratch + " the permissions of " + file->name + kIncomplete);
      return false;
    }
    if (!fs.RenameReplacing(scratch, directory + file->name) || !fs.SyncDirectory(directory)) {
      lines.push_back("Could not put " + file->name + " in place in " + directory + kIncomplete);
      return false;
    }
    lines.push_back("Restored " + file->name + " (" + std::to_string(file->size) + " bytes).");
  }
  for (const std::string& name : plan.accessGivenBack) {
    if (!fs.SetAccess(directory + name, run.manifest.access.at(name))) {
      lines.push_back("Could not give " + name + " its permissions back" + kIncomplete);
      return false;
    }
    lines.push_back("Gave " + name + " its permissions back.");
  }
  return true;
}

// The restore noted in the manifest of a run the set was already as before:
// the backup is then no longer kept as the way back from a mixed data set.
void RecordRestore(HostEnvironment& environment, BackupStore& store, BackupRun run, std::vector<std::string>& lines) {
  if (!run.manifest.restored.empty()) return;
  run.manifest.restored = environment.UtcTimestamp();
  if (!store.Record(run)) {
    lines.push_back("Note: the restore could not be noted in " + run.folder + "; the backup is kept as it was.");
  }
}

std::vector<std::string> NamesOf(const Manifest& manifest) {
  std::vector<std::string> names;
  for (const FileState& file : manifest.original) names.push_back(file.name);
  return names;
}

// Why a file the restore replaces or removes cannot be: another program
// holds it, or it cannot be written or replaced, in words; nothing when
// every one can. A scratch copy an earlier restore left is one of them;
// whatever else has a scratch name is removed unopened, and a directory
// there is named apart. The holds are let go at once: each file's rename
// needs it free.
std::optional<std::string> RefusedFile(FileSystem& fs, const std::string& directory, const DataFiles& files,
                                       const Manifest& manifest) {
  std::vector<std::string> scratches;
  for (const std::string& name : NamesOf(manifest)) {
    const std::string scratch = ScratchPathFor(directory, name);
    const std::optional<FileStatus> status = fs.StatusOf(scratch);
    if (status && status->kind == FileKind::kRegular && !status->symbolicLink) scratches.push_back(scratch);
  }
  try {
    HoldDataFiles(fs, files, scratches);
  } catch (const RunError& refused) {
    return refused.what();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ScratchPathTooLong(FileSystem& fs, const std::string& directory,
                                              const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string scratch = ScratchPathFor(directory, name);
    if (const std::optional<std::string> why = fs.PathTooLong(scratch, FileKind::kRegular)) {
      return "the restore's copy of " + name + " would be written as " + scratch + ", which is " + *why;
    }
  }
  return std::nullopt;
}

RestoreOutcome RestoreBackup(FileSystem& fs, HostEnvironment& environment, const std::string& dataDirectory,
                             const RestoreOptions& options) {
  RestoreOutcome outcome;
  const std::optional<LockedDataSet> set = LockForChange(fs, environment, dataDirectory, outcome.lines);
  if (!set) return outcome;
  const DataFiles& files = set->files;
  BackupStore store(fs, environment, dataDirectory);
  const std::vector<BackupRun> runs = store.List();
  if (runs.empty()) {
    outcome.lines.push_back("There is no backup of " + dataDirectory + ".");
    return outcome;
  }
  const std::optional<std::size_t> underWay = RestoreUnderWay(runs);
  if (options.run && underWay && *options.run != *underWay) {
    outcome.lines.push_back("A restore from the backup of " + DescribeRun(runs[*underWay - 1], *underWay) +
                            " did not finish; finish it first with: " + RestoreCommand(dataDirectory, *underWay) +
                            ". Nothing was changed.");
    return outcome;
  }
  const std::size_t number = options.run.value_or(underWay.value_or(1));
  if (number < 1 || number > runs.size()) {
    outcome.lines.push_back("There is no run " + std::to_string(number) + " among the " +
                            std::to_string(runs.size()) + " backups of " + dataDirectory + ".");
    return outcome;
  }
  BackupRun run = runs[number - 1];
  const bool finishing = !run.damaged && run.manifest.restoreUnderWay();
  if (const std::optional<std::string> refused = RefusedFile(fs, dataDirectory, files, run.manifest)) {
    outcome.lines.push_back(*refused + (finishing ? "; the restore is still not finished." : ". Nothing was changed."));
    outcome.lines.push_back("Mend that, then run the same command again.");
    return outcome;
  }
  const std::vector<FileState> current = CurrentFileStates(fs, files);
  if (!run.damaged && !finishing && current == run.manifest.original &&
      AccessChanged(fs, dataDirectory, run.manifest, current).empty()) {
    outcome.lines.push_back("The data set in " + dataDirectory + " is already as it was before " +
                            DescribeRun(run, number) + "; nothing was changed.");
    RecordRestore(environment, store, run, outcome.lines);
    outcome.restored = true;
    return outcome;
  }
  if (std::vector<std::string> refusal = RefusalToRestore(fs, run, number, current, files, options);
      !refusal.empty()) {
    outcome.lines = std::move(refusal);
    return outcome;
  }
  for (const std::string& name : NamesOf(run.manifest)) {
    const std::string scratch = ScratchPathFor(dataDirectory, name);
    if (!fs.IsDirectory(scratch)) continue;
    outcome.lines.push_back(scratch + " is a directory, which no restore leaves: the restore's copy of " + name +
                            " cannot take its name. " + (finishing ? "The restore is still not finished." :
                                                                     "Nothing was changed."));
    outcome.lines.push_back("Remove it, then run the same command again.");
    return outcome;
  }
  if (const std::optional<std::string> tooLong = ScratchPathTooLong(fs, dataDirectory, NamesOf(run.manifest))) {
    outcome.lines.push_back("The data set cannot be put back in " + dataDirectory + ": " + *tooLong +
                            (finishing ? ". The restore is still not finished." : ". Nothing was changed."));
    outcome.lines.push_back("Copy the files of the backup, in " + run.folder + ", into the data directory by hand.");
    return outcome;
  }
  const RestorePlan plan = PlanRestore(fs, files, dataDirectory, run.manifest, current);
  if (const std::optional<std::string> noRoom = NoRoomFor(fs, dataDirectory, plan, current)) {
    outcome.lines.push_back(*noRoom + (finishing ? "; the restore is still not finished." : ". Nothing was changed."));
    outcome.lines.push_back("Make room there and run the same command again.");
    return outcome;
  }
  // On the disk before the first file is replaced: from here until the
  // restore is noted done, the set is the restore's to finish.
  if (!finishing) {
    run.manifest.restoring = environment.UtcTimestamp();
    if (!store.Record(run)) {
      outcome.lines.push_back("The backup in " + run.folder + " could not note that a restore begins; nothing "
                              "was changed. Run the same command again once the cause is mended (a full or "
                              "read-only disk).");
      return outcome;
    }
  }
  if (!PutBack(fs, dataDirectory, run, plan, outcome.lines)) return outcome;
  run.manifest.restoring.clear();
  run.manifest.restored = environment.UtcTimestamp();
  if (!store.Record(run)) {
    outcome.lines.push_back("The data set in " + dataDirectory + " is as it was before " + DescribeRun(run, number) +
                            ", but the backup in " + run.folder + " could not note that the restore is done, and "
                            "until it does a run refuses the set. Run the same command again once the cause is "
                            "mended (a full or read-only disk).");
    return outcome;
  }
  outcome.lines.push_back("The data set in " + dataDirectory + " is as it was before " + DescribeRun(run, number) +
                          ".");
  outcome.restored = true;
  return outcome;
}

}  // namespace rollshear
