// complete: finishes a run whose walk is complete but whose exchange of the
// name files failed.
#include <cstdio>
#include <string>

#include "app/exchange.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "programs/rollshear-tool/commands.h"

namespace rollshear {
namespace {

// The arguments are checked in full before the directory is looked up, so a usage error comes
// before any file access. CompleteRun does the work; its outcome only selects the stream and the
// status here: completed gives stdout and 0, anything else stderr and 1.
int Run(Arguments arguments) {
  // The command's option list is empty, so every option is refused as unknown.
  const ParsedArguments parsed(arguments, CompleteToolCommand().options);
  parsed.ExpectPositional(1, "DIR");
  DiskFileSystem fs;
  SystemEnvironment environment;
  const std::string directory = ResolveDataDirectory(fs, parsed.positional()[0]).absolute;
  const CompletionOutcome outcome = CompleteRun(fs, environment, directory);
  return ReportChange(outcome.lines, outcome.completed);
}

// The exit statuses told at the end must stay in step with ReportChange and the status constants.
constexpr std::string_view kHelp = R"(Finishes the last run of rollshear on DIR when its walk is complete and
on the disk but NAME2.TMP could not take the place of NAME2.DAT (a file
in use, a disk that was full or read-only), or when its exchange was made
but its backup does not note that it finished (the note could not be
written, or the power went first). Mend the cause first. The command
makes sure that the files are exactly as the run's walk or exchange left
them and flushes them, then makes what the run had left to do: NAME2.TMP
becomes NAME2.DAT, ALPHA.DAT (PAF's index, which PAF makes again) is
erased, and the run's backup notes that it finished, each step on the
disk before the next. It says the run is complete only once all of that
is done.

A run that stopped during its walk cannot be completed: put the data set
back with rollshear-tool restore DIR instead.

Exit status: 0 completed, 1 refused, nothing to complete or not all done
(the reason is shown), 2 bad arguments or a data set that cannot be read.
A report that cannot be written (a full disk) is said on stderr; the
status still says whether the run was completed.
)";

}  // namespace

const Command& CompleteToolCommand() {
  // Built on the first call and kept, so the returned reference stays valid. Only the address of
  // Run is stored, which lets Run ask this function for the options. A new option must go into the
  // synopsis as well as the list, since the Commands test compares the two.
  static const Command command{"complete", "complete DIR",
                               "finish a run whose exchange failed or was not noted", kHelp, Run, {}};
  return command;
}

}  // namespace rollshear
