// A built program on a pseudo-terminal of its own, as in a terminal window
// (the terminal is its controlling one, on all three standard streams), or
// with only its errors on the terminal, as when a user redirects the
// output of a command to a file. The test reads what the terminal shows,
// types keys, holds the terminal's output back, closes the terminal, and
// learns how the program ended and whether the terminal was left as it was.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rollshear::testing {

struct TerminalSetup {
  std::vector<std::string> arguments = {};
  // HOME and XDG_STATE_HOME in the program's environment, which is the
  // test's own otherwise.
  std::string home = {};
  std::string stateHome = {};
  // Only standard error on the terminal, which then is no controlling
  // terminal: standard input is /dev/null (closed with |inputClosed|), and
  // standard output goes into a pipe.
  bool onlyErrors = false;
  bool inputClosed = false;
  // Standard error into this file instead of onto the terminal, so that a
  // test sees what the program says there once the terminal is gone.
  std::string errorsPath = {};
  // The terminal's window, as a terminal emulator sets it; 0 by 0 (a
  // terminal that tells no size) when not given.
  unsigned short columns = 0;
  unsigned short rows = 0;
};

// How a program on a terminal ended, with all it wrote.
struct TerminalRun {
  std::string terminal;  // what the terminal showed
  std::string output;    // standard output, when it went into a pipe
  int exitStatus = -1;   // -1 when a signal ended it
  int signal = 0;        // the signal that ended it, if one did
  bool timedOut = false;
  bool settingsKept = false;  // the terminal's settings at the end as they were at the start
  std::chrono::milliseconds took{0};
};

class TerminalProgram {
 public:
  // Starts |program| (through the wrapper the build names, such as wine).
  TerminalProgram(const std::string& program, const TerminalSetup& setup);
  // A program still running is killed.
  ~TerminalProgram();
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  pid_t pid() const { return pid_; }
  // The program's side of the terminal, for what a test does to it (tcflow).
  int programSide() const { return programSide_; }

  // Reads the terminal until |marker| has appeared on it; false when the
  // terminal closed first.
  bool ReadUntil(const std::string& marker);
  // Waits for the terminal to show |prompt|, then types |keys|.
  bool Answer(const std::string& prompt, const std::string& keys);
  // Closes the terminal, as closing its window does: its session is hung up.
  void CloseTerminal();
  // Waits for the end; the status as waitpid gives it.
  int Wait();
  // Sends |number| to the program.
  void Signal(int number);
  // What the terminal showed so far.
  const std::string& seen() const { return seen_; }

  // Reads the terminal and the output pipe until the program has ended and
  // both are read to their end, killing it after |timeout|. |between| is
  // called before each wait for more, with the program's process and what
  // the terminal showed so far; while it returns true, the waits are short.
  TerminalRun RunToEnd(const std::function<bool(pid_t, const std::string&)>& between = {},
                       std::chrono::seconds timeout = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int programSide_ = -1;  // held open, so that the settings can be read once the program ended
  int output_ = -1;       // the pipe from standard output, with |onlyErrors|
  std::string seen_;
  std::chrono::steady_clock::time_point started_;
  termios settingsBefore_{};  // the terminal's settings at the start
};

}  // namespace rollshear::testing
