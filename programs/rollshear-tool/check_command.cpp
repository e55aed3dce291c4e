// check: reads a data set, writes nothing, and reports what is wrong with it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "paf/data_file_names.h"
#include "survey/data_set_check.h"
#include "survey/text_display.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "programs/rollshear-tool/commands.h"

namespace rollshear {
namespace {

constexpr std::array<OptionSpec, 2> kOptions = {{{"all", false}, {"json", false}}};

// Letter-case groups named without --all; the rest are only counted.
constexpr std::size_t kGroupsShown = 5;

// Prints the record counts of the three files and then the live slots. The name column is padded
// to 11 characters, so that the counts line up under each other.
void PrintFigures(const DataSetReport& report) {
  const std::array<std::pair<DataFile, std::int64_t>, 3> figures = {{{DataFile::kIndividuals, report.individuals},
                                                                     {DataFile::kMarriages, report.marriages},
                                                                     {DataFile::kNames, report.nameRecords}}};
  for (const auto& [file, records] : figures) {
    std::printf("  %-11s %s\n", DataFileName(file).c_str(), Plural(records, "record").c_str());
  }
  std::printf("  %s of live records point to texts\n", Plural(report.liveSlots, "slot").c_str());
}

// How many findings of |kind| were counted but have no message in report.problems. |count| comes
// by value and is worked down to the result: 12 counted with 10 listed gives 2, and a kind with no
// message listed keeps its whole count.
std::int64_t HiddenOfKind(const DataSetReport& report, FindingKind kind, std::int64_t count) {
  for (const Finding& finding : report.problems) count -= finding.kind == kind ? 1 : 0;
  return count;
}

void PrintProblems(const DataSetReport& report) {
  if (report.clean()) return;
  std::printf("Problems:\n");
  for (const Finding& finding : report.problems) {
    std::printf("  %s: %s\n", FindingKindName(finding.kind), finding.message.c_str());
  }
  // The messages above may be fewer than the findings, so each kind's full count is set against
  // them here. A kind whose findings are all listed gets no line.
  for (const auto& [kind, count] : report.problemCounts) {
    const std::int64_t hidden = HiddenOfKind(report, kind, count);
    if (hidden > 0) {
      std::printf("  ... and %lld more of the kind \"%s\"\n", static_cast<long long>(hidden), FindingKindName(kind));
    }
  }
}

// "3 problems (2 cycles, 1 wrong header)".
std::string ProblemSummary(const DataSetReport& report) {
  // Both callers ask clean() first, as a report without counts would give an empty pair of
  // parentheses. The total is summed from problemCounts and not taken from the size of
  // report.problems, so findings without a message count too.
  std::int64_t total = 0;
  std::string kinds;
  for (const auto& [kind, count] : report.problemCounts) {
    total += count;
    if (!kinds.empty()) kinds += ", ";
    kinds += FindingKindCount(kind, count);
  }
  return Plural(total, "problem") + " (" + kinds + ")";
}

// The text and the JSON both take their limit from here, so they name the same groups. Of 8 groups
// 5 are shown without --all and 8 with it; of 3, all 3 either way.
std::size_t GroupsShown(const DataSetReport& report, bool all) {
  return all ? report.letterCaseGroups.size() : std::min(kGroupsShown, report.letterCaseGroups.size());
}

// "\"Smith\" (record 3, 2 slots), \"SMITH\" (record 7, 1 slot)".
std::string GroupLine(const LetterCaseGroup& group) {
  std::string line;
  for (const MergingText& text : group) {
    // The line is still empty only before the first text, so the comma goes between texts and not
    // in front of them.
    if (!line.empty()) line += ", ";
    line += QuotedBytes(text.text);
    line += " (record " + std::to_string(text.record) + ", " + Plural(text.slots, "slot") + ")";
  }
  return line;
}

void PrintGroups(const DataSetReport& report, bool all) {
  if (report.letterCaseGroups.empty()) return;
  std::printf("Texts that differ at most in letter case, the one a rebuild without place edits keeps first:\n");
  const std::size_t shown = GroupsShown(report, all);
  for (std::size_t i = 0; i < shown; ++i) std::printf("  %s\n", GroupLine(report.letterCaseGroups[i]).c_str());
  // With --all the two numbers are equal and this is skipped. With 6 groups and no --all, 5 are
  // shown and 1 is hidden, which takes the singular "group".
  if (shown < report.letterCaseGroups.size()) {
    const std::size_t hidden = report.letterCaseGroups.size() - shown;
    std::printf("  ... and %zu more %s: check --all names every one\n", hidden, hidden == 1 ? "group" : "groups");
  }
}

void PrintText(const std::string& directory, const DataSetReport& report, bool all) {
  std::printf("Data set in %s\n", directory.c_str());
  PrintFigures(report);
  PrintProblems(report);
  // Notes and groups are printed for a clean set as well; the last line, the verdict, depends on
  // clean() alone.
  if (!report.notes.empty()) std::printf("Notes:\n");
  for (const std::string& note : report.notes) std::printf("  %s\n", note.c_str());
  PrintGroups(report, all);
  if (report.clean()) {
    std::printf("%s: clean, no problems found\n", directory.c_str());
  } else {
    std::printf("%s: %s found\n", directory.c_str(), ProblemSummary(report).c_str());
  }
}

std::string JsonProblems(const DataSetReport& report) {
  std::string json = "[";
  // The separator goes before each element: a bare line break before the first, a comma and a line
  // break before the others. An empty list closes on the same line, as "[]".
  for (std::size_t i = 0; i < report.problems.size(); ++i) {
    json += i == 0 ? "\n    " : ",\n    ";
    json += "{\"kind\": " + JsonString(FindingKindName(report.problems[i].kind)) +
            ", \"message\": " + JsonString(report.problems[i].message) + "}";
  }
  return json + (report.problems.empty() ? "]" : "\n  ]");
}

std::string JsonProblemCounts(const DataSetReport& report) {
  std::string json = "{";
  for (const auto& [kind, count] : report.problemCounts) {
    // A length of 1 is the opening brace alone, so the first pair gets no comma before it.
    if (json.size() > 1) json += ", ";
    json += JsonString(FindingKindName(kind)) + ": " + std::to_string(count);
  }
  return json + "}";
}

std::string JsonNotes(const DataSetReport& report) {
  std::string json = "[";
  for (std::size_t i = 0; i < report.notes.size(); ++i) {
    json += i == 0 ? "\n    " : ",\n    ";
    json += JsonString(report.notes[i]);
  }
  return json + (report.notes.empty() ? "]" : "\n  ]");
}

std::string JsonGroup(const LetterCaseGroup& group) {
  std::string json = "[";
  for (const MergingText& text : group) {
    if (json.size() > 1) json += ", ";
    json += "{\"record\": " + std::to_string(text.record) + ", \"text\": \"";
    // JsonText goes between quotes written by hand here, unlike JsonString, whose result stands as
    // a whole value.
    json += JsonText(text.text);
    json += "\", \"slots\": " + std::to_string(text.slots) + "}";
  }
  return json + "]";
}

std::string JsonGroups(const DataSetReport& report, bool all) {
  // "count" is the number of all groups, not of those listed, so a reader of the JSON can tell
  // that some were left out: a count of 8 beside 5 groups means that --all would list 3 more.
  std::string json = "{\"count\": " + std::to_string(report.letterCaseGroups.size()) + ", \"groups\": [";
  const std::size_t shown = GroupsShown(report, all);
  for (std::size_t i = 0; i < shown; ++i) {
    json += i == 0 ? "\n    " : ",\n    ";
    json += JsonGroup(report.letterCaseGroups[i]);
  }
  return json + (shown == 0 ? "]}" : "\n  ]}");
}

// Builds the whole object in one string and writes it at the end. Every member but the last ends
// in a comma, so one added after "letterCaseGroups" has to move the closing brace along.
void PrintJson(const std::string& directory, const DataSetReport& report, bool all) {
  std::string json = "{\n  \"directory\": ";
  json += JsonString(directory) + ",\n";
  json += "  \"records\": {\"individuals\": " + std::to_string(report.individuals) +
          ", \"marriages\": " + std::to_string(report.marriages) +
          ", \"names\": " + std::to_string(report.nameRecords) + "},\n";
  json += "  \"liveSlots\": " + std::to_string(report.liveSlots) + ",\n";
  // The std::string is needed: a literal and a plain character pointer cannot be joined with +.
  json += "  \"clean\": " + std::string(report.clean() ? "true" : "false") + ",\n";
  json += "  \"summary\": " + JsonString(report.clean() ? "clean" : ProblemSummary(report)) + ",\n";
  json += "  \"problems\": " + JsonProblems(report) + ",\n";
  json += "  \"problemCounts\": " + JsonProblemCounts(report) + ",\n";
  json += "  \"notes\": " + JsonNotes(report) + ",\n";
  json += "  \"unusedTexts\": " + std::to_string(report.unusedTexts) + ",\n";
  json += "  \"mergingTexts\": " + std::to_string(report.mergingTexts) + ",\n";
  json += "  \"outsideTree\": " + std::to_string(report.outsideTree) + ",\n";
  json += "  \"letterCaseGroups\": " + JsonGroups(report, all) + "\n}\n";
  std::fputs(json.c_str(), stdout);
}

// A file named as DIR is called one: "no such directory" would send the
// user looking for a directory that is missing.
void RequireNotAFile(FileSystem& fs, const std::string& typed) {
  // Only a regular file is turned away here. A path without a status, or of another kind, goes on
  // to ResolveDataDirectory in Run.
  const std::optional<FileStatus> status = fs.StatusOf(typed);
  if (status && status->kind == FileKind::kRegular) throw UnreadableError(typed + " is a file, not a directory");
}

int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, kOptions);
  // This has to come before positional()[0] is read below, which relies on there being one
  // argument.
  parsed.ExpectPositional(1, "DIR");
  DiskFileSystem fs;
  SystemEnvironment environment;
  RequireNotAFile(fs, parsed.positional()[0]);
  const std::string directory = ResolveDataDirectory(fs, parsed.positional()[0]).absolute;
  const DirectoryCheck check = CheckDataDirectory(fs, environment, directory, directory);
  // A data set that could not be read comes back as a message in the result. It is thrown before
  // anything is printed, so standard output holds no half report.
  if (check.unreadable) throw UnreadableError(*check.unreadable);
  const bool all = parsed.Has("all");
  parsed.Has("json") ? PrintJson(directory, check.report, all) : PrintText(directory, check.report, all);
  // The exit status rests on the same clean() as the printed verdict, so the two agree in both
  // forms of output, and --all does not change it.
  return check.report.clean() ? kStatusDone : kStatusFound;
}

// The text starts right after the opening parenthesis, as a line break there would be printed too.
// The 5 given for --all is written out by hand and has to follow kGroupsShown when that changes.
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
  - runs recorded in the backups that did not finish, and restores that
    did not, with the command that restores the data set or completes
    the run; and copies a restore left under scratch names.

Notes count the texts no live record uses and the texts that differ from
another only in letter case: what a rebuild would leave out and merge.
The "USA" record a run seeds for putting "USA" in level four (record 2,
the root's right child) is not counted as unused, nor, in a set exactly
as a run whose backup is kept left it, the level-four texts the walk
placed before the run's "USA" marks (options 5 and 6) replaced or cleared
their slots: that name file is the run's own. The first few groups
of texts that merge are named, each text with its record and the slots
that point to it, the one a rebuild without place edits keeps first.
Run it after every rebuild.

  --all    name every group of texts that merge, not only the first 5
  --json   the same as JSON

Exit status: 0 clean, 1 problems found, 2 bad arguments or a data set
that cannot be read.
)";

}  // namespace

// The static is built on the first call and lasts until the program ends, so callers may keep the
// reference. PrintGroups spells out "check --all" in its hint, which has to follow a change of
// name here.
const Command& CheckToolCommand() {
  static const Command command{"check", "check DIR [--all] [--json]",
                               "report what is wrong with the data set in DIR (reads only)", kHelp, Run,
                               kOptions};
  return command;
}

}  // namespace rollshear
