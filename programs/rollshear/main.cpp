// rollshear: the interactive rebuild of a PAF name file. Without arguments
// (or with "--" alone) it starts the screens; "--help" (or "-h") and
// "--version" are answered on stdout before anything touches the terminal,
// and any other argument is a usage error (status 2), told in one line on
// stderr, also before any screen.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_flow.h"
#include "app/safe_rebuild.h"
#include "platform/closest_name.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "platform/program_text.h"
#include "platform/run_error.h"
#include "platform/signal_hold.h"
#include "platform/terminal_console.h"
#include "programs/version.h"

namespace {

constexpr int kStatusUsage = 2;

constexpr std::string_view kUsage =
    "usage: rollshear\n"
    "       rollshear --help | --version\n";

constexpr std::array<std::string_view, 3> kOptions = {"--help", "-h", "--version"};
// The names a mistyped option is told the nearest of: a one-letter slip
// would make every short option look like "-h".
constexpr std::array<std::string_view, 2> kLongOptions = {"--help", "--version"};
constexpr std::string_view kHelpCommand = "rollshear --help";

constexpr std::string_view kAbout =
    "\n"
    "ROLL SHEAR rebuilds the name file of a PAF genealogy data set kept in the\n"
    "version-2 file set (INDIV2.DAT, MARR2.DAT, NAME2.DAT, ALPHA.DAT). It keeps\n"
    "only the texts that live records still point to, merges texts that differ\n"
    "only in letter case, and can standardise place names on the way. It checks\n"
    "the whole run in memory before it writes a byte and makes a backup first.\n"
    "\n"
    "Without arguments it starts on the terminal (80 by 25 at least): press\n"
    "Enter, then Ctrl-P (Q quits), type the folder of the data files, choose\n"
    "the place edits in the menu and 7 to begin. Keys and lines may also come\n"
    "through a pipe: a key is one byte, a line ends at a line feed.\n"
    "\n"
    "options:\n"
    "  -h, --help  show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "rollshear-tool checks, previews, dumps and restores data sets from the\n"
    "command line (rollshear-tool --help).\n"
#ifdef _WIN32
    "The manual is README.txt, beside rollshear.exe.\n";
#else
    "The manual: man rollshear, and man rollshear-tool for the companion.\n";
#endif

bool Print(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

int UsageError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return kStatusUsage;
}

bool IsOption(std::string_view argument) { return argument.size() > 1 && argument.starts_with('-'); }

// Answers the arguments of a start that has some: the exit status, or
// nothing when they ask for the screens ("--" alone ends the options and
// gives none).
std::optional<int> AnswerArguments(const std::vector<std::string_view>& arguments) {
  std::vector<std::string_view> options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // After "--" every word is an operand, and the program takes none.
    const bool ended = arguments[i] == "--";
    if (ended && i + 1 == arguments.size()) break;
    const std::string_view word = ended ? arguments[i + 1] : arguments[i];
    if (ended || !IsOption(word)) {
      return UsageError("rollshear: unexpected argument \"" + std::string(word) +
                        "\": the program asks for the folder of the data files on its screen. Try '" +
                        std::string(kHelpCommand) + "'.");
    }
    options.push_back(word);
  }
  if (options.empty()) return std::nullopt;
  const std::string_view first = options[0];
  if (std::find(kOptions.begin(), kOptions.end(), first) == kOptions.end()) {
    return UsageError(rollshear::UnknownNameLine("rollshear", "option", first, kLongOptions, kHelpCommand));
  }
  if (options.size() > 1) {
    return UsageError("rollshear: unexpected argument \"" + std::string(options[1]) + "\" after " +
                      std::string(first) + ". Try '" + std::string(kHelpCommand) + "'.");
  }
  const bool written =
      first != "--version" ? Print(stdout, kUsage) && Print(stdout, kAbout)
                           : std::printf("rollshear %.*s\n", static_cast<int>(rollshear::kVersion.size()),
                                         rollshear::kVersion.data()) > 0;
  if (!written || std::fflush(stdout) != 0) {
    std::fputs("rollshear: standard output could not be written\n", stderr);
    // As for a screen that cannot be written: stdout is where the screen goes.
    return static_cast<int>(rollshear::ErrorCode::kConsoleWriteFailed);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> given = rollshear::ProgramArguments(argc, argv);
  if (!given.empty()) {
    const rollshear::ConsoleText text({stdout, stderr});
    if (const std::optional<int> status = AnswerArguments(std::vector<std::string_view>(given.begin(), given.end()))) {
      return *status;
    }
  }
  // The screen is the console's own; the report of a stop and the notes go
  // to stderr.
  const rollshear::ConsoleText text({stderr});
  rollshear::TerminalConsole console(0, 1);
  rollshear::DiskFileSystem fs;
  rollshear::SystemEnvironment environment;
  std::vector<std::string> notes;
  // After the notes: a request to end the program that the run caught, once
  // it had begun, ends it as it would have.
  const auto tellNotesAndEnd = [&notes](int status) {
    for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
    rollshear::EndIfTerminationRequested();
    return status;
  };
  try {
    return tellNotesAndEnd(rollshear::RunRollShear(console, fs, environment, rollshear::kDiskMachinery, &notes));
  } catch (const std::exception& caught) {
    // Any failure ends with a report and a code, never an abort that leaves
    // the terminal as the program set it.
    const rollshear::RunError error = rollshear::AsRunError(caught);
    try {
      // On a terminal the report starts on a line of its own, below the
      // program's screen, wherever the screen left the cursor.
      if (console.Size()) {
        console.MoveCursor(1, rollshear::kProgramScreen.rows);
        console.LineBreak();
      }
      console.Flush();
    } catch (const rollshear::RunError&) {
      // The screen itself failed; the report below still goes to stderr.
    }
    console.RestoreTerminal();
    std::fprintf(stderr, "%s\n", error.Report().c_str());
    if (!error.advice().empty()) std::fprintf(stderr, "%s\n", error.advice().c_str());
    return tellNotesAndEnd(error.exitStatus());
  }
}
