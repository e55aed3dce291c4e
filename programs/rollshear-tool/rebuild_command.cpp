// rebuild: the run of rollshear, with the menu's choices given as options
// and without the screens, on one data directory after another. Each run is
// RebuildOnDisk as rollshear makes it, so the lock, the check before
// writing, the backup, the signal hold, the exchange and the stops with
// their codes are the program's own.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/safe_rebuild.h"
#include "app/run_summary.h"
#include "survey/text_display.h"
#include "paf/records.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "platform/program_text.h"
#include "platform/run_error.h"
#include "platform/shell_words.h"
#include "platform/signal_hold.h"
#include "programs/rollshear-tool/commands.h"
#include "programs/rollshear-tool/edit_options.h"
#include "programs/rollshear-tool/level_warnings.h"

namespace rollshear {
namespace {

constexpr std::array<OptionSpec, 7> kOptions = {{
    kEditOptionSpecsWithJson[0], kEditOptionSpecsWithJson[1], kEditOptionSpecsWithJson[2],
    kEditOptionSpecsWithJson[3], kEditOptionSpecsWithJson[4], kEditOptionSpecsWithJson[5],
    {"strict-levels", false},
}};

bool ErrorsGoToTerminal() { return ShowsOnTerminal(stderr); }

// The records each walk visits: record 0 never, MARR2.DAT's only when it
// holds two records or more.
struct WalkLengths {
  std::int64_t individuals = 0;
  std::int64_t marriages = 0;
};

std::int64_t RecordsIn(FileSystem& fs, const std::string& path, std::size_t recordSize) {
  const std::optional<FileStatus> status = fs.StatusOf(path);
  return status ? static_cast<std::int64_t>(status->size / recordSize) : 0;
}

// Taken before the run, for the bar alone: the run reads the files again
// under its lock.
std::optional<WalkLengths> WalkLengthsIn(FileSystem& fs, const std::string& directory) {
  try {
    const DataFiles files = LocateDataFiles(fs, directory);
    const std::int64_t individuals = RecordsIn(fs, files.individuals, kIndividualRecordSize);
    const std::int64_t marriages = RecordsIn(fs, files.marriages, kMarriageRecordSize);
    return WalkLengths{std::max<std::int64_t>(individuals - 1, 0), marriages >= 2 ? marriages - 1 : 0};
  } catch (const RunError&) {
    // The run itself stops on what kept the files from being found, and
    // says so.
    return std::nullopt;
  }
}

// The walks' progress as one line on stderr, drawn again in place, when
// stderr is a terminal; nothing otherwise. Nothing here can stop the run: a
// failed write to stderr is dropped.
class ProgressLine final : public RunScreens {
 public:
  ProgressLine(bool shown, std::string label, std::optional<WalkLengths> lengths)
      : shown_(shown), label_(std::move(label)), lengths_(lengths) {}

  void IndividualWalkBegins() override {}
  void AtIndividual(std::int64_t recordNumber) override {
    Show("RIN", recordNumber, lengths_ ? lengths_->individuals : 0, recordNumber);
  }
  void MarriageWalkBegins() override {}
  void AtMarriage(std::int64_t recordNumber) override {
    Show("MRIN", recordNumber, lengths_ ? lengths_->marriages : 0,
         (lengths_ ? lengths_->individuals : 0) + recordNumber);
  }

  // A terminal that goes away takes only the progress with it.
  void KeepGoingWithoutScreen() override {}
  // The summary is printed once the run is complete, after the exchange.
  void ShowSummary(const RebuildSizes&) override { Erase(); }
  // The stop that follows says it.
  void ShowExchangeFailed() override {}
  void Flush() override {}

  // The line goes before anything else is printed.
  void Erase() {
    if (width_ == 0) return;
    std::string blanks(width_ + 2, ' ');
    blanks.front() = '\r';
    blanks.back() = '\r';
    Put(blanks);
    width_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // At most 25 lines a second: a terminal shows no more, and each is a write.
  static constexpr std::chrono::milliseconds kRedrawInterval{40};
  static constexpr std::int64_t kBarWidth = 30;

  // |done| of both walks' records are behind.
  void Show(const char* walk, std::int64_t recordNumber, std::int64_t last, std::int64_t done) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (width_ != 0 && now - drawn_ < kRedrawInterval) return;
    drawn_ = now;
    std::string line = label_ + walk + " " + std::to_string(recordNumber);
    const std::int64_t total = lengths_ ? lengths_->individuals + lengths_->marriages : 0;
    if (total > 0 && last > 0) {
      const std::int64_t filled = std::min(done, total) * kBarWidth / total;
      line += " of " + std::to_string(last) + "  [" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] " +
              std::to_string(std::min(done, total) * 100 / total) + "%";
    }
    const std::size_t width = line.size();
    if (line.size() < width_) line += std::string(width_ - line.size(), ' ');
    Put("\r" + line);
    width_ = std::max(width_, width);
  }

  static void Put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

  bool shown_;
  std::string label_;
  std::optional<WalkLengths> lengths_;
  Clock::time_point drawn_{};
  std::size_t width_ = 0;  // of the longest line drawn since the last erase
};

// How the run on one DIR ended.
struct Outcome {
  std::string directory;  // absolute, or as given when it is no directory
  int status = kStatusDone;
  std::optional<CompletedRun> completed;
  // Why it was not rebuilt, as stderr gives it: the stop's report and what
  // to do, as rollshear gives them, or the tool's words for a DIR that is
  // no directory.
  std::string report;
  std::string advice;
  std::vector<std::string> notes;
  // The level answers the places of the data set contradict.
  std::vector<LevelWarning> levelWarnings;
};

// As rollshear gives them: the report, then what to do, on lines of their
// own, then the notes.
void PrintStopAndNotes(const Outcome& outcome) {
  if (!outcome.report.empty()) std::fprintf(stderr, "%s\n", outcome.report.c_str());
  if (!outcome.advice.empty()) std::fprintf(stderr, "%s\n", outcome.advice.c_str());
  for (const std::string& note : outcome.notes) std::fprintf(stderr, "%s\n", note.c_str());
}

void PrintText(const Outcome& outcome) {
  if (!outcome.completed) {
    std::printf("%s: not rebuilt, status %d\n", outcome.directory.c_str(), outcome.status);
    return;
  }
  const CompletedRun& run = *outcome.completed;
  std::printf("%s: You %s your NAME2.DAT file.\n", run.directory.c_str(), SummaryWords(run.sizes).c_str());
  std::printf("  NAME2.DAT: %lld records before the run, %lld after.\n", static_cast<long long>(run.sizes.oldSize),
              static_cast<long long>(run.sizes.newSize));
  std::printf("  The backup of this run is in %s; undo the run with: %s\n", ShownPath(run.backupFolder).c_str(),
              RestoreCommand(run.directory).c_str());
}

std::string JsonNotes(const std::vector<std::string>& notes) {
  std::string json = "[";
  for (std::size_t i = 0; i < notes.size(); ++i) json += (i == 0 ? "" : ", ") + JsonString(notes[i]);
  return json + "]";
}

std::string JsonOutcome(const Outcome& outcome, const EditSelection& selection) {
  std::string json = "  {\n    \"directory\": " + JsonString(outcome.directory) + ",\n";
  json += "    \"options\": " + JsonString(OptionsOfSelection(selection)) + ",\n";
  json += "    \"levelWarnings\": " + JsonLevelWarnings(outcome.levelWarnings) + ",\n";
  json += "    \"status\": " + std::to_string(outcome.status) + ",\n";
  if (outcome.completed) {
    json += "    \"nameFile\": " + NameFileJson(outcome.completed->sizes) + ",\n";
    json += "    \"backupFolder\": " + JsonString(outcome.completed->backupFolder) + ",\n";
    json += "    \"stop\": null,\n";
  } else {
    json += "    \"nameFile\": null,\n    \"backupFolder\": null,\n";
    json += "    \"stop\": {\"report\": " + JsonString(outcome.report) +
            ", \"advice\": " + JsonStringOrNull(outcome.advice) + "},\n";
  }
  return json + "    \"notes\": " + JsonNotes(outcome.notes) + "\n  }";
}

// What the command prints of each DIR, as text or as JSON.
class OutcomePrinter {
 public:
  OutcomePrinter(bool json, EditSelection selection) : json_(json), selection_(std::move(selection)) {}

  void Begin() const {
    if (json_) std::fputs("[\n", stdout);
  }
  // Before the run: as text, the level answers its places contradict.
  void Warn(const Outcome& outcome) const {
    if (json_) return;
    std::fputs(LevelWarningLines(outcome.levelWarnings, outcome.directory).c_str(), stdout);
    std::fflush(stdout);
  }
  void Print(const Outcome& outcome, bool last) const {
    if (json_) {
      std::fputs((JsonOutcome(outcome, selection_) + (last ? "\n" : ",\n")).c_str(), stdout);
    } else {
      PrintText(outcome);
    }
    // What went to stdout comes first on a terminal.
    std::fflush(stdout);
    PrintStopAndNotes(outcome);
  }
  void End(std::size_t rebuilt, std::size_t tried) const {
    if (json_) {
      std::fputs("]\n", stdout);
    } else if (tried > 1) {
      std::printf("Rebuilt %zu of %zu data sets.\n", rebuilt, tried);
    }
  }

 private:
  bool json_;
  EditSelection selection_;
};

// What every DIR's run takes from the command line.
struct ToolChoices {
  EditSelection selection;
  // A DIR whose places clearly contradict a level answer is not rebuilt.
  bool strictLevels = false;
  bool progressShown = false;
};

// |label| goes before the progress, which is shown when the choices say.
Outcome RebuildOne(FileSystem& fs, HostEnvironment& environment, const std::string& given,
                   const ToolChoices& choices, const std::string& label, const OutcomePrinter& printer) {
  Outcome outcome;
  outcome.directory = given;
  try {
    outcome.directory = ResolveDataDirectory(fs, given).absolute;
  } catch (const UnreadableError& error) {
    outcome.status = kStatusTrouble;
    outcome.report = std::string("rollshear-tool rebuild: ") + error.what();
    return outcome;
  }
  outcome.levelWarnings = LevelWarningsFor(fs, environment, outcome.directory, choices.selection);
  printer.Warn(outcome);
  if (choices.strictLevels && !outcome.levelWarnings.empty()) {
    outcome.status = kStatusFound;
    outcome.report = "rollshear-tool rebuild: the places of " + outcome.directory +
                     " contradict the level answers given (--strict-levels); nothing was changed";
    outcome.advice = "See the places with: rollshear-tool levels " + outcome.directory;
    return outcome;
  }
  ProgressLine progress(choices.progressShown, label,
                        choices.progressShown ? WalkLengthsIn(fs, outcome.directory) : std::nullopt);
  try {
    outcome.completed = RebuildOnDisk(progress, fs, environment, outcome.directory, choices.selection,
                                      kDiskMachinery, &outcome.notes);
  } catch (const RunError& stop) {
    outcome.status = stop.exitStatus();
    outcome.report = stop.Report();
    outcome.advice = stop.advice();
  }
  progress.Erase();
  return outcome;
}

// The run on one DIR and its outcome printed, with the termination signals
// held from the start to the end of both. The run holds them itself only
// while it changes the data set, and a signal that comes then takes effect
// when that hold ends: without this hold the tool would end before it told
// that the run is complete and where its backup is. Held here, a signal
// ends the tool once the outcome is out, and the DIRs after it are not
// tried; a stop's hold, which the run keeps until the program ends, ends
// with this one too, so the next DIR can be stopped as the first could.
Outcome RebuildAndPrint(FileSystem& fs, HostEnvironment& environment, const std::string& given,
                        const ToolChoices& choices, const std::string& label, const OutcomePrinter& printer,
                        bool last) {
  TerminationSignalHold hold;
  Outcome outcome = RebuildOne(fs, environment, given, choices, label, printer);
  printer.Print(outcome, last);
  return outcome;
}

// A rebuild always writes: what a run would change without writing is what
// preview shows, and an option for a dry run says so.
ParsedArguments ParsedRebuildArguments(Arguments arguments) {
  try {
    return ParsedArguments(arguments, kOptions);
  } catch (UnknownOptionError& error) {
    const std::string& option = error.option();
    if (option == "-n" || option == "--dry-run" || option.starts_with("--dry-run=")) {
      error.instead = "rebuild always writes; 'rollshear-tool preview DIR', with the same choices, shows what the run "
                      "would change and writes nothing. Try 'rollshear-tool preview --help'.";
    }
    throw;
  }
}

int Run(Arguments arguments) {
  const ParsedArguments parsed = ParsedRebuildArguments(arguments);
  const std::vector<std::string>& directories = parsed.positional();
  if (directories.empty()) throw UsageError("missing DIR");
  const ToolChoices choices{EditSelectionFromOptions(parsed), parsed.Has("strict-levels"), ErrorsGoToTerminal()};
  const OutcomePrinter printer(parsed.Has("json"), choices.selection);
  DiskFileSystem fs;
  SystemEnvironment environment;
  int status = kStatusDone;
  std::size_t rebuilt = 0;
  printer.Begin();
  for (std::size_t i = 0; i < directories.size(); ++i) {
    const std::string label =
        directories.size() > 1 ? std::to_string(i + 1) + " of " + std::to_string(directories.size()) + ": " : "";
    const bool last = i + 1 == directories.size();
    const Outcome outcome = RebuildAndPrint(fs, environment, directories[i], choices, label, printer, last);
    if (outcome.completed) ++rebuilt;
    // The first stop is the one to mend first, and its code keeps the
    // meaning it has for rollshear.
    if (status == kStatusDone) status = outcome.status;
  }
  printer.End(rebuilt, directories.size());
  return status;
}

constexpr std::string_view kHelpBeforeOptions = R"(Rebuilds the data set in each DIR, one after another, as rollshear does
with the same choices in its menu, without the screens: the same lock,
check before writing, backup, signal hold and exchange, the same files
byte for byte and the same statuses. Without options it rebuilds without
place edits.

)";

constexpr std::string_view kHelpAfterOptions = R"(  --json                   the outcome as JSON: one array with an object
                           per DIR, in the order given (directory, options,
                           levelWarnings, status, nameFile, backupFolder,
                           stop, notes)
  --strict-levels          rebuild no DIR whose places clearly contradict a
                           level answer given (see below)

As in the menu there is one choice per pair, and the levels are given
exactly when their option is. The choices apply to every DIR.

Before each DIR's run, one line for each level answer that the places of
its data set clearly contradict, as levels tells them ("birth & death
states are at level 3 in 412 of 420 places; you answered 4"). The run
goes on; with --strict-levels that DIR is not rebuilt (status 1, nothing
changed), and the next is tried.

Each DIR is rebuilt with its own lock and its own backup, and a DIR whose
run stops does not keep the next from being tried. For each DIR it prints
the run's summary in the summary's words ("You deleted 40 records from
your NAME2.DAT file.") and where the run's backup is; for a run that
stopped, the report and what to do go to stderr, as rollshear gives them,
and the data set is as the report says. On a terminal, stderr shows the
progress of the walks.

Ctrl-C, or another signal to end, does not cut a run short: the run in
hand goes to its end and its outcome is printed, then the tool ends
without trying the DIRs after it.

Exit status: 0 every DIR was rebuilt. Otherwise the status of the first
DIR that was not: the code its run stopped with, as rollshear ends with
it (42 a run that did not finish left NAME2.TMP, 43 another run is
working on the data set, ...; the manual lists them all), 1 for a DIR
that --strict-levels left alone, or 2 for a DIR that is no directory.
Bad arguments: 2, before any DIR is touched.
)";

}  // namespace

const Command& RebuildToolCommand() {
  static const std::string help =
      std::string(kHelpBeforeOptions) + std::string(kEditOptionsHelp) + std::string(kHelpAfterOptions);
  static const Command command{"rebuild",
                               "rebuild DIR... [--county add|remove --county-levels B,C,U] [--state codes|names "
                               "--state-levels B,C,U] [--usa add|remove] [--json] [--strict-levels]",
                               "rebuild each DIR as rollshear does with these choices, no screens", help,
                               Run, kOptions};
  return command;
}

}  // namespace rollshear
