/*
 * Finds out whether an earlier run left the data set half done, and words what happened and how to
 * mend it. FindUnfinishedRun goes through the backups, compares the sizes and checksums of the
 * files now with those in each manifest, and settles on one State. ReportUnfinishedRun turns that
 * state into a message and advice, and RequireNoUnfinishedRun throws them where a new run must not
 * start. The comparisons go from the exact to the loose, so their order decides the answer.
 */
#include "app/unfinished_run.h"

#include <optional>
#include <vector>

#include "app/run_stops.h"
#include "platform/host_environment.h"

namespace rollshear {
namespace {

using State = UnfinishedRun::State;

// Whether the file called |name| in |states| is the one called
// |expectedName| in |expected|: the same bytes, or missing from both.
bool SameFile(const std::vector<FileState>& states, const std::string& name, const std::vector<FileState>& expected,
              const std::string& expectedName) {
  // The two names may differ, which lets NAME2.TMP be held against the NAME2.DAT it is to become.
  const FileState* state = FindState(states, name);
  const FileState* wanted = FindState(expected, expectedName);
  // Reached when at least one is missing, so this is true only when both are.
  if (!state || !wanted) return !state && !wanted;
  return state->size == wanted->size && state->crc == wanted->crc;
}

// Whether the file called |name| has the size it has in |expected|, or is
// missing from both.
bool SameSize(const std::vector<FileState>& states, const std::string& name, const std::vector<FileState>& expected) {
  const FileState* state = FindState(states, name);
  const FileState* wanted = FindState(expected, name);
  if (!state || !wanted) return !state && !wanted;
  return state->size == wanted->size;
}

// The names of the data files in the data directory, as the manifests
// record them.
struct FileNames {
  explicit FileNames(const DataFiles& files)
      : individuals(FileNameOf(files.individuals)),
        marriages(FileNameOf(files.marriages)),
        names(FileNameOf(files.names)),
        newNames(FileNameOf(files.newNames)),
        alpha(FileNameOf(files.alpha)) {}
  std::string individuals, marriages, names, newNames, alpha;
};

// The data files' states now, read once and only when a manifest needs
// them.
class CurrentStates {
 public:
  // Keeps references, so the file system and the file list must outlive it.
  CurrentStates(FileSystem& fs, const DataFiles& files) : fs_(fs), files_(files) {}
  const std::vector<FileState>& get() {
    // Later calls return this same reading, so each manifest of one search is judged against the
    // same states; a change made to the files meanwhile is not seen.
    if (!states_) states_ = CurrentFileStates(fs_, files_);
    return *states_;
  }

 private:
  FileSystem& fs_;
  const DataFiles& files_;
  std::optional<std::vector<FileState>> states_;
};

// The files' states once the walk has rewritten |current|'s records: for
// a run whose walk may have begun.
FilesAgainstRun CompareAfterTheWalkBegan(const std::vector<FileState>& current, const Manifest& manifest,
                                         const FileNames& name) {
  const std::vector<FileState>& before = manifest.original;
  const std::vector<FileState>& after = manifest.after;
  // Any NAME2.TMP counts here, even one that was there before the run; CompareWithRun leaves that
  // one out.
  const bool leftover = FindState(current, name.newNames) != nullptr;
  const bool namesAsBefore = SameFile(current, name.names, before, name.names);
  const bool alphaAsBefore = SameFile(current, name.alpha, before, name.alpha);
  // Without recorded states to compare with, a file missing now would match an empty list and pass
  // for the run's outcome.
  if (!after.empty()) {
    // Asked before finished() is looked at, so a finished run's untouched result also counts as
    // exchanged.
    if (current == after) return FilesAgainstRun::kAsExchanged;
    const bool recordsAsAfter = SameFile(current, name.individuals, after, name.individuals) &&
                                SameFile(current, name.marriages, after, name.marriages);
    // A run that could not erase ALPHA.DAT notes it among the files after.
    const bool alphaAsAfter = !FindState(current, name.alpha) || alphaAsBefore ||
                              SameFile(current, name.alpha, after, name.alpha);
    // Looser than the equality above only about ALPHA.DAT, which may be erased, still as it was
    // before the run, or as noted after it.
    if (!leftover && recordsAsAfter && SameFile(current, name.names, after, name.names) && alphaAsAfter) {
      return FilesAgainstRun::kAsExchanged;
    }
    // The walk is done but the exchange is not: the records hold their final bytes, NAME2.DAT is
    // still the old one, and NAME2.TMP has the bytes noted for the new NAME2.DAT. This must come
    // before the test for a cut walk, which a completed walk passes too when the record files kept
    // their sizes.
    if (!manifest.finished() && leftover && recordsAsAfter && namesAsBefore && alphaAsBefore &&
        SameFile(current, name.newNames, after, name.names)) {
      return FilesAgainstRun::kAsWalked;
    }
  }
  // The walk rewrites records in place, so a cut one leaves checksums that match neither list, and
  // only the sizes can still be compared. A changed record file of the same size therefore also
  // ends up here. NAME2.TMP is not asked for.
  if (!manifest.finished() && namesAsBefore && alphaAsBefore && SameSize(current, name.individuals, before) &&
      SameSize(current, name.marriages, before)) {
    return FilesAgainstRun::kAsCutWalk;
  }
  // Only the exchange writes NAME2.DAT, and it takes NAME2.TMP away.
  if (!leftover && !namesAsBefore) return FilesAgainstRun::kChangedAfterExchange;
  // What is left fits no stage of the run, for example a record file that has grown while
  // NAME2.DAT is as before.
  return FilesAgainstRun::kChanged;
}

std::string StartedAt(const UnfinishedRun& found) { return "a run started " + found.run.manifest.started; }

std::string RestoreAdvice(const UnfinishedRun& found, const std::string& directory) {
  return "To put the data set back as it was before that run: " + RestoreCommand(directory, found.number);
}

}  // namespace

FilesAgainstRun CompareWithRun(const std::vector<FileState>& current, const Manifest& manifest,
                               const DataFiles& files) {
  // Exact equality comes first, whatever stage the run reached: a set that is as the run found it
  // needs nothing put back.
  if (current == manifest.original) return FilesAgainstRun::kAsBefore;
  const FileNames name(files);
  // A NAME2.TMP that the run already found belongs to the original states, so it is no trace of
  // this run.
  const bool leftover = FindState(current, name.newNames) && !FindState(manifest.original, name.newNames);
  if (leftover && WithoutState(current, name.newNames) == manifest.original) {
    return FilesAgainstRun::kAsBeforeWithNameTmp;
  }
  // A run that stopped before its walk wrote nothing but NAME2.TMP.
  if (manifest.stage == RunStage::kCopied) return FilesAgainstRun::kChanged;
  return CompareAfterTheWalkBegan(current, manifest, name);
}

// The two standings where the files match no state the run can have left, so putting its backup
// back would overwrite something newer.
bool RestoreLosesLaterWork(FilesAgainstRun standing) {
  return standing == FilesAgainstRun::kChangedAfterExchange || standing == FilesAgainstRun::kChanged;
}

// The exact opposite of the function above, so a standing added to the enum counts as showing the
// run unless it is named there.
bool FilesShowTheRun(FilesAgainstRun standing) {
  return !RestoreLosesLaterWork(standing);
}

UnfinishedRun FindUnfinishedRun(FileSystem& fs, BackupStore& store, const DataFiles& files) {
  const std::vector<BackupRun> runs = store.List();
  // Until a restore is done, the set is neither what any run left nor what
  // it found.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // All the backups are searched for a cut restore before any files are compared, so one further
    // down the list still wins over a later run. Runs of another directory are left out, as their
    // restore says nothing of this set.
    if (!runs[i].damaged && !runs[i].otherDirectory && runs[i].manifest.restoreUnderWay()) {
      // Runs are numbered from 1 in the order of the list, and this is the number the restore
      // command is given.
      return {State::kRestoreCut, runs[i], i + 1};
    }
  }
  // A dangling link counts too: the name is taken.
  const bool leftover = fs.Exists(files.newNames);
  CurrentStates current(fs, files);
  std::size_t otherDirectory = 0;
  // Captures by reference, so a run passed over later in the loop is still reported when this is
  // called.
  const auto nothingOnRecord = [&leftover, &otherDirectory] {
    UnfinishedRun none{leftover ? State::kUnknownLeftover : State::kNone, {}, 0};
    none.otherDirectory = otherDirectory;
    return none;
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const BackupRun& run = runs[i];
    // Its stage cannot be told; an older run may still explain the set.
    if (run.damaged) continue;
    const Manifest& manifest = run.manifest;
    // A run that finished or was restored settled the set, so the runs after it in the list cannot
    // explain what is there now, and a NAME2.TMP found beside it is of unknown origin.
    if (manifest.finished() || !manifest.restored.empty()) break;
    UnfinishedRun found{State::kNone, run, i + 1};
    const FilesAgainstRun standing = CompareWithRun(current.get(), manifest, files);
    // A backup made of another directory at this path is believed only if the files match a state
    // its run could leave.
    if (run.otherDirectory && (manifest.restoreUnderWay() || !FilesShowTheRun(standing))) {
      // Keeps the first such run only, and none that stopped at kCopied, since that one changed no
      // records.
      if (otherDirectory == 0 && manifest.stage != RunStage::kCopied) otherDirectory = i + 1;
      continue;
    }
    // Must come before the kCopied test below, which would pass over the very run that left
    // NAME2.TMP.
    if (standing == FilesAgainstRun::kAsBeforeWithNameTmp) {
      found.state = State::kStoppedBeforeWalk;
      return found;
    }
    // It changed nothing; what changed since is not its doing.
    if (manifest.stage == RunStage::kCopied) continue;
    switch (standing) {
      // If the original states held a NAME2.TMP, it is there again, and the answer is
      // kUnknownLeftover instead of kNone.
      case FilesAgainstRun::kAsBefore:
        // Put back by hand, exactly as its backup holds them.
        return nothingOnRecord();
      case FilesAgainstRun::kAsWalked:
        found.state = State::kExchangeLeft;
        break;
      case FilesAgainstRun::kAsExchanged:
        found.state = State::kExchangeUnrecorded;
        break;
      case FilesAgainstRun::kAsCutWalk:
        found.state = State::kWalkCut;
        break;
      case FilesAgainstRun::kChangedAfterExchange:
        found.state = State::kFinishedThenChanged;
        break;
      // Only kChanged gets here, as kAsBeforeWithNameTmp has returned above.
      default:
        found.state = State::kChangedAfterCut;
    }
    return found;
  }
  return nothingOnRecord();
}

namespace {

// What a report adds of a run passed over as another directory's.
std::string PassedOverWords(const UnfinishedRun& found) {
  // Run numbers start at 1, so 0 means that none was passed over.
  if (found.otherDirectory == 0) return "";
  return "; run " + std::to_string(found.otherDirectory) + " of the backups did not finish, but it was made of "
         "another directory at this path, and the data files are none of the states it left";
}

}  // namespace

UnfinishedRunReport ReportUnfinishedRun(const UnfinishedRun& found, const std::string& directory) {
  switch (found.state) {
    case State::kNone:
      return {"no run is left unfinished" + PassedOverWords(found), ""};
    case State::kRestoreCut:
      return {"a restore from the backup of " + DescribeRun(found.run, found.number) +
                  " did not finish: some data files may be as they were before that run, others not",
              "Finish it with: " + RestoreCommand(directory, found.number)};
    case State::kStoppedBeforeWalk:
      return {"NAME2.TMP was left by " + StartedAt(found) + ", which stopped before it changed any record", ""};
    case State::kWalkCut:
      return {StartedAt(found) + " did not finish its walk: records point into NAME2.TMP and NAME2.DAT",
              RestoreAdvice(found, directory)};
    // The advice ends with the restore command, so the option can simply be added to it; other
    // words must not come between them.
    case State::kChangedAfterCut:
      return {StartedAt(found) + " did not finish its walk, and the data files were changed after it: records "
                                 "may point into NAME2.TMP and NAME2.DAT",
              RestoreAdvice(found, directory) + " --force (what was changed since is then lost)"};
    // Both ways are open here: the new name file is complete, so the run can be finished, and the
    // backup can still undo it.
    case State::kExchangeLeft:
      return {StartedAt(found) + " finished its walk, but NAME2.TMP, which every record now points into, has "
                                 "not taken the place of NAME2.DAT",
              "Once the cause is mended, finish that run with: " + ToolCommand("complete", directory) + ". " +
                  RestoreAdvice(found, directory)};
    case State::kExchangeUnrecorded:
      return {StartedAt(found) + " made its exchange but stopped before its backup noted it; the data set is "
                                 "whole, and the backup of it is in " + found.run.folder,
              "To note it (and erase ALPHA.DAT, which PAF makes again): " + ToolCommand("complete", directory)};
    // The advice is empty because the set is whole and a restore would lose the later changes.
    case State::kFinishedThenChanged:
      return {StartedAt(found) + " made its exchange, but its backup does not note that it finished; the data "
                                 "files were changed since, and the set is whole",
              ""};
    case State::kUnknownLeftover:
      break;
  }
  return {"NAME2.TMP is there: a run that did not finish left it, and records may point into it; no backup "
          "of this data set is known here" + PassedOverWords(found),
          "If another user or another state directory (" + std::string(kStateVariable) +
              ") made that run, run rollshear-tool "
          "restore the same way. Otherwise put back your own copy of the data files from before that run, "
          "then delete NAME2.TMP."};
}

// Names the states that let a run start, so a state added later stops one until it is listed here.
// kExchangeUnrecorded stops it too, though the set is whole, until its backup notes the exchange.
bool StopsANewRun(UnfinishedRun::State state) {
  return state != State::kNone && state != State::kStoppedBeforeWalk && state != State::kFinishedThenChanged;
}

void RequireNoUnfinishedRun(const UnfinishedRun& found, const std::string& directory) {
  if (!StopsANewRun(found.state)) return;
  const UnfinishedRunReport report = ReportUnfinishedRun(found, directory);
  // The caller gets the state only as words: the message and the advice travel in the error.
  throw RunError(ErrorCode::kUnfinishedRun, report.what).WithAdvice(report.advice);
}

}  // namespace rollshear
