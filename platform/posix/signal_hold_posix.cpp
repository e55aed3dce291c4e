/*
 * Lets a request to end wait until the program can act on it. The handler only notes the first
 * signal and wakes the console; EndIfTerminationRequested later ends the process by that same
 * signal. TerminationSignalHold instead blocks the signals for a scope, so that they stay pending
 * until its destructor puts the old mask back.
 */
#include "platform/signal_hold.h"

#include <array>
#include <csignal>
#include <cstdio>

#include "platform/posix/terminal_signals.h"

namespace rollshear {
namespace {

constexpr std::array kTerminationSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first request to end caught; 0 while there is none.
volatile std::sig_atomic_t gRequested = 0;
// The signals whose handler is NoteRequest.
sigset_t gCaught;
bool gCatching = false;

void NoteRequest(int signalNumber) {
  if (gRequested == 0) gRequested = signalNumber;
  WakeTheConsole();
}

}  // namespace

void CatchTerminationRequests() {
  struct sigaction noting {};
  noting.sa_handler = NoteRequest;
  sigemptyset(&noting.sa_mask);
  // The console's wait for a key is woken by its pipe; every other call
  // goes on.
  noting.sa_flags = SA_RESTART;
  sigemptyset(&gCaught);
  for (int signal : kTerminationSignals) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    // A signal ignored from the start, as nohup does with SIGHUP, stays ignored and out of
    // gCaught.
    if (current.sa_handler == SIG_DFL && sigaction(signal, &noting, nullptr) == 0) sigaddset(&gCaught, signal);
  }
  gCatching = true;
}

bool CaughtAsRequestToEnd(int signalNumber) noexcept {
  return gCatching && sigismember(&gCaught, signalNumber) == 1;
}

bool TerminationRequested() { return gRequested != 0; }

void EndIfTerminationRequested() {
  const int signal = gRequested;
  if (signal == 0) return;
  // Death by a signal skips the flushing that exit does.
  std::fflush(nullptr);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  // The default action must be back before the raise, or NoteRequest would catch the signal again;
  // unblocking it lets it act even inside a hold.
  sigaction(signal, &defaultAction, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

TerminationSignalHold::TerminationSignalHold() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kTerminationSignals) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &previousMask_);
}

// Only blocked signals stay pending, so a request NoteRequest has already taken is not reported
// here.
bool TerminationSignalHold::EndAsked() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  for (int signal : kTerminationSignals) {
    if (sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

TerminationSignalHold::~TerminationSignalHold() {
  if (!untilExit_) sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace rollshear
