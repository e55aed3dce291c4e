#include "platform/signal_hold.h"

#include <array>

namespace rollshear {
namespace {

constexpr std::array kTerminationSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

TerminationSignalHold::TerminationSignalHold() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kTerminationSignals) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &previousMask_);
}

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
