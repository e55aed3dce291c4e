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
  const FileState* state = FindState(states, name);
  const FileState* wanted = FindState(expected, expectedName);
  if (!state || !wanted) return !state && !wanted;
  return state->size == wanted->size && state->crc == wanted->crc;
}

// The data files' states now, read once and only when a manifest needs
// them.
class CurrentStates {
 public:
  CurrentStates(FileSystem& fs, const DataFiles& files) : fs_(fs), files_(files) {}
  const std::vector<FileState>& get() {
    if (!states_) states_ = CurrentFileStates(fs_, files_);
    return *states_;
  }

 private:
  FileSystem& fs_;
  const DataFiles& files_;
  std::optional<std::vector<FileState>> states_;
};

// What a run whose walk completed has left: its exchange still to be made
// (NAME2.TMP as the walk wrote it), the exchange made, or neither.
State AfterTheWalk(const std::vector<FileState>& current, const Manifest& manifest, const DataFiles& files,
                   bool leftover) {
  const auto asWalked = [&current, &manifest](const std::string& path) {
    return SameFile(current, FileNameOf(path), manifest.after, FileNameOf(path));
  };
  if (!asWalked(files.individuals) || !asWalked(files.marriages)) return State::kWalkCut;
  const std::string names = FileNameOf(files.names);
  if (leftover) {
    return SameFile(current, FileNameOf(files.newNames), manifest.after, names) ? State::kExchangeLeft
                                                                                : State::kWalkCut;
  }
  return SameFile(current, names, manifest.after, names) ? State::kExchangeUnrecorded : State::kWalkCut;
}

std::string StartedAt(const UnfinishedRun& found) { return "a run started " + found.run.manifest.started; }

std::string RestoreAdvice(const UnfinishedRun& found, const std::string& directory) {
  return "To put the data set back as it was before that run: " + RestoreCommand(directory, found.number);
}

}  // namespace

UnfinishedRun FindUnfinishedRun(FileSystem& fs, BackupStore& store, const DataFiles& files) {
  // A dangling link counts too: the name is taken.
  const bool leftover = fs.Exists(files.newNames);
  const std::string leftoverName = FileNameOf(files.newNames);
  CurrentStates current(fs, files);
  const std::vector<BackupRun> runs = store.List();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const BackupRun& run = runs[i];
    // Its stage cannot be told; an older run may still explain the set.
    if (run.damaged) continue;
    const Manifest& manifest = run.manifest;
    if (manifest.finished() || !manifest.restored.empty()) break;
    UnfinishedRun found{State::kNone, run, i + 1};
    if (manifest.stage == RunStage::kCopied) {
      // It changed nothing; NAME2.TMP, if it left one, holds no record's text.
      if (leftover &&
          WithoutState(current.get(), leftoverName) == WithoutState(manifest.original, leftoverName)) {
        found.state = State::kStoppedBeforeWalk;
        return found;
      }
      continue;
    }
    // Put back by hand, exactly as its backup holds them.
    if (current.get() == manifest.original) break;
    found.state = manifest.stage == RunStage::kWalked ? AfterTheWalk(current.get(), manifest, files, leftover)
                                                      : State::kWalkCut;
    return found;
  }
  return {leftover ? State::kUnknownLeftover : State::kNone, {}, 0};
}

UnfinishedRunReport ReportUnfinishedRun(const UnfinishedRun& found, const std::string& directory) {
  switch (found.state) {
    case State::kNone:
      return {"no run is left unfinished", ""};
    case State::kStoppedBeforeWalk:
      return {"NAME2.TMP was left by " + StartedAt(found) + ", which stopped before it changed any record", ""};
    case State::kWalkCut:
      return {StartedAt(found) + " did not finish its walk: records point into NAME2.TMP and NAME2.DAT, or "
                                 "the files were changed after it",
              RestoreAdvice(found, directory)};
    case State::kExchangeLeft:
      return {StartedAt(found) + " finished its walk, but NAME2.TMP, which every record now points into, has "
                                 "not taken the place of NAME2.DAT",
              "Once the cause is mended, finish that run with: " + ToolCommand("complete", directory) + ". " +
                  RestoreAdvice(found, directory)};
    case State::kExchangeUnrecorded:
      return {StartedAt(found) + " made its exchange but stopped before its backup noted it; the data set "
                                 "is whole",
              "To note it (and erase ALPHA.DAT, which PAF makes again): " + ToolCommand("complete", directory)};
    case State::kUnknownLeftover:
      break;
  }
  return {"NAME2.TMP is there: a run that did not finish left it, and records may point into it; no backup "
          "of this data set is known here",
          "If another user or another state directory (" + std::string(kStateVariable) +
              ") made that run, run rollshear-tool "
          "restore the same way. Otherwise put back your own copy of the data files from before that run, "
          "then delete NAME2.TMP."};
}

void RequireNoUnfinishedRun(const UnfinishedRun& found, const std::string& directory) {
  if (found.state != State::kWalkCut && found.state != State::kExchangeLeft &&
      found.state != State::kUnknownLeftover) {
    return;
  }
  const UnfinishedRunReport report = ReportUnfinishedRun(found, directory);
  throw RunError(ErrorCode::kUnfinishedRun, report.what).WithAdvice(report.advice);
}

}  // namespace rollshear
