#include "app/exchange.h"

#include <memory>
#include <optional>

#include "app/unfinished_run.h"
#include "paf/data_file_names.h"
#include "paf/name_file.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// What became of ALPHA.DAT.
enum class AlphaIndex { kNeverThere, kErased, kStays };

// A name that is taken is an ALPHA.DAT to erase, whether or not it opens:
// one that another program holds stays, and says so.
AlphaIndex EraseAlphaIndex(FileSystem& fs, const DataFiles& files) {
  if (!fs.Exists(files.alpha)) return AlphaIndex::kNeverThere;
  return fs.Erase(files.alpha) ? AlphaIndex::kErased : AlphaIndex::kStays;
}

// INDIV2.DAT, MARR2.DAT and the name file the records point into, flushed
// to the disk: the completion may take up a run that was killed before it
// flushed them. False when one could not be.
bool FlushDataFiles(FileSystem& fs, const DataFiles& files, const std::string& names) {
  for (const std::string& path : {files.individuals, files.marriages, names}) {
    OpenResult opened = fs.OpenRecordFile(path, 1, FileNameOf(path));
    if (!opened.file) return false;
    try {
      opened.file->Sync();
      opened.file->Close();
    } catch (const RunError&) {
      return false;
    }
  }
  return true;
}

// An ALPHA.DAT that could not be erased is part of what the run left.
void NoteRemainingAlphaIndex(FileSystem& fs, const DataFiles& files, Manifest& manifest) {
  // The state foretold for ALPHA.DAT goes first, so that the bytes now on the disk do not stand
  // beside an older entry for the same name.
  manifest.after = WithoutState(std::move(manifest.after), FileNameOf(files.alpha));
  if (std::optional<FileSystem::Bytes> bytes = fs.ReadWholeFile(files.alpha)) {
    manifest.after.push_back(StateOf(files.alpha, *bytes));
  }
}

std::vector<std::string> LinesOf(const ExchangeOutcome& done, const BackupRun& run, const std::string& directory) {
  if (!done.renamed) {
    return {"NAME2.TMP could not take the place of NAME2.DAT" + ExchangeRefusalWords(done) +
            "; nothing was changed. Mend the cause (a file in use, a disk that is full or read-only) and run the "
            "same command again."};
  }
  std::vector<std::string> lines = {"NAME2.TMP took the place of NAME2.DAT."};
  if (!done.flushed) {
    lines.push_back("The data directory could not be flushed to the disk; run the same command again.");
    return lines;
  }
  if (!done.alphaErased) lines.push_back("ALPHA.DAT could not be erased: delete it; PAF makes it again.");
  if (!done.recorded) lines.push_back("The backup in " + run.folder + " could not note that the run finished.");
  if (done.complete()) {
    lines.push_back("The run started " + run.manifest.started + " is complete: the data set in " + directory +
                    " is whole. Its backup is in " + run.folder + ".");
  }
  return lines;
}

}  // namespace

void GiveNameFileAccess(FileSystem& fs, const DataFiles& files) {
  const std::optional<FileAccess> access = fs.AccessOf(files.names);
  if (access && !fs.SetAccess(files.newNames, *access)) {
    throw RunError(ErrorCode::kOpenFailed, "permissions failed", DataFileName(DataFile::kNewNames));
  }
}

ExchangeOutcome FinishExchange(FileSystem& fs, const DataFiles& files, const std::string& directory,
                               BackupStore& store, BackupRun& run) {
  ExchangeOutcome done;
  done.renamed = true;
  done.flushed = fs.SyncDirectory(directory);
  if (!done.flushed) return done;
  const AlphaIndex alpha = EraseAlphaIndex(fs, files);
  done.alphaErased = alpha != AlphaIndex::kStays;
  if (!done.alphaErased) NoteRemainingAlphaIndex(fs, files, run.manifest);
  // A note that the run finished over an erase the disk lost would tell of
  // files that are not there.
  if (alpha == AlphaIndex::kErased && !fs.SyncDirectory(directory)) {
    done.flushed = false;
    return done;
  }
  run.manifest.stage = RunStage::kFinished;
  done.recorded = store.Record(run);
  return done;
}

std::string ExchangeRefusalWords(const ExchangeOutcome& done) {
  return done.refusal.empty() ? "" : ", since " + done.refusal;
}

ExchangeOutcome ExchangeNameFiles(FileSystem& fs, const DataFiles& files, const std::string& directory,
                                  BackupStore& store, BackupRun& run) {
  // Refused before the rename, a file another program holds can never
  // leave the exchange half made.
  try {
    HoldExchangedFiles(fs, files);
  } catch (const RunError& refused) {
    ExchangeOutcome done;
    done.refusal = refused.what();
    return done;
  }
  if (!fs.RenameReplacing(files.newNames, files.names)) return {};
  return FinishExchange(fs, files, directory, store, run);
}

CompletionOutcome CompleteRun(FileSystem& fs, HostEnvironment& environment, const std::string& directory) {
  CompletionOutcome outcome;
  const std::optional<LockedDataSet> set = LockForChange(fs, environment, directory, outcome.lines);
  if (!set) return outcome;
  const DataFiles& files = set->files;
  try {
    // Let go at once: the rename needs NAME2.DAT free.
    HoldDataFiles(fs, files);
  } catch (const RunError& refused) {
    outcome.lines.push_back(std::string(refused.what()) + ". Nothing was changed.");
    return outcome;
  }
  BackupStore store(fs, environment, directory);
  UnfinishedRun found = FindUnfinishedRun(fs, store, files);
  const bool left = found.state == UnfinishedRun::State::kExchangeLeft;
  if (left || found.state == UnfinishedRun::State::kExchangeUnrecorded) {
    if (!FlushDataFiles(fs, files, left ? files.newNames : files.names)) {
      outcome.lines.push_back("The data files in " + directory + " could not be flushed to the disk; nothing was "
                              "changed. Mend the cause and run the same command again.");
      return outcome;
    }
  }
  ExchangeOutcome done;
  if (left) {
    done = ExchangeNameFiles(fs, files, directory, store, found.run);
  } else if (found.state == UnfinishedRun::State::kExchangeUnrecorded) {
    done = FinishExchange(fs, files, directory, store, found.run);
  } else {
    const UnfinishedRunReport report = ReportUnfinishedRun(found, directory);
    outcome.lines.push_back("There is no run of " + directory + " to complete: " + report.what +
                            ". Nothing was changed.");
    if (!report.advice.empty()) outcome.lines.push_back(report.advice);
    return outcome;
  }
  outcome.lines = LinesOf(done, found.run, directory);
  outcome.completed = done.complete();
  return outcome;
}

}  // namespace rollshear
