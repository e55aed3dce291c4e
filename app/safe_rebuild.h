// The rebuild on the disk and the safety around it. In order: the data
// set's lock; a run that did not finish settled or refused; the rehearsal
// on in-memory copies, with the backup written meanwhile and the room on
// the disks checked; the backup committed; from the first change of the
// data directory on, termination signals held and a lost screen borne; the
// replay of the rehearsal's writes; the files compared with what the run
// made and flushed; the exchange. Each step is on the disk, and noted in the
// backup's manifest, before the next begins.
#pragma once

#include <string>
#include <vector>

#include "app/record_walk.h"
#include "app/run_summary.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"
#include "platform/host_environment.h"
#include "platform/side_work.h"

namespace rollshear {

// What the run shows while it goes; the screens are the main flow's.
class RunScreens : public WalkProgress {
 public:
  // From the first change of the data directory until the program ends, a
  // screen that goes away no longer stops the run.
  virtual void KeepGoingWithoutScreen() = 0;
  virtual void ShowSummary(const RebuildSizes& sizes) = 0;
  // NAME2.TMP could not take the place of NAME2.DAT.
  virtual void ShowExchangeFailed() = 0;
  // What was written reaches the screen.
  virtual void Flush() = 0;
};

// How the run uses the machine, chosen by whoever starts it: the program
// for files on a disk, a test for files in memory.
struct RunMachinery {
  // Flushes, checksums and the backup on threads of their own
  // (SideWork::kOnThread), for file services that take calls from two
  // threads; else each when its result is wanted.
  SideWork sideWork = SideWork::kDeferred;
  // The most threads the walk of a large data set is shared out on; 0: one
  // per core.
  int walkThreads = 1;
};

// Files on a disk: flushes, checksums and the backup on threads of their
// own (the disk's file services take calls from two threads at once), and
// the walk on every core.
inline constexpr RunMachinery kDiskMachinery{.sideWork = SideWork::kOnThread, .walkThreads = 0};

// What a completed run leaves for the user to know.
struct CompletedRun {
  std::string directory;     // the data directory, absolute, ending in "/"
  std::string backupFolder;  // the folder of this run's backup, ending in "/"
  RebuildSizes sizes;
};

// The rebuild of the data set in the directory |prefix| (a host path ending
// in "/", or empty for the current directory). A stop is a RunError: one
// before the first change to the data set says "nothing was changed"; one
// after it names the command that puts the backup back, or that completes
// the run. |notes| receives what the user should know that is no failure.
CompletedRun RebuildOnDisk(RunScreens& screens, FileSystem& fs, HostEnvironment& environment,
                           const std::string& prefix, const EditSelection& selection, const RunMachinery& machinery,
                           std::vector<std::string>* notes);

}  // namespace rollshear
