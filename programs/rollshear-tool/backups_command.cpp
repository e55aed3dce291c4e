// backups: the backups kept of every data directory and the space they
// take, and the removal of one run's backup that is no longer wanted.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/unfinished_run.h"
#include "survey/text_display.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "platform/host_paths.h"
#include "programs/rollshear-tool/commands.h"

namespace rollshear {
namespace {

using State = UnfinishedRun::State;

constexpr std::array<OptionSpec, 3> kOptions = {{{"drop", true}, {"force", false}, {"json", false}}};

// Plural, for the unsigned counts of runs, backups and bytes.
std::string Counted(std::uint64_t count, std::string_view word) {
  return Plural(static_cast<std::int64_t>(count), word);
}

// The folder's last part: the run's name, which --drop also takes.
std::string RunName(const BackupRun& run) {
  const std::string name = run.folder.substr(0, run.folder.size() - 1);
  return FileNameOf(name);
}

// One data directory's backups as the listing shows them.
struct ListedDirectory {
  BackupFolder backups;
  bool exists = false;
  std::vector<std::uint64_t> bytes;  // of each run, in the order of backups.runs
  std::uint64_t total = 0;
};

ListedDirectory Measured(FileSystem& fs, BackupFolder backups) {
  ListedDirectory listed{std::move(backups), false, {}, 0};
  listed.exists = !listed.backups.directory.empty() && fs.IsDirectory(listed.backups.directory);
  for (const BackupRun& run : listed.backups.runs) {
    listed.bytes.push_back(BytesInFolder(fs, run.folder));
    listed.total += listed.bytes.back();
  }
  return listed;
}

// ---------------------------------------------------------------------------
// The listing, as text and as JSON
// ---------------------------------------------------------------------------

std::string Heading(const ListedDirectory& listed) {
  const std::string& directory = listed.backups.directory;
  if (directory.empty()) return "Backups of a data directory that no manifest names, newest first:";
  return "Backups of " + directory + (listed.exists ? "" : " (no longer there)") + ", newest first:";
}

void PrintDirectory(const ListedDirectory& listed) {
  std::printf("%s\n", Heading(listed).c_str());
  const std::vector<BackupRun>& runs = listed.backups.runs;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const BackupRun& run = runs[i];
    const unsigned long long bytes = listed.bytes[i];
    if (run.damaged) {
      std::printf("  %zu  %s, %llu bytes in %s\n", i + 1, DamagedRunWords(run).c_str(), bytes, run.folder.c_str());
      continue;
    }
    const Manifest& manifest = run.manifest;
    std::printf("  %zu  started %s  %-11s  %12llu bytes%s%s\n", i + 1, manifest.started.c_str(),
                RunStageWord(manifest), bytes, RestoreWords(manifest).c_str(), OtherDirectoryWords(run).c_str());
  }
  std::printf("%s, %s, in %s\n", Counted(runs.size(), "run").c_str(), Counted(listed.total, "byte").c_str(),
              listed.backups.folder.c_str());
}

std::string JsonRun(const BackupRun& run, std::size_t number, std::uint64_t bytes) {
  const Manifest& manifest = run.manifest;
  return "{\"number\": " + std::to_string(number) + ", \"name\": " + JsonString(RunName(run)) +
         ", \"damaged\": " + (run.damaged ? "true" : "false") + ", \"foreign\": " + (run.foreign ? "true" : "false") +
         ", \"started\": " + JsonStringOrNull(manifest.started) +
         ", \"stage\": " + (run.damaged ? std::string("null") : JsonString(RunStageWord(manifest))) +
         ", \"putBack\": " + JsonStringOrNull(manifest.restored) +
         ", \"restoreBegun\": " + JsonStringOrNull(manifest.restoring) +
         ", \"otherDirectory\": " + (run.otherDirectory ? "true" : "false") + ", \"bytes\": " + std::to_string(bytes) +
         "}";
}

std::string JsonDirectory(const ListedDirectory& listed) {
  std::string json = "    {\"directory\": " + JsonStringOrNull(listed.backups.directory) +
                     ", \"exists\": " + (listed.exists ? "true" : "false") +
                     ", \"folder\": " + JsonString(listed.backups.folder) +
                     ", \"bytes\": " + std::to_string(listed.total) + ", \"runs\": [";
  const std::vector<BackupRun>& runs = listed.backups.runs;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    json += (i == 0 ? "\n      " : ",\n      ") + JsonRun(runs[i], i + 1, listed.bytes[i]);
  }
  return json + "\n    ]}";
}

void PrintJson(const std::string& root, const std::vector<ListedDirectory>& directories) {
  std::string json = "{\n  \"root\": " + JsonString(root) + ",\n  \"directories\": [";
  std::size_t runs = 0;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    json += (i == 0 ? "\n" : ",\n") + JsonDirectory(directories[i]);
    runs += directories[i].backups.runs.size();
    bytes += directories[i].total;
  }
  json += directories.empty() ? "],\n" : "\n  ],\n";
  json += "  \"runs\": " + std::to_string(runs) + ",\n  \"bytes\": " + std::to_string(bytes) + "\n}\n";
  std::fputs(json.c_str(), stdout);
}

int ListEvery(FileSystem& fs, HostEnvironment& environment, bool json) {
  const std::string root = BackupsRoot(environment);
  std::vector<ListedDirectory> directories;
  for (BackupFolder& backups : ListBackupFolders(fs, environment)) directories.push_back(Measured(fs, backups));
  if (json) {
    PrintJson(root, directories);
  } else if (directories.empty()) {
    std::fprintf(stderr, "There are no backups in %s.\n", root.c_str());
  } else {
    std::size_t runs = 0;
    std::uint64_t bytes = 0;
    for (const ListedDirectory& listed : directories) {
      PrintDirectory(listed);
      std::printf("\n");
      runs += listed.backups.runs.size();
      bytes += listed.total;
    }
    std::printf("In all: %s, %s, %s, in %s\n",
                Plural(static_cast<std::int64_t>(directories.size()), "data directory", "data directories").c_str(),
                Counted(runs, "run").c_str(), Counted(bytes, "byte").c_str(), root.c_str());
    std::printf("Drop one with: rollshear-tool backups DIR --drop N\n");
  }
  return directories.empty() ? kStatusFound : kStatusDone;
}

int ListOne(FileSystem& fs, HostEnvironment& environment, const std::string& directory, bool json) {
  BackupStore store(fs, environment, directory);
  const BackupFolder backups{store.folder(), directory, store.List()};
  std::vector<ListedDirectory> directories;
  if (!backups.runs.empty()) directories.push_back(Measured(fs, backups));
  if (json) {
    PrintJson(BackupsRoot(environment), directories);
  } else if (directories.empty()) {
    std::fprintf(stderr, "There is no backup of %s.\n", directory.c_str());
  } else {
    PrintDirectory(directories[0]);
    std::printf("Drop one with: %s --drop N\n", ToolCommand("backups", directory).c_str());
  }
  return directories.empty() ? kStatusFound : kStatusDone;
}

// ---------------------------------------------------------------------------
// The drop
// ---------------------------------------------------------------------------

// What the data set still needs of a run's backup, or may: why, what to do
// about it first, and what giving --force loses.
struct Need {
  std::string why;
  std::string advice;
  std::string loss;
  bool certain = true;
};

constexpr const char* kNoWayBack = "the data set can then no longer be put back as it was before that run";

// The backup the data set in |directory| (locked, its files |files|) still
// needs: the way back from the run that left it mixed or did not make its
// exchange, the note that lets `complete` finish it, or the explanation of
// the NAME2.TMP it left that lets the next run remove it.
std::optional<Need> NeedOfDataSet(FileSystem& fs, BackupStore& store, const DataFiles& files, const BackupRun& run,
                                  const std::string& directory) {
  const UnfinishedRun found = FindUnfinishedRun(fs, store, files);
  // A data set that is whole, or whose NAME2.TMP no backup explains, names
  // no run.
  if (found.run.folder != run.folder) return std::nullopt;
  const UnfinishedRunReport report = ReportUnfinishedRun(found, directory);
  switch (found.state) {
    case State::kFinishedThenChanged:
      // Its files were worked on since: it is the way back from a whole
      // set, as any finished run's backup is.
      return std::nullopt;
    case State::kStoppedBeforeWalk:
      return Need{report.what, "A run of rollshear on " + directory + " removes it; drop the backup after that.",
                  "the next run then stops at that NAME2.TMP as at one no backup explains"};
    case State::kExchangeLeft:
      return Need{report.what, report.advice, "the run can then be neither completed nor undone"};
    default:
      return Need{report.what, report.advice, kNoWayBack};
  }
}

// A data directory that is gone cannot say whether it was put right after a
// run that left it mixed: that run's backup may be the only copy left.
std::optional<Need> NeedWithoutDataSet(const BackupRun& run, std::size_t number, const std::string& directory) {
  if (!run.manifest.leftMixed()) return std::nullopt;
  const std::string restore = RestoreCommand(directory, number);
  return Need{"that run did not finish, and " + directory + " is no longer there to tell whether the data set was "
                  "put right since",
              "To put the data set back there: make the directory again, then run: " + restore, kNoWayBack};
}

// A damaged run may be one that did not finish: its files may be the only
// copy of the data set as it was before it, and nothing else can tell.
Need NeedOfDamagedRun(const BackupRun& run) {
  const std::string why = run.foreign ? "no run made its folder" : "its manifest cannot be read";
  return Need{why + ", so which run it was and whether it finished cannot be told",
              "Its files are in " + run.folder + "; look at them first.",
              "if that run did not finish, they may be the only copy of the data set as it was before it", false};
}

// The run --drop names: its number in the list, or its folder's name.
std::optional<std::size_t> ChosenRun(const std::vector<BackupRun>& runs, const std::string& which) {
  if (const std::optional<std::int64_t> number = ParseNumber(which, 1, static_cast<std::int64_t>(runs.size()))) {
    return static_cast<std::size_t>(*number);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (RunName(runs[i]) == which) return i + 1;
  }
  return std::nullopt;
}

int Refused(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
  return kStatusFound;
}

void Say(const std::string& line) { std::printf("%s\n", line.c_str()); }

int Drop(FileSystem& fs, HostEnvironment& environment, const std::string& directory, const std::string& which,
         bool force) {
  std::vector<std::string> refusal;
  // The lock keeps a run from starting meanwhile, which would make a
  // backup here and read the manifests.
  std::optional<LockedDataSet> set;
  if (fs.IsDirectory(directory)) {
    set = LockForChange(fs, environment, directory, refusal);
    if (!set) return Refused(refusal);
  }
  BackupStore store(fs, environment, directory);
  const std::vector<BackupRun> runs = store.List();
  if (runs.empty()) return Refused({"There is no backup of " + directory + "."});
  const std::optional<std::size_t> number = ChosenRun(runs, which);
  if (!number) {
    return Refused({"There is no run " + which + " among the backups of " + directory + " (" +
                    Counted(runs.size(), "run") + ")."});
  }
  const BackupRun& run = runs[*number - 1];
  const std::string what = "the backup of " + DescribeRun(run, *number);
  const std::optional<Need> need = run.damaged ? NeedOfDamagedRun(run)
                                    : set       ? NeedOfDataSet(fs, store, set->files, run, directory)
                                                : NeedWithoutDataSet(run, *number, directory);
  if (need && !force) {
    return Refused({"The data set in " + directory + (need->certain ? " still needs " : " may still need ") + what +
                        ", since " + need->why + ". Nothing was changed.",
                    need->advice, "Give --force to drop it all the same; " + need->loss + "."});
  }
  Say("Dropping " + what + " of " + directory + ": " + Counted(BytesInFolder(fs, run.folder), "byte") + " in " +
      run.folder);
  if (need) {
    Say(std::string(need->certain ? "It is still needed: " : "It may still be needed: ") + need->why +
        ". As --force asks, it goes all the same; " + need->loss + ".");
  }
  if (!store.Drop(run)) {
    std::fprintf(stderr, "Could not remove %s (a folder in it, a symbolic link in its place, or no permission); "
                 "nothing of it was removed, and it is still listed. Run the same command again once the cause is "
                 "mended.\n", run.folder.c_str());
    return kStatusTrouble;
  }
  const std::size_t left = runs.size() - 1;
  Say("Dropped. " + (left == 0 ? "No backup of " + directory + " is left."
                               : Counted(left, "backup") + " of " + directory + " left."));
  return kStatusDone;
}

// ---------------------------------------------------------------------------

// The data directory DIR names: an existing directory made absolute, or one
// that is gone as its backups' manifests name it.
std::string BackedUpDirectory(FileSystem& fs, HostEnvironment& environment, const std::string& typed) {
  if (fs.IsDirectory(typed)) return ResolveDataDirectory(fs, typed).absolute;
  for (const BackupFolder& backups : ListBackupFolders(fs, environment)) {
    if (SameHostDirectory(backups.directory, typed)) return backups.directory;
  }
  throw UnreadableError("no such directory, and no backups of it: " + typed);
}

int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, kOptions);
  const std::optional<std::string> drop = parsed.Value("drop");
  if (drop || parsed.positional().size() > 1) parsed.ExpectPositional(1, "DIR");
  if (parsed.Has("force") && !drop) throw UsageError("--force is only for --drop");
  if (parsed.Has("json") && drop) throw UsageError("--drop takes no --json");
  DiskFileSystem fs;
  SystemEnvironment environment;
  const bool json = parsed.Has("json");
  if (parsed.positional().empty()) return ListEvery(fs, environment, json);
  const std::string directory = BackedUpDirectory(fs, environment, parsed.positional()[0]);
  if (drop) return Drop(fs, environment, directory, *drop, parsed.Has("force"));
  return ListOne(fs, environment, directory, json);
}

constexpr std::string_view kHelp = R"(Lists the backups that runs of rollshear made and that are kept, under
$XDG_STATE_HOME/rollshear/backups/ (by default ~/.local/state/...): for
every data directory (or only DIR), its runs newest first with their
number, start time, how far the run got (not begun, interrupted, walked:
its exchange failed, finished), when the set was put back from it, and
the bytes its backup takes; then the space they take in all. A backup
whose manifest cannot be read is listed as damaged, and a folder no run
made (a copy named by hand) as foreign, after the runs. DIR may be a data
directory that is gone, typed as the list names it.

  --json      the same as JSON
  --drop N    remove the backup of run N of DIR's list (or the run whose
              folder is named N), after saying what it removes
  --force     drop it even when the data set still needs it

Each run keeps its backup until the newest three are newer, and a run
that did not finish keeps it until the set is put back. --drop refuses,
without --force, the backup the data set still needs: of a run that left
it mixed (restore it first), whose exchange was not made or not noted
(complete it first), or that left a NAME2.TMP only its backup explains;
when DIR is gone, of any run that did not finish; and a backup whose
manifest is damaged, since whether its run finished cannot be told. It
removes nothing but the run's own folder, never through a symbolic link:
the folder first takes a scratch name that no list shows, so that a drop
cut short leaves the run listed whole or not at all, and the next drop or
run removes what is left. While it drops, it holds the data set's lock, as
a run does.

Exit status: 0 listed or dropped, 1 no backups, or the drop refused,
2 bad arguments, or files that could not be read or removed.
)";

}  // namespace

const Command& BackupsToolCommand() {
  static const Command command{"backups", "backups [DIR] [--json] [--drop N [--force]]",
                               "list the backups kept and the space they take; drop one", kHelp, Run,
                               kOptions};
  return command;
}

}  // namespace rollshear
