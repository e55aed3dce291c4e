// What a data set's files, its NAME2.TMP and the manifests of its backups
// tell about a run, or a restore, that did not finish. A run stopped during
// its walk leaves records pointing into both name files, and one whose
// exchange failed leaves them all pointing into NAME2.TMP: a new run must
// never read such a set against NAME2.DAT's numbering. NAME2.TMP outlives a
// run only when that run did not finish, so its presence alone stops a new
// run, whoever runs it and wherever the backups are kept; the manifests
// tell what happened and what puts it right.
//
// A manifest's last note may lag behind the files (the note after a step
// could not be written, or the power went before it was): the state is
// read from the files, compared with the checksums the manifest holds of
// them before the run and after it, and the note only says which of those
// the run may have reached.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "platform/file_system.h"
#include "platform/run_error.h"

namespace rollshear {

// How the data files stand against the states a run's manifest holds.
enum class FilesAgainstRun {
  // Exactly as the backup holds them.
  kAsBefore,
  // As the backup holds them, and a NAME2.TMP beside them that no record
  // points into.
  kAsBeforeWithNameTmp,
  // As the walk leaves them: every record points into NAME2.TMP, which is
  // whole, and NAME2.DAT and ALPHA.DAT are as before.
  kAsWalked,
  // As the run leaves them once NAME2.TMP took NAME2.DAT's place; ALPHA.DAT
  // gone, or not yet erased, or noted as one that could not be.
  kAsExchanged,
  // As a walk cut short leaves them: NAME2.DAT and ALPHA.DAT as before (no
  // run writes them before its exchange), INDIV2.DAT and MARR2.DAT of their
  // size, some records rewritten and some not; NAME2.TMP in any state.
  kAsCutWalk,
  // NAME2.TMP has taken NAME2.DAT's place, and the files were changed
  // since: later work on a whole set.
  kChangedAfterExchange,
  // None of these: changed by something other than the run.
  kChanged,
};

// |current| as CurrentFileStates gives them.
FilesAgainstRun CompareWithRun(const std::vector<FileState>& current, const Manifest& manifest,
                               const DataFiles& files);

// Whether putting the backup back over files that stand so against its run
// would lose work done since: anything but the states the run itself
// leaves, at any of its steps.
bool RestoreLosesLaterWork(FilesAgainstRun standing);

// Whether files that stand so against a run are the very set it worked on:
// as it found them, or as it left them at one of its steps (NAME2.DAT's
// checksum alone tells a walk cut short). Changed since, they could be any
// data set: a run made of another directory at this path counts for this
// one only where this holds.
bool FilesShowTheRun(FilesAgainstRun standing);

struct UnfinishedRun {
  enum class State {
    // Nothing is left over: the data set is whole.
    kNone,
    // A restore from a backup began and was not noted done: the files may
    // be part as the backup holds them, part not.
    kRestoreCut,
    // NAME2.TMP was left by a run that stopped before it wrote a record,
    // and the data files are as its backup holds them: NAME2.TMP can go.
    kStoppedBeforeWalk,
    // A run stopped during its walk: records may point into two name
    // files, one of them perhaps gone.
    kWalkCut,
    // A run did not finish its walk, and the files were changed after it.
    kChangedAfterCut,
    // A run's walk is complete and on the disk, but NAME2.TMP has not taken
    // the place of NAME2.DAT.
    kExchangeLeft,
    // A run made its exchange, but its manifest does not say it finished:
    // the files are as it leaves them, ALPHA.DAT perhaps still there.
    kExchangeUnrecorded,
    // A run made its exchange, its manifest does not say it finished, and
    // the files were changed since: the set is whole.
    kFinishedThenChanged,
    // NAME2.TMP is there, and no backup of this data set explains it.
    kUnknownLeftover,
  };
  State state = State::kNone;
  // The run on record, for every state but kNone and kUnknownLeftover, and
  // its place among the backups, newest first (1 = the newest).
  BackupRun run;
  std::size_t number = 0;
  // The place of the newest run that did not finish and was passed over as
  // one made of another directory at this path; 0 for none.
  std::size_t otherDirectory = 0;
};

// A restore under way comes first, whichever run it is of. Otherwise only
// the manifests of runs after the last one that finished, or that was put
// back, are read: what came before is settled. A run made of another
// directory at this path counts only where the files show it (a restore
// from one under way never does): otherwise it is another data set's, and
// older runs are read on.
UnfinishedRun FindUnfinishedRun(FileSystem& fs, BackupStore& store, const DataFiles& files);

// What happened, and what to do about it with the commands to run.
struct UnfinishedRunReport {
  std::string what;
  std::string advice;  // empty when there is nothing to do
};
UnfinishedRunReport ReportUnfinishedRun(const UnfinishedRun& found, const std::string& directory);

// Whether a new run must stop in this state.
bool StopsANewRun(UnfinishedRun::State state);

// Throws the stop a new run meets in this state (kUnfinishedRun, with the
// report as its text and advice); returns when a run may start.
void RequireNoUnfinishedRun(const UnfinishedRun& found, const std::string& directory);

}  // namespace rollshear
