#include "app/main_flow.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/backup.h"
#include "app/data_set_lock.h"
#include "app/option_menu.h"
#include "app/resilient_screen.h"
#include "app/run_stops.h"
#include "app/safe_rebuild.h"
#include "app/startup_screens.h"
#include "paf/data_file_names.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "platform/host_paths.h"
#include "platform/run_error.h"
#include "platform/shell_words.h"

namespace rollshear {
namespace {

struct DataSet {
  std::string prefix;  // the host path the file names are appended to
  DataFiles files;
};

// What the user chose to run on.
struct ChosenRun {
  DataSet set;
  EditSelection selection;
};

// The probe: whether INDIV2.DAT opens in the data directory.
bool ProbeIndividualFile(FileSystem& fs, const DataFiles& files) {
  OpenResult opened = fs.OpenRecordFile(files.individuals, kIndividualRecordSize, DataFileName(DataFile::kIndividuals));
  if (!opened.file) return false;
  opened.file->Close();
  return true;
}

// A data file another program holds, or that cannot be changed, is told as
// such before the menu, never taken for one that is not there. Not while
// another run holds the set: its own holds would be taken for another
// program's, and the run's lock says who works on it.
void RequireChangeableFiles(FileSystem& fs, HostEnvironment& environment, const DataSet& set) {
  const LockLook lock = LookAtLock(fs, environment, set.prefix.empty() ? "./" : set.prefix);
  if (lock.state == LockLook::State::kFree || lock.state == LockLook::State::kLeftBehind) HoldDataFiles(fs, set.files);
}

// The start-up screens and the probe until the user quits or INDIV2.DAT
// opens. Returns the data files, or nothing on a quit.
std::optional<DataSet> FindDataSet(Console& console, FileSystem& fs, HostEnvironment& environment, char& choiceKey) {
  std::string dataDirectory;
  while (true) {
    ShowStartupScreens(console, environment.HomeDirectory(), dataDirectory, choiceKey);
    if (choiceKey == 'Q') return std::nullopt;
    DataSet set{HostPathPrefix(dataDirectory), {}};
    try {
      set.files = LocateDataFiles(fs, set.prefix);
      // A FIFO or a device is never opened, not even by the probe.
      RequireRegularDataFiles(fs, set.files);
      RequireChangeableFiles(fs, environment, set);
    } catch (const RunError& error) {
      throw NothingChanged(error);
    }
    if (ProbeIndividualFile(fs, set.files)) return set;
    ShowDataFilesNotFound(console, dataDirectory);
  }
}

void ShowQuit(Console& console) {
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "User Terminated ", 43);
  console.LineBreak();
}

void WaitForExit(Console& console) {
  console.LineBreak();
  WriteRightAligned(console, "Press <ENTER> to exit to DOS", 48);
  // The run is complete: end of input here counts as Enter, and so does a
  // request to end the program, which ends the read.
  console.ReadLine();
}

// On a terminal, once the user has left the exit prompt however they left
// it: where this run's backup is, and the commands that check the data set
// and undo the run, on a line below the program's screen, or into |notes|
// for stderr when the screen is gone (a closed terminal window). Output
// that is no terminal gets the screens alone.
void TellWayBack(ResilientScreen& screen, bool onTerminal, const CompletedRun& run, std::vector<std::string>* notes) {
  if (!onTerminal) return;
  const std::string line = "The backup of this run is in " + ShownPath(run.backupFolder) +
                           ". Check the data set with " + ToolCommand("check", run.directory) +
                           "; undo the run with " + RestoreCommand(run.directory) + ".";
  screen.MoveCursor(1, kProgramScreen.rows);
  screen.LineBreak();
  screen.Write(line);
  screen.LineBreak();
  screen.Flush();
  if (screen.lost() && notes) notes->push_back(line);
}

// The screens of a run, on a screen the run bears losing once told to.
class ScreensOfARun final : public RunScreens {
 public:
  explicit ScreensOfARun(ResilientScreen& screen) : screen_(screen) {}

  void IndividualWalkBegins() override {
    screen_.ClearScreen();
    screen_.WriteLineAt(25, 2, "***    STANDBY   ***");
    screen_.WriteLineAt(25, 4, "Processing names in ");
    screen_.WriteLineAt(20, 5, "Individual record  RIN # ");
  }
  void AtIndividual(std::int64_t recordNumber) override { ShowNumber(kIndividualRow, recordNumber); }
  void AtIndividuals(std::int64_t first, std::int64_t count) override {
    ShowNumbers(kIndividualRow, first, count);
  }
  void MarriageWalkBegins() override {
    screen_.WriteLineAt(25, 8, "Processing names in ");
    screen_.WriteLineAt(21, 9, "Marriage record MRIN # ");
  }
  void AtMarriage(std::int64_t recordNumber) override { ShowNumber(kMarriageRow, recordNumber); }
  void AtMarriages(std::int64_t first, std::int64_t count) override { ShowNumbers(kMarriageRow, first, count); }

  // The run changes the data set from now on: neither a lost screen nor a
  // request to end stops it, and a request caught ends the program only
  // once the way back is told.
  void KeepGoingWithoutScreen() override {
    screen_.KeepGoingWithoutScreen();
    screen_.CatchRequestsToEnd();
  }
  void ShowSummary(const RebuildSizes& sizes) override { rollshear::ShowSummary(screen_, sizes); }
  void ShowExchangeFailed() override {
    screen_.Write("Error in either erasing or killing");
    screen_.LineBreak();
  }
  void Flush() override { screen_.Flush(); }

 private:
  static constexpr int kNumberColumn = 47;
  static constexpr int kIndividualRow = 5;
  static constexpr int kMarriageRow = 9;

  // The most digits a record number has.
  static constexpr std::size_t kNumberDigits = 20;

  void ShowNumber(int row, std::int64_t recordNumber) {
    std::array<char, kNumberDigits> digits;
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), recordNumber).ptr;
    screen_.WriteLineAt(kNumberColumn, row, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  }

  // The numbers from |first| on: each made from the one before by adding
  // one to its digits, as the numbers of a block follow one another.
  void ShowNumbers(int row, std::int64_t first, std::int64_t count) {
    const auto numbers = static_cast<std::size_t>(count);
    // Sized first: the views point into it. One more digit than any number
    // has, for a carry out of the first.
    digits_.resize(numbers * (kNumberDigits + 1));
    numbers_.resize(numbers);
    std::array<char, kNumberDigits + 1> number;
    char* const last = number.data() + number.size();
    char* start = std::to_chars(number.data() + 1, last, first).ptr;
    start = std::copy_backward(number.data() + 1, start, last);
    for (std::size_t i = 0; i < numbers; ++i) {
      char* const kept = digits_.data() + i * (kNumberDigits + 1);
      const auto length = static_cast<std::size_t>(last - start);
      std::copy(start, last, kept);
      numbers_[i] = std::string_view(kept, length);
      start = NextNumber(start, last);
    }
    screen_.WriteLinesAt(kNumberColumn, row, numbers_);
  }

  // The digits [start, last) plus one; the digits begin at the result,
  // which is |start| or the place before it.
  static char* NextNumber(char* start, char* last) {
    char* digit = last;
    while (digit != start) {
      --digit;
      if (*digit != '9') {
        ++*digit;
        return start;
      }
      *digit = '0';
    }
    *--start = '1';
    return start;
  }

  ResilientScreen& screen_;
  // The numbers of a block of records, shown at once.
  std::vector<char> digits_;
  std::vector<std::string_view> numbers_;
};

// The screens before the run, up to the choice to begin: the data set and
// the place edits, or nothing when the user quits (told so and let go).
// Nothing has been changed by then, and a stop here says so.
std::optional<ChosenRun> ChooseRun(ResilientScreen& screen, FileSystem& fs, HostEnvironment& environment) {
  try {
    if (!AcceptScreenSize(screen)) return std::nullopt;
    char choiceKey = ' ';
    screen.ClearScreen();
    std::optional<ChosenRun> chosen;
    if (std::optional<DataSet> set = FindDataSet(screen, fs, environment, choiceKey)) {
      chosen.emplace(ChosenRun{std::move(*set), {}});
      ShowOptionMenu(screen, chosen->selection, choiceKey);
    }
    if (UpperCaseChar(choiceKey) != 'Q') return chosen;
    ShowQuit(screen);
    WaitForExit(screen);
    return std::nullopt;
  } catch (const RunError& error) {
    throw NothingChanged(error);
  }
}

}  // namespace

void ShowSummary(Console& console, const RebuildSizes& sizes) {
  const SummaryCount summary = SummaryOf(sizes);
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "FINISHED", 38);
  console.LineBreak();
  console.LineBreak();
  console.Write("          You ");
  console.Write(summary.verb);
  console.Write(" ");
  WriteRightAligned(console, static_cast<long long>(summary.count), 4);
  console.Write("  records ");
  console.Write(summary.preposition);
  console.Write(" your NAME2.DAT file.");
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "Your new files are now ready to use", 50);
  console.LineBreak();
  console.Write("Run FRCHK.EXE to insure they are good before deleting your old files.");
  console.LineBreak();
}

int RunRollShear(Console& console, FileSystem& fs, HostEnvironment& environment, const RunMachinery& machinery,
                 std::vector<std::string>* notes) {
  ResilientScreen screen(console);
  const bool onTerminal = screen.Size().has_value();
  const std::optional<ChosenRun> chosen = ChooseRun(screen, fs, environment);
  if (!chosen) return 0;
  ScreensOfARun screens(screen);
  const CompletedRun completed =
      RebuildOnDisk(screens, fs, environment, chosen->set.prefix, chosen->selection, machinery, notes);
  WaitForExit(screen);
  const bool lostDuringTheRun = screen.lost();
  TellWayBack(screen, onTerminal, completed, notes);
  if (lostDuringTheRun) {
    throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed")
        .WithAdvice("The screen went away after the run had begun: the run went on to its end, and the data set "
                    "is whole.");
  }
  return 0;
}

}  // namespace rollshear
