// check: reads a data set, writes nothing, and reports what is wrong with it.
#include <array>
#include <cstdio>
#include <string>

#include "inspect/data_set_check.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "programs/rollshear-tool/commands.h"

namespace rollshear {
namespace {

std::string Plural(std::int64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

void PrintFigures(const DataSetReport& report) {
  std::printf("  INDIV2.DAT  %s\n", Plural(report.individuals, "record").c_str());
  std::printf("  MARR2.DAT   %s\n", Plural(report.marriages, "record").c_str());
  std::printf("  NAME2.DAT   %s\n", Plural(report.nameRecords, "record").c_str());
  std::printf("  %s of live records point to texts\n", Plural(report.liveSlots, "slot").c_str());
}

void PrintProblems(const DataSetReport& report) {
  if (report.clean()) return;
  std::printf("Problems:\n");
  for (const Finding& finding : report.problems) {
    std::printf("  %s: %s\n", FindingKindName(finding.kind), finding.message.c_str());
  }
  for (const auto& [kind, count] : report.problemCounts) {
    long long hidden = count;
    for (const Finding& finding : report.problems) hidden -= finding.kind == kind ? 1 : 0;
    if (hidden > 0) std::printf("  ... and %lld more of the kind \"%s\"\n", hidden, FindingKindName(kind));
  }
}

// "3 problems (2 cycle, 1 wrong header)".
std::string ProblemSummary(const DataSetReport& report) {
  std::int64_t total = 0;
  std::string kinds;
  for (const auto& [kind, count] : report.problemCounts) {
    total += count;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(count) + " " + FindingKindName(kind);
  }
  return Plural(total, "problem") + " (" + kinds + ")";
}

int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, std::span<const OptionSpec>());
  parsed.ExpectPositional(1, "DIR");
  DiskFileSystem fs;
  SystemEnvironment environment;
  const std::string directory = ResolveDataDirectory(fs, parsed.positional()[0]).absolute;
  const DirectoryCheck check = CheckDataDirectory(fs, environment, directory, directory);
  if (check.unreadable) throw UnreadableError(*check.unreadable);
  const DataSetReport& report = check.report;
  std::printf("Data set in %s\n", directory.c_str());
  PrintFigures(report);
  PrintProblems(report);
  if (!report.notes.empty()) std::printf("Notes:\n");
  for (const std::string& note : report.notes) std::printf("  %s\n", note.c_str());
  if (report.clean()) {
    std::printf("%s: clean, no problems found\n", directory.c_str());
    return kStatusDone;
  }
  std::printf("%s: %s found\n", directory.c_str(), ProblemSummary(report).c_str());
  return kStatusFound;
}

constexpr std::string_view kHelp = R"(Reads the data set in DIR and reports what is wrong with it; it writes
nothing. It looks at:

  - file sizes that are not whole records (92, 28 and 21 bytes);
  - NAME2.DAT's header against its record count, and the provisional
    header an unfinished rebuild leaves;
  - the name tree from its root: links beyond the end of the file, cycles,
    nodes reached twice, nodes out of order (an in-order walk on the
    upper-cased texts that goes backwards);
  - every slot of every live record: pointers beyond the end of NAME2.DAT
    or at texts the tree does not reach;
  - runs recorded in the backups that did not finish, with the command
    that restores the data set.

Notes count the texts no live record uses and the texts that differ from
another only in letter case: what a rebuild would leave out and merge.
Run it after every rebuild.

Exit status: 0 clean, 1 problems found, 2 bad arguments or a data set
that cannot be read.
)";

}  // namespace

const Command& CheckToolCommand() {
  static const Command command{"check", "check DIR", "report what is wrong with the data set in DIR (reads only)",
                               kHelp, Run};
  return command;
}

}  // namespace rollshear
