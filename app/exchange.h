// The last steps of a run whose walk is complete and on the disk, each on
// the disk before the next: NAME2.TMP takes the place of NAME2.DAT in one
// atomic rename, flushed; ALPHA.DAT (the index PAF makes again) is erased,
// flushed; and then the run's manifest says that it finished, so that a
// manifest never says more than the files hold. The run makes them at its
// end; the completion makes them for a run whose exchange failed or was not
// noted.
#pragma once

#include <string>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "platform/file_system.h"
#include "platform/host_environment.h"

namespace rollshear {

struct ExchangeOutcome {
  bool renamed = false;      // NAME2.TMP took the place of NAME2.DAT
  bool flushed = false;      // and that is on the disk, and so is the erase of ALPHA.DAT
  bool alphaErased = false;  // ALPHA.DAT is gone, or never was there
  bool recorded = false;     // the manifest says the run finished
  // Why the rename was not tried: a file of the exchange is one another
  // program holds, or that cannot be replaced or erased, in words.
  std::string refusal;
  bool complete() const { return renamed && flushed && alphaErased && recorded; }
};

// ", since NAME2.DAT is in use by another program (...)" when the exchange
// was refused before its rename, else nothing.
std::string ExchangeRefusalWords(const ExchangeOutcome& done);

// NAME2.TMP given NAME2.DAT's owner, group and permissions, as far as the
// process may set them, before any text of the set is in it: the exchange
// puts it in NAME2.DAT's place, and no one may read it then who could not
// read NAME2.DAT. A RunError when the permissions cannot be set; when
// NAME2.DAT's cannot be told, NAME2.TMP stays its user's alone.
void GiveNameFileAccess(FileSystem& fs, const DataFiles& files);

// Makes sure first that NAME2.TMP, NAME2.DAT and ALPHA.DAT can be renamed
// and erased (no other program holds them; nothing of the run may hold
// them either). Stops at a failed rename or flush, leaving ALPHA.DAT and
// the manifest as they were: the run is then not finished, and the
// completion can take it up again. |run|'s manifest must hold the states the files have after the
// exchange.
ExchangeOutcome ExchangeNameFiles(FileSystem& fs, const DataFiles& files, const std::string& directory,
                                  BackupStore& store, BackupRun& run);

// The steps after the rename, for a run whose rename was made but not
// noted: the flush, ALPHA.DAT and the manifest.
ExchangeOutcome FinishExchange(FileSystem& fs, const DataFiles& files, const std::string& directory,
                               BackupStore& store, BackupRun& run);

// What the completion of an unfinished run did, or why it did nothing, in
// lines for the user.
struct CompletionOutcome {
  bool completed = false;
  std::vector<std::string> lines;
};

// Completes the newest unfinished run of the data set in |directory| (an
// absolute path ending in "/") when its files are exactly as its walk or
// its exchange leaves them, whatever its manifest's last note: the data
// files are flushed first, then the steps left are made. Holds the data
// set's lock meanwhile; refuses, changing nothing, in every other case.
CompletionOutcome CompleteRun(FileSystem& fs, HostEnvironment& environment, const std::string& directory);

}  // namespace rollshear
