// The signals a console on a terminal answers. A handler does no more than
// set a flag and wake the console's wait for input; the console's own code
// does the rest when it waits for a key or flushes: it draws its screen
// again after SIGWINCH and SIGCONT, and on Ctrl-Z (SIGTSTP) gives the
// terminal its own settings back and only then stops. The one handler that
// does more is that of a signal which ends the process while a key is
// awaited: nothing of the program runs after it, so it puts the
// terminal's settings back itself (tcsetattr is async-signal-safe).
//
// The handlers reach the flags through process-wide state: one console
// owns the terminal. Should there be more than one TerminalSignals at a
// time, the newest is the one woken, and each puts back what it found, as
// the handlers' actions are: they end in the reverse order of their start.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>

namespace rollshear {

class TerminalSignals {
 public:
  // Answers SIGWINCH and SIGCONT from now on.
  TerminalSignals();
  // Puts back the actions found and closes the wake pipe; key mode is
  // disarmed by then.
  ~TerminalSignals();

  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Readable once a signal came since the last DrainWake.
  int wakeFd() const { return wakeRead_; }
  void DrainWake() noexcept;

  // Each tells whether its signal came since it was last asked.
  bool TakeStopRequest() noexcept;
  bool TakeContinued() noexcept;
  bool TakeResized() noexcept;

  // While the terminal is in key mode: a signal that ends the process puts
  // |normal| back on |fd| first, and Ctrl-Z only asks for a stop. A signal
  // the process ignores stays ignored, and one caught as a request to end
  // keeps its handler, which ends nothing.
  void ArmKeyMode(int fd, const termios& normal) noexcept;
  // Puts the actions back as ArmKeyMode found them; called once after each
  // ArmKeyMode. A stop asked for meanwhile is made now, the terminal being
  // in its own settings again.
  void DisarmKeyMode() noexcept;

  // Stops the process as Ctrl-Z does by default; returns once it is
  // continued, or at once when it was continued since Ctrl-Z.
  void StopProcess() noexcept;

 private:
  // Signals whose default action ends the process while a key is awaited.
  // SIGBUS comes from a fault on a record file's mapping (the file cut short
  // by another program, a failing disk).
  static constexpr std::array kRestoringSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGBUS};
  // Signals answered for as long as the console lives.
  static constexpr std::array kScreenSignals = {SIGWINCH, SIGCONT};

  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  // The wake pipe of the TerminalSignals before this one, woken again after it.
  int previousWake_ = -1;
  std::array<struct sigaction, kScreenSignals.size()> savedScreenActions_{};
  std::array<struct sigaction, kRestoringSignals.size()> savedRestoringActions_{};
  struct sigaction savedStopAction_{};
};

// Wakes the wait for a key of the console that owns the terminal, for a
// signal handler of the program's own: async-signal-safe.
void WakeTheConsole() noexcept;

// Whether CatchTerminationRequests (platform/signal_hold.h) catches
// |signalNumber|.
bool CaughtAsRequestToEnd(int signalNumber) noexcept;

}  // namespace rollshear
