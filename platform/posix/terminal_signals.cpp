#include "platform/posix/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace rollshear {
namespace {

// What the handlers reach. The terminal and settings a restoring handler
// puts back are written only while that handler is not armed.
struct SignalState {
  volatile std::sig_atomic_t stopRequested = 0;
  volatile std::sig_atomic_t continued = 0;
  // A SIGCONT came after the last SIGTSTP: a stop asked for then is over.
  volatile std::sig_atomic_t continuedSinceStopRequest = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t restoreArmed = 0;
  int restoreFd = -1;
  termios restoreSettings{};
  int wakeWrite = -1;
};
SignalState gSignals;

void Wake() {
  // Non-blocking: a full pipe already wakes the console.
  const int savedErrno = errno;
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(gSignals.wakeWrite, &byte, 1);
  errno = savedErrno;
}

void FlagAndWake(int signalNumber) {
  if (signalNumber == SIGTSTP) {
    gSignals.stopRequested = 1;
    gSignals.continuedSinceStopRequest = 0;
  }
  if (signalNumber == SIGCONT) {
    gSignals.continued = 1;
    gSignals.continuedSinceStopRequest = 1;
  }
  if (signalNumber == SIGWINCH) gSignals.resized = 1;
  Wake();
}

void RestoreTerminalAndReraise(int signalNumber) {
  // tcsetattr, sigaction and raise are async-signal-safe.
  if (gSignals.restoreArmed) tcsetattr(gSignals.restoreFd, TCSANOW, &gSignals.restoreSettings);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  // Still blocked inside the handler: delivered, with the default action,
  // as soon as the handler returns.
  raise(signalNumber);
}

struct sigaction ActionOf(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The rest of the program's system calls go on through these signals;
  // the console's own wait is woken by the pipe.
  action.sa_flags = SA_RESTART;
  return action;
}

bool Take(volatile std::sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

// Non-blocking, so that a handler never waits on a full pipe; no program
// started later gets it.
void MakeWakeEnd(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

void WakeTheConsole() noexcept { Wake(); }

TerminalSignals::TerminalSignals() {
  int fds[2];
  if (pipe(fds) == 0) {
    MakeWakeEnd(fds[0]);
    MakeWakeEnd(fds[1]);
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
  previousWake_ = std::exchange(gSignals.wakeWrite, wakeWrite_);
  gSignals.continued = 0;
  gSignals.resized = 0;
  const struct sigaction flagging = ActionOf(FlagAndWake);
  for (std::size_t i = 0; i < kScreenSignals.size(); ++i) {
    sigaction(kScreenSignals[i], &flagging, &savedScreenActions_[i]);
  }
}

TerminalSignals::~TerminalSignals() {
  for (std::size_t i = 0; i < kScreenSignals.size(); ++i) {
    sigaction(kScreenSignals[i], &savedScreenActions_[i], nullptr);
  }
  gSignals.wakeWrite = previousWake_;
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

void TerminalSignals::DrainWake() noexcept {
  char bytes[64];
  ssize_t count;
  do {
    count = read(wakeRead_, bytes, sizeof bytes);
  } while (count > 0 || (count < 0 && errno == EINTR));
}

bool TerminalSignals::TakeStopRequest() noexcept { return Take(gSignals.stopRequested); }
bool TerminalSignals::TakeContinued() noexcept { return Take(gSignals.continued); }
bool TerminalSignals::TakeResized() noexcept { return Take(gSignals.resized); }

void TerminalSignals::ArmKeyMode(int fd, const termios& normal) noexcept {
  gSignals.restoreFd = fd;
  gSignals.restoreSettings = normal;
  gSignals.restoreArmed = 1;
  gSignals.stopRequested = 0;
  struct sigaction restoring = ActionOf(RestoreTerminalAndReraise);
  restoring.sa_flags = 0;
  for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
    sigaction(kRestoringSignals[i], nullptr, &savedRestoringActions_[i]);
    if (savedRestoringActions_[i].sa_handler != SIG_IGN && !CaughtAsRequestToEnd(kRestoringSignals[i])) {
      sigaction(kRestoringSignals[i], &restoring, nullptr);
    }
  }
  sigaction(SIGTSTP, nullptr, &savedStopAction_);
  if (savedStopAction_.sa_handler != SIG_IGN) {
    const struct sigaction flagging = ActionOf(FlagAndWake);
    sigaction(SIGTSTP, &flagging, nullptr);
  }
}

void TerminalSignals::DisarmKeyMode() noexcept {
  gSignals.restoreArmed = 0;
  for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
    sigaction(kRestoringSignals[i], &savedRestoringActions_[i], nullptr);
  }
  sigaction(SIGTSTP, &savedStopAction_, nullptr);
  if (TakeStopRequest()) StopProcess();
}

// The shell may continue the job before this process stopped: when the
// job has another process (a script that started the program), the shell
// sees the job stop as soon as that one does. A SIGCONT since Ctrl-Z then
// means that the stop is over. The stop signal is raised while blocked, so
// that a SIGCONT from then on discards it, and the flag is looked at
// before it is let through: no SIGCONT can come in between unnoticed.
void TerminalSignals::StopProcess() noexcept {
  sigset_t stopOnly;
  sigset_t previousMask;
  sigemptyset(&stopOnly);
  sigaddset(&stopOnly, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stopOnly, &previousMask);
  struct sigaction current {};
  const struct sigaction defaultAction = ActionOf(SIG_DFL);
  sigaction(SIGTSTP, &defaultAction, &current);
  raise(SIGTSTP);
  if (Take(gSignals.continuedSinceStopRequest)) {
    // Ignoring a signal discards it where it is pending.
    const struct sigaction ignore = ActionOf(SIG_IGN);
    sigaction(SIGTSTP, &ignore, nullptr);
  }
  // The process stops here, unless continued already, and goes on from
  // here once continued.
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGTSTP, &current, nullptr);
}

}  // namespace rollshear
