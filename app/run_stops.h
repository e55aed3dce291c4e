// The run's own stops: their codes (the exit statuses after those of the
// failed operations), and how a report says whether the data set was
// changed.
#pragma once

#include <string>

#include "platform/run_error.h"

namespace rollshear {

// The disk has no room for the backup and the new name file.
inline constexpr ErrorCode kNoRoomOnDisk{150};
// The backup, or a note of the run beside it, could not be written.
inline constexpr ErrorCode kBackupFailed{151};
// A run that did not finish left NAME2.TMP, and records may point into it.
inline constexpr ErrorCode kUnfinishedRun{152};
// Another run (or a restore or completion) holds the data set's lock.
inline constexpr ErrorCode kDataSetBusy{153};
// NAME2.TMP could not take the place of NAME2.DAT.
inline constexpr ErrorCode kExchangeFailed{154};
// Another program changed the data files during the run.
inline constexpr ErrorCode kChangedDuringRun{155};
// The data set is larger than the bound a run takes on.
inline constexpr ErrorCode kDataSetTooLarge{156};

// The end of every report of a stop made before anything on the disk
// changed.
inline constexpr const char* kNothingChanged = "; nothing was changed";

// |error| as a stop that changed nothing: its report ends in
// kNothingChanged (once).
RunError NothingChanged(const RunError& error);

}  // namespace rollshear
