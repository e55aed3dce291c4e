// restore: puts a data set back as it was before a run, from its backup.
#include <array>
#include <cstdio>
#include <string>

#include "app/backup.h"
#include "app/restore.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "programs/rollshear-tool/commands.h"

namespace rollshear {
namespace {

// Lists the backups of a data directory or puts one of them back. Run checks the arguments,
// resolves DIR to an absolute path and then goes one of two ways: ListBackups prints what
// BackupStore finds, or RestoreBackup does the work and ReportChange turns its outcome into the
// exit status. The numbers printed by the list are the ones --run takes. In the option table, true
// marks an option that is followed by a value.
constexpr std::array<OptionSpec, 3> kOptions = {{{"list", false}, {"run", true}, {"force", false}}};

// Joins the files in the order given, as in "A 10 bytes, B 20 bytes"; an empty list gives "no
// files", so the column is never blank.
std::string FileSizes(const std::vector<FileState>& files) {
  std::string text;
  for (const FileState& file : files) {
    if (!text.empty()) text += ", ";
    text += file.name + " " + std::to_string(file.size) + " bytes";
  }
  return text.empty() ? "no files" : text;
}

int ListBackups(FileSystem& fs, HostEnvironment& environment, const std::string& directory) {
  BackupStore store(fs, environment, directory);
  const std::vector<BackupRun> runs = store.List();
  if (runs.empty()) {
    std::fprintf(stderr, "There is no backup of %s.\n", directory.c_str());
    return kStatusFound;
  }
  std::printf("Backups of %s, newest first:\n", directory.c_str());
  // Counts from 1 to match --run N, hence the index number - 1: backup 1 is runs[0].
  for (std::size_t number = 1; number <= runs.size(); ++number) {
    const BackupRun& run = runs[number - 1];
    // A damaged run still uses up its number, so the runs after it keep the N that --run expects.
    // Its manifest is not read.
    if (run.damaged) {
      std::printf("  %zu  %s, in %s\n", number, DamagedRunWords(run).c_str(), run.folder.c_str());
      continue;
    }
    const Manifest& manifest = run.manifest;
    // The stage is padded to 11 columns, the length of "interrupted", so that the file sizes line
    // up.
    std::printf("  %zu  started %s  %-11s  %s%s%s\n", number, manifest.started.c_str(), RunStageWord(manifest),
                FileSizes(manifest.original).c_str(), RestoreWords(manifest).c_str(), OtherDirectoryWords(run).c_str());
  }
  std::printf("Put one back with: %s --run N\n", RestoreCommand(directory).c_str());
  return kStatusDone;
}

int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, kOptions);
  parsed.ExpectPositional(1, "DIR");
  const std::optional<std::int64_t> run = parsed.Number("run", 1, 999);
  // Refused before the directory is looked at, so a contradictory command line has no effect.
  if (parsed.Has("list") && (run || parsed.Has("force"))) throw UsageError("--list takes no --run or --force");
  DiskFileSystem fs;
  SystemEnvironment environment;
  const std::string directory = ResolveDataDirectory(fs, parsed.positional()[0]).absolute;
  if (parsed.Has("list")) return ListBackups(fs, environment, directory);

  RestoreOptions options;
  // Without --run, options.run keeps its default, which leaves the choice to RestoreBackup: the
  // newest backup, or the one whose restore did not finish.
  if (run) options.run = static_cast<std::size_t>(*run);
  options.force = parsed.Has("force");
  const RestoreOutcome outcome = RestoreBackup(fs, environment, directory, options);
  return ReportChange(outcome.lines, outcome.restored);
}

constexpr std::string_view kHelp = R"(Puts the data set in DIR back as it was before a run of rollshear, from
the backup that run made, and removes a NAME2.TMP the run left behind.
Each file is written under a scratch name and then takes its own name, and
the backup notes the restore before the first file is replaced: a restore
cut short (a kill, a power cut, a full disk) is finished by the same
command, and until then a run of rollshear refuses the data set.

  --list     show the backups of DIR, newest first: number, start time,
             how far the run got (not begun, interrupted, walked: its
             exchange failed, finished), the files and their sizes
  --run N    restore backup N of the list instead of the newest (1), or
             instead of the one whose restore did not finish
  --force    restore even when the files were changed since the run, at
             whatever step it stopped (that later work is lost)

Exit status: 0 restored (or listed), 1 refused or nothing to restore,
2 bad arguments or a directory that cannot be read. A report that cannot
be written (a full disk) is said on stderr; the status still says whether
the files were put back.
)";

}  // namespace

const Command& RestoreToolCommand() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const Command command{"restore", "restore DIR [--list] [--run N] [--force]",
                               "put DIR back as it was before a run, from its backup", kHelp, Run, kOptions};
  return command;
}

}  // namespace rollshear
