/*
 * Runs a program on a pseudo-terminal whose master end the test reads and types into. The
 * constructor opens both ends, notes the settings, sets the window size and forks; the child puts
 * the terminal on its standard streams and executes the program. ReadUntil, Answer and RunToEnd
 * all add to seen_, so RunToEnd reports text that earlier calls read too. Wait and RunToEnd both
 * reap the child and reset pid_, so a test ends with one or the other, and the destructor kills
 * only a child neither has reaped.
 */
#include "tests/support/terminal_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "tests/support/program_command.h"
#include "tests/support/program_runner.h"

namespace rollshear::testing {
namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

// Any failure here returns with pid_ still -1, so started() is false; the destructor still closes
// what was opened.
TerminalProgram::TerminalProgram(const std::string& program, const TerminalSetup& setup) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  const std::string terminal = ptsname(master_);
  programSide_ = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (programSide_ < 0 || tcgetattr(programSide_, &settingsBefore_) != 0) {
    ADD_FAILURE() << "cannot open " << terminal << ": " << std::strerror(errno);
    return;
  }
  winsize window{};
  window.ws_col = setup.columns;
  window.ws_row = setup.rows;
  if (ioctl(programSide_, TIOCSWINSZ, &window) != 0) {
    ADD_FAILURE() << "cannot size " << terminal << ": " << std::strerror(errno);
    return;
  }
  int out[2] = {-1, -1};
  if (setup.onlyErrors && pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    return;
  }
  // Built before the fork: in a process with threads, a child that allocates memory could wait
  // forever on a lock another thread held.
  std::vector<std::string> words = ProgramCommand(program);
  words.insert(words.end(), setup.arguments.begin(), setup.arguments.end());
  std::vector<std::string> environment = ChildEnvironment({{"HOME", setup.home}, {"XDG_STATE_HOME", setup.stateHome}});
  const std::vector<char*> argv = PointersTo(words);
  const std::vector<char*> envp = PointersTo(environment);

  // Taken before the fork, so the timeout and the time reported by RunToEnd include earlier
  // ReadUntil calls.
  started_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    if (setup.onlyErrors) {
      const int tty = open(terminal.c_str(), O_RDWR | O_NOCTTY);
      const int nothing = open("/dev/null", O_RDONLY);
      if (tty < 0 || nothing < 0 || dup2(nothing, 0) < 0 || dup2(out[1], 1) < 0 || dup2(tty, 2) < 0) _exit(125);
      if (setup.inputClosed) close(0);
    } else {
      // The session's leader, whose controlling terminal this becomes.
      setsid();
      // Without O_NOCTTY: on Linux a session leader with no controlling terminal gets the one it
      // opens, so setsid has to come first.
      const int tty = open(terminal.c_str(), O_RDWR);
      if (tty < 0 || dup2(tty, 0) < 0 || dup2(tty, 1) < 0 || dup2(tty, 2) < 0) _exit(125);
      if (!setup.errorsPath.empty()) {
        const int errors = open(setup.errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors < 0 || dup2(errors, 2) < 0) _exit(125);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held this end, the pipe would never report its end and RunToEnd would not
  // finish.
  if (out[1] >= 0) close(out[1]);
  output_ = out[0];
}

TerminalProgram::~TerminalProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseTerminal();
  for (const int fd : {programSide_, output_}) {
    if (fd >= 0) close(fd);
  }
}

// Searches all of seen_, so a marker split between two reads is found, and one already shown
// returns true without reading.
bool TerminalProgram::ReadUntil(const std::string& marker) {
  char buffer[4096];
  while (seen_.find(marker) == std::string::npos) {
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

bool TerminalProgram::Answer(const std::string& prompt, const std::string& keys) {
  return ReadUntil(prompt) && write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// With master_ at -1 a second call does nothing, and poll in RunToEnd skips the descriptor.
void TerminalProgram::CloseTerminal() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void TerminalProgram::Signal(int number) { kill(pid_, number); }

int TerminalProgram::Wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

TerminalRun TerminalProgram::RunToEnd(const std::function<bool(pid_t, const std::string&)>& between,
                                      std::chrono::seconds timeout) {
  TerminalRun run;
  const auto deadline = started_ + timeout;
  int status = 0;
  bool ended = false;
  bool outputOpen = output_ >= 0;
  while (true) {
    const bool busy = !ended && between && between(pid_, seen_);
    std::array<pollfd, 2> fds = {{{master_, POLLIN, 0}, {outputOpen ? output_ : -1, POLLIN, 0}}};
    // Milliseconds: 0 once the program has ended, just to drain what is left, 2 while |between| is
    // busy, otherwise 50.
    if (poll(fds.data(), fds.size(), ended ? 0 : busy ? 2 : 50) > 0) {
      char buffer[4096];
      bool read = false;
      if ((fds[0].revents & POLLIN) != 0) {
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count > 0) seen_.append(buffer, static_cast<std::size_t>(count));
        read = count > 0;
      }
      // Not just POLLIN: an empty pipe whose writers are gone reports POLLHUP, and the read of 0
      // bytes then clears outputOpen.
      if (fds[1].revents != 0) {
        const ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count > 0) run.output.append(buffer, static_cast<std::size_t>(count));
        outputOpen = count > 0;
        read = read || count > 0;
      }
      // Only a round that read nothing gets to the checks below, so the loop cannot break with
      // bytes still waiting.
      if (read) continue;
    }
    if (ended && !outputOpen) break;  // the last bytes of both are read
    if (!ended && waitpid(pid_, &status, WNOHANG) == pid_) {
      ended = true;
      run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    }
    // After a timeout |took| stays 0, and the loop goes on to drain what was written before the
    // kill.
    if (!ended && std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      ended = true;
    }
  }
  pid_ = -1;
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  termios after{};
  run.settingsKept = tcgetattr(programSide_, &after) == 0 && SameSettings(settingsBefore_, after);
  run.terminal = seen_;
  return run;
}

}  // namespace rollshear::testing
