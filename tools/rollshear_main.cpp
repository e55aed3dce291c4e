// rollshear: the interactive rebuild of a PAF name file. It takes no
// arguments; anything given on the command line is ignored.
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_flow.h"
#include "platform/disk_file_system.h"
#include "platform/run_error.h"
#include "platform/terminal_console.h"

int main() {
  rollshear::TerminalConsole console(0, 1);
  rollshear::DiskFileSystem fs;
  try {
    std::vector<std::string> notes;
    const int status = rollshear::RunRollShear(console, fs, &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
    return status;
  } catch (const rollshear::RunError& error) {
    try {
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
