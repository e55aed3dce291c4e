// rebuild: the run of rollshear, with the menu's choices given as options
// and without the screens, on one data directory after another. Each run is
// RebuildOnDisk as rollshear makes it, so the lock, the check before
// writing, the backup, the signal hold, the exchange and the stops with
// their codes are the program's own.
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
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
#include "paf/name_text.h"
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
#include "programs/rollshear-tool/side_by_side.h"

namespace rollshear {
namespace {

constexpr std::array<OptionSpec, 8> kOptions = {{
    kEditOptionSpecsWithJson[0], kEditOptionSpecsWithJson[1], kEditOptionSpecsWithJson[2],
    kEditOptionSpecsWithJson[3], kEditOptionSpecsWithJson[4], kEditOptionSpecsWithJson[5],
    {"strict-levels", false}, {"jobs", true},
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

// At most 25 lines a second: a terminal shows no more, and each is a write.
constexpr std::chrono::milliseconds kRedrawInterval{40};

// "  [#######       ] 23%": |done| of |total|.
std::string BarOf(std::int64_t done, std::int64_t total) {
  constexpr std::int64_t kBarWidth = 30;
  const std::int64_t filled = std::min(done, total) * kBarWidth / total;
  return "  [" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] " +
         std::to_string(std::min(done, total) * 100 / total) + "%";
}

void PutOnStderr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// A line on stderr drawn again in place: each new one covers the last, and
// Erase takes it away. A failed write to stderr is dropped.
class RedrawnLine {
 public:
  void Draw(std::string line) {
    const std::size_t width = line.size();
    if (line.size() < width_) line += std::string(width_ - line.size(), ' ');
    PutOnStderr("\r" + line);
    width_ = std::max(width_, width);
  }
  void Erase() {
    if (width_ == 0) return;
    std::string blanks(width_ + 2, ' ');
    blanks.front() = '\r';
    blanks.back() = '\r';
    PutOnStderr(blanks);
    width_ = 0;
  }
  bool drawn() const { return width_ != 0; }

 private:
  std::size_t width_ = 0;  // of the longest line drawn since the last erase
};

// The walks' progress as one line on stderr, drawn again in place, when
// stderr is a terminal; nothing otherwise. Nothing here can stop the run: a
// failed write to stderr is dropped.
class ProgressLine final : public RunScreens {
 public:
  ProgressLine(bool shown, std::string label, std::optional<WalkLengths> lengths)
      : shown_(shown), label_(std::move(label)), lengths_(lengths) {}
  ~ProgressLine() override { Erase(); }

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
  void Erase() { line_.Erase(); }

 private:
  using Clock = std::chrono::steady_clock;

  // |done| of both walks' records are behind.
  void Show(const char* walk, std::int64_t recordNumber, std::int64_t last, std::int64_t done) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (line_.drawn() && now - drawn_ < kRedrawInterval) return;
    drawn_ = now;
    std::string line = label_ + walk + " " + std::to_string(recordNumber);
    const std::int64_t total = lengths_ ? lengths_->individuals + lengths_->marriages : 0;
    if (total > 0 && last > 0) line += " of " + std::to_string(last) + BarOf(done, total);
    line_.Draw(std::move(line));
  }

  bool shown_;
  std::string label_;
  std::optional<WalkLengths> lengths_;
  Clock::time_point drawn_{};
  RedrawnLine line_;
};

// The progress of runs side by side as one line on stderr for them all,
// when it is a terminal: how many data sets are done, and a bar of the
// records walked in all of them. Taken away while outcomes are printed.
class BatchLine {
 public:
  BatchLine(bool shown, std::vector<std::int64_t> walkLengths)
      : shown_(shown), lengths_(std::move(walkLengths)), walked_(lengths_.size(), 0) {
    for (const std::int64_t length : lengths_) total_ += length;
  }

  // |records| of the walks of set |set| are behind.
  void Walked(std::size_t set, std::int64_t records) {
    const std::lock_guard<std::mutex> hold(line_);
    walked_[set] = std::min(records, lengths_[set]);
    Draw(false);
  }
  void Done(std::size_t set) {
    const std::lock_guard<std::mutex> hold(line_);
    walked_[set] = lengths_[set];
    ++done_;
    Draw(true);
  }
  // |print| with the line taken away; drawn again after.
  template <typename Print>
  void Without(const Print& print) {
    const std::lock_guard<std::mutex> hold(line_);
    drawn_.Erase();
    print();
    std::fflush(stdout);
  }
  ~BatchLine() {
    const std::lock_guard<std::mutex> hold(line_);
    drawn_.Erase();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Draw(bool now) {
    if (!shown_) return;
    const Clock::time_point at = Clock::now();
    if (!now && drawn_.drawn() && at - drawnAt_ < kRedrawInterval) return;
    drawnAt_ = at;
    std::int64_t walked = 0;
    for (const std::int64_t records : walked_) walked += records;
    std::string line = std::to_string(done_) + " of " + std::to_string(lengths_.size()) + " data sets rebuilt";
    if (total_ > 0) line += BarOf(walked, total_);
    drawn_.Draw(std::move(line));
  }

  bool shown_;
  std::vector<std::int64_t> lengths_;
  std::vector<std::int64_t> walked_;
  std::int64_t total_ = 0;
  std::size_t done_ = 0;
  std::mutex line_;
  Clock::time_point drawnAt_{};
  RedrawnLine drawn_;
};

// One run's progress in the batch's line.
class BatchedProgress final : public RunScreens {
 public:
  BatchedProgress(BatchLine& line, std::size_t set, std::int64_t individuals)
      : line_(line), set_(set), individuals_(individuals) {}

  void IndividualWalkBegins() override {}
  void AtIndividual(std::int64_t recordNumber) override { line_.Walked(set_, recordNumber); }
  void AtIndividuals(std::int64_t first, std::int64_t count) override { line_.Walked(set_, first + count - 1); }
  void MarriageWalkBegins() override {}
  void AtMarriage(std::int64_t recordNumber) override { line_.Walked(set_, individuals_ + recordNumber); }
  void AtMarriages(std::int64_t first, std::int64_t count) override {
    line_.Walked(set_, individuals_ + first + count - 1);
  }
  void KeepGoingWithoutScreen() override {}
  void ShowSummary(const RebuildSizes&) override {}
  void ShowExchangeFailed() override {}
  void Flush() override {}

 private:
  BatchLine& line_;
  std::size_t set_;
  std::int64_t individuals_;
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
  // The DIR given before that names the same data set, which is rebuilt once.
  std::string sameAs;
};

// As rollshear gives them: the report, then what to do, on lines of their
// own, then the notes.
void PrintStopAndNotes(const Outcome& outcome) {
  if (!outcome.report.empty()) std::fprintf(stderr, "%s\n", outcome.report.c_str());
  if (!outcome.advice.empty()) std::fprintf(stderr, "%s\n", outcome.advice.c_str());
  for (const std::string& note : outcome.notes) std::fprintf(stderr, "%s\n", note.c_str());
}

void PrintText(const Outcome& outcome) {
  if (!outcome.sameAs.empty()) {
    std::printf("%s: the same data set as %s, rebuilt once\n", outcome.directory.c_str(), outcome.sameAs.c_str());
    return;
  }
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
    json += outcome.sameAs.empty() ? "    \"stop\": {\"report\": " + JsonString(outcome.report) +
                                         ", \"advice\": " + JsonStringOrNull(outcome.advice) + "},\n"
                                   : "    \"stop\": null,\n";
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
  // As text, the level answers its places contradict come first.
  void Print(const Outcome& outcome, bool last) const {
    if (!json_) std::fputs(LevelWarningLines(outcome.levelWarnings, outcome.directory).c_str(), stdout);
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
  RunMachinery machinery = kDiskMachinery;
};

// How each run of |sets| side by side, |jobs| at a time, uses the
// machine. Alone, as rollshear does; side by side, the cores go to the
// runs: each run's flushes, checksums and backup wait for it on its own
// thread, for the threads of many runs in one program cost each other
// more than they save, and a walk is shared out only on cores no other run
// has.
RunMachinery MachineryOfEachRun(int jobs, std::size_t sets) {
  if (jobs <= 1 || sets <= 1) return kDiskMachinery;
  if (sets >= static_cast<std::size_t>(jobs)) return RunMachinery{};
  RunMachinery machinery = kDiskMachinery;
  machinery.walkThreads = std::max(1, jobs / static_cast<int>(sets));
  return machinery;
}

// The progress of one DIR's run, once the directory is known.
using ProgressFor = std::function<std::unique_ptr<RunScreens>(const std::string& directory)>;

Outcome RebuildOne(FileSystem& fs, HostEnvironment& environment, const std::string& given,
                   const ToolChoices& choices, const ProgressFor& progressFor) {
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
  if (choices.strictLevels && !outcome.levelWarnings.empty()) {
    outcome.status = kStatusFound;
    outcome.report = "rollshear-tool rebuild: the places of " + outcome.directory +
                     " contradict the level answers given (--strict-levels); nothing was changed";
    outcome.advice = "See the places with: rollshear-tool levels " + outcome.directory;
    return outcome;
  }
  const std::unique_ptr<RunScreens> progress = progressFor(outcome.directory);
  try {
    outcome.completed = RebuildOnDisk(*progress, fs, environment, outcome.directory, choices.selection,
                                      choices.machinery, &outcome.notes);
  } catch (const RunError& stop) {
    outcome.status = stop.exitStatus();
    outcome.report = stop.Report();
    outcome.advice = stop.advice();
  }
  return outcome;
}

// For each DIR, the one given before it that names the same data set, as
// the run would find it: its links resolved. None for a DIR that is no
// directory.
std::vector<std::optional<std::size_t>> EarlierSameSets(FileSystem& fs, const std::vector<std::string>& directories) {
  std::vector<std::optional<std::size_t>> same(directories.size());
  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    std::string absolute;
    try {
      absolute = ResolveDataDirectory(fs, directories[i]).absolute;
    } catch (const UnreadableError&) {
      continue;
    }
#ifdef _WIN32
    // Windows' file names are the same whatever their letter case.
    std::transform(absolute.begin(), absolute.end(), absolute.begin(), [](char c) { return UpperCaseChar(c); });
#endif
    const auto [at, added] = first.emplace(absolute, i);
    if (!added) same[i] = at->second;
  }
  return same;
}

// The batch of DIRs, run |jobs| at a time, with the termination signals
// held from the start to the end of all, outcomes printed in the order the
// DIRs were given. Each run holds them itself only while it changes its
// data set, and a signal that comes then takes effect when that hold ends:
// without this hold the tool would end before it told that a run is
// complete and where its backup is. Held here, a signal lets the runs begun
// go to their end, begins no other, and ends the tool once their outcomes
// are out; a stop's hold, which a run keeps until the program ends, ends
// with this one too. Returns the status of the first DIR not rebuilt.
int RebuildAll(FileSystem& fs, HostEnvironment& environment, const std::vector<std::string>& directories,
               const ToolChoices& choices, int jobs, const OutcomePrinter& printer) {
  const std::vector<std::optional<std::size_t>> same = EarlierSameSets(fs, directories);
  std::vector<Outcome> outcomes(directories.size());
  // The batch's line needs every set's walks before the first run; each
  // run's bar takes its set's from there.
  std::vector<std::optional<WalkLengths>> walks(directories.size());
  std::vector<std::int64_t> lengths(directories.size(), 0);
  const bool oneLine = choices.progressShown && jobs > 1 && directories.size() > 1;
  if (oneLine) {
    for (std::size_t i = 0; i < directories.size(); ++i) {
      if (same[i] || !fs.IsDirectory(directories[i])) continue;
      walks[i] = WalkLengthsIn(fs, ResolveDataDirectory(fs, directories[i]).absolute);
      if (walks[i]) lengths[i] = walks[i]->individuals + walks[i]->marriages;
    }
  }
  std::size_t sets = 0;
  for (const std::optional<std::size_t>& earlier : same) sets += earlier ? 0 : 1;
  std::size_t rebuilt = 0;
  int status = kStatusDone;
  BatchLine line(oneLine, lengths);
  const auto run = [&](std::size_t i) {
    if (same[i]) return;
    const std::string label =
        sets > 1 ? std::to_string(i + 1) + " of " + std::to_string(directories.size()) + ": " : "";
    outcomes[i] = RebuildOne(fs, environment, directories[i], choices, [&](const std::string& directory) {
      if (oneLine) {
        return std::unique_ptr<RunScreens>(
            std::make_unique<BatchedProgress>(line, i, walks[i] ? walks[i]->individuals : 0));
      }
      return std::unique_ptr<RunScreens>(std::make_unique<ProgressLine>(
          choices.progressShown, label, choices.progressShown ? WalkLengthsIn(fs, directory) : std::nullopt));
    });
    line.Done(i);
  };
  const auto print = [&](std::size_t i) {
    Outcome& outcome = outcomes[i];
    if (same[i]) {
      const Outcome& earlier = outcomes[*same[i]];
      outcome.directory = earlier.directory;
      outcome.sameAs = directories[*same[i]];
      outcome.status = earlier.status;
      outcome.notes = {"The same data set as " + outcome.sameAs + ", given before it: rebuilt once."};
    }
    line.Without([&] { printer.Print(outcome, i + 1 == directories.size()); });
    if (outcome.completed) ++rebuilt;
    // The first stop is the one to mend first, and its code keeps the
    // meaning it has for rollshear.
    if (status == kStatusDone) status = outcome.status;
  };
  TerminationSignalHold hold;
  RunSideBySide(directories.size(), jobs, run, print, &TerminationSignalHold::EndAsked);
  if (!TerminationSignalHold::EndAsked()) printer.End(rebuilt, sets);
  return status;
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
  const auto cores = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
  const auto jobs = static_cast<int>(parsed.Number("jobs", 1, 4096).value_or(cores));
  const ToolChoices choices{EditSelectionFromOptions(parsed), parsed.Has("strict-levels"), ErrorsGoToTerminal(),
                            MachineryOfEachRun(jobs, directories.size())};
  const OutcomePrinter printer(parsed.Has("json"), choices.selection);
  DiskFileSystem fs;
  SystemEnvironment environment;
  printer.Begin();
  return RebuildAll(fs, environment, directories, choices, jobs, printer);
}

constexpr std::string_view kHelpBeforeOptions = R"(Rebuilds the data set in each DIR, as rollshear does with the same choices
in its menu, without the screens: the same lock, check before writing,
backup, signal hold and exchange, the same files byte for byte and the
same statuses. Without options it rebuilds without place edits. Several
DIRs are rebuilt side by side, as many at once as --jobs says.

)";

constexpr std::string_view kHelpAfterOptions = R"(  --json                   the outcome as JSON: one array with an object
                           per DIR, in the order given (directory, options,
                           levelWarnings, status, nameFile, backupFolder,
                           stop, notes)
  --strict-levels          rebuild no DIR whose places clearly contradict a
                           level answer given (see below)
  --jobs N                 rebuild up to N DIRs at once (default: one per
                           core; 1: one after another)

As in the menu there is one choice per pair, and the levels are given
exactly when their option is. The choices apply to every DIR.

Before each DIR's run, one line for each level answer that the places of
its data set clearly contradict, as levels tells them ("birth & death
states are at level 3 in 412 of 420 places; you answered 4"). The run
goes on; with --strict-levels that DIR is not rebuilt (status 1, nothing
changed), and the next is tried.

Each DIR is rebuilt with its own lock and its own backup, and a DIR whose
run stops does not keep the others from being tried. A DIR that names a
data set named before it (through a link, say) is rebuilt once. For each
DIR, in the order given, it prints the run's summary in the summary's
words ("You deleted 40 records from your NAME2.DAT file.") and where the
run's backup is; for a run that stopped, the report and what to do go to
stderr, as rollshear gives them, and the data set is as the report says.
On a terminal, stderr shows the progress of the walks: with --jobs 1 of
each DIR in turn, else one line for them all.

Ctrl-C, or another signal to end, does not cut a run short: the runs in
hand go to their end and their outcomes are printed, then the tool ends
without trying the DIRs not begun.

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
                               "--state-levels B,C,U] [--usa add|remove] [--json] [--strict-levels] [--jobs N]",
                               "rebuild each DIR as rollshear does with these choices, no screens", help,
                               Run, kOptions};
  return command;
}

}  // namespace rollshear
