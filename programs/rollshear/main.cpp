// rollshear: the interactive rebuild of a PAF name file. Without arguments
// it starts the screens; "--help" and "--version" are answered on stdout
// before anything touches the terminal, and any other argument is a usage
// error (status 2), also before any screen.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_flow.h"
#include "app/safe_rebuild.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "platform/program_text.h"
#include "platform/run_error.h"
#include "platform/terminal_console.h"
#include "programs/version.h"

namespace {

constexpr int kStatusUsage = 2;

constexpr std::string_view kUsage =
    "usage: rollshear\n"
    "       rollshear --help | --version\n";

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
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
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

// Answers the arguments of a start that has some; returns the exit status.
int AnswerArguments(const std::vector<std::string_view>& arguments) {
  const std::string_view first = arguments[0];
  const bool known = first == "--help" || first == "--version";
  if (!known || arguments.size() > 1) {
    const std::string_view wrong = known ? arguments[1] : first;
    std::fprintf(stderr, "rollshear: %s \"%.*s\"\n", known ? "unexpected argument" : "unknown argument",
                 static_cast<int>(wrong.size()), wrong.data());
    Print(stderr, kUsage);
    Print(stderr, "Try 'rollshear --help' for more.\n");
    return kStatusUsage;
  }
  const bool written =
      first == "--help" ? Print(stdout, kUsage) && Print(stdout, kAbout)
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
    return AnswerArguments(std::vector<std::string_view>(given.begin(), given.end()));
  }
  // The screen is the console's own; the report of a stop and the notes go
  // to stderr.
  const rollshear::ConsoleText text({stderr});
  rollshear::TerminalConsole console(0, 1);
  rollshear::DiskFileSystem fs;
  rollshear::SystemEnvironment environment;
  try {
    std::vector<std::string> notes;
    const int status = rollshear::RunRollShear(console, fs, environment, rollshear::kDiskMachinery, &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
    return status;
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
    return error.exitStatus();
  }
}
