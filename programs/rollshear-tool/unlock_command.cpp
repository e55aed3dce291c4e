// unlock: removes the lock of a data set that no program works on any more.
#include <string>

#include "app/data_set_lock.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "programs/rollshear-tool/commands.h"

namespace rollshear {
namespace {

// The count of operands is checked before the first is read. The directory is made absolute before
// the lock is looked for, and the outcome's lines and its removed flag together decide what is
// reported and returned.
int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, UnlockToolCommand().options);
  parsed.ExpectPositional(1, "DIR");
  DiskFileSystem fs;
  SystemEnvironment environment;
  const std::string directory = ResolveDataDirectory(fs, parsed.positional()[0]).absolute;
  const UnlockOutcome outcome = RemoveLock(fs, environment, directory);
  return ReportChange(outcome.lines, outcome.removed);
}

// The view refers to a string literal, which lasts as long as the program, so the command can keep
// it without a copy.
constexpr std::string_view kHelp = R"(Removes the lock file rollshear.lock from DIR, which a run of rollshear, a
restore or a completion makes there while it works and erases when it ends.
A run that was killed, or whose machine lost its power, leaves it; the next
run on the same host finds that its holder no longer runs and removes it
itself. A lock taken from another host (a data set on a network share), or
by the program of the other system (Linux and Windows) on the same one,
cannot be judged so: a run refuses the data set, names the holder and this
command. Give it only once you are sure that no program works on DIR any
more. A lock whose holder runs on this host, or that a program holds open,
is never removed.

Exit status: 0 removed, 1 refused or no lock there, 2 bad arguments or a
directory that cannot be read.
)";

}  // namespace

// The command is built on the first call and lives until the program ends, so the reference stays
// valid. Run reads its options from this same object.
const Command& UnlockToolCommand() {
  static const Command command{"unlock", "unlock DIR", "remove a lock that no program holds any more", kHelp, Run, {}};
  return command;
}

}  // namespace rollshear
