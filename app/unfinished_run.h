// What a data set's NAME2.TMP and the manifests of its backups tell about a
// run that did not finish. A run stopped during its walk leaves records
// pointing into both name files, and one whose exchange failed leaves them
// all pointing into NAME2.TMP: a new run must never read such a set against
// NAME2.DAT's numbering. NAME2.TMP outlives a run only when that run did not
// finish, so its presence alone stops a new run, whoever runs it and
// wherever the backups are kept; the manifests tell what happened and what
// puts it right.
#pragma once

#include <cstddef>
#include <string>

#include "app/backup.h"
#include "app/data_files.h"
#include "platform/file_system.h"
#include "platform/run_error.h"

namespace rollshear {

struct UnfinishedRun {
  enum class State {
    // Nothing is left over: the data set is whole.
    kNone,
    // NAME2.TMP was left by a run that stopped before it wrote a record,
    // and the data files are as its backup holds them: NAME2.TMP can go.
    kStoppedBeforeWalk,
    // A run stopped during its walk (or the files changed after it):
    // records may point into two name files, one of them perhaps gone.
    kWalkCut,
    // A run's walk is complete and on the disk, but NAME2.TMP has not taken
    // the place of NAME2.DAT.
    kExchangeLeft,
    // A run made its exchange, but stopped before its manifest said so.
    kExchangeUnrecorded,
    // NAME2.TMP is there, and no backup of this data set explains it.
    kUnknownLeftover,
  };
  State state = State::kNone;
  // The run on record, for every state but kNone and kUnknownLeftover, and
  // its place among the backups, newest first (1 = the newest).
  BackupRun run;
  std::size_t number = 0;
};

// Only the manifests of runs after the last one that finished, or that was
// put back, are read: what came before is settled.
UnfinishedRun FindUnfinishedRun(FileSystem& fs, BackupStore& store, const DataFiles& files);


// What happened, and what to do about it with the commands to run.
struct UnfinishedRunReport {
  std::string what;
  std::string advice;  // empty when there is nothing to do
};
UnfinishedRunReport ReportUnfinishedRun(const UnfinishedRun& found, const std::string& directory);

// Throws the stop a new run meets in this state (kUnfinishedRun, with the
// report as its text and advice); returns when a run may start.
void RequireNoUnfinishedRun(const UnfinishedRun& found, const std::string& directory);

}  // namespace rollshear
