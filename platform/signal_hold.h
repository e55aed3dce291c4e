// Holds back the signals that ask the program to end, so that a stretch of
// work that must not be cut in half runs to its end first: the walk rewrites
// the record files in place while the new name file grows, and a Ctrl-C in
// the middle of it, or of the exchange of the name files, would leave
// records pointing into both name files. A signal that arrives meanwhile
// stays pending and takes effect the moment the hold ends.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace rollshear {

class TerminationSignalHold {
 public:
  // Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT. On Windows: holds Ctrl-C,
  // Ctrl-Break and the closing of the console window.
  TerminationSignalHold();
  // Puts back the signal mask as it was, so that holds nest.
  ~TerminationSignalHold();

  TerminationSignalHold(const TerminationSignalHold&) = delete;
  TerminationSignalHold& operator=(const TerminationSignalHold&) = delete;

  // The program is on its way out with a report to give, which a held
  // signal taking effect at the end of the hold would cut off: the signals
  // stay held until the process ends, and one that came meanwhile is
  // dropped.
  void HoldUntilExit() { untilExit_ = true; }

  // Whether a signal to end came while it was held, and waits for a hold
  // to end: work that has not begun yet can then be left undone.
  static bool EndAsked();

 private:
  bool untilExit_ = false;
#ifndef _WIN32
  sigset_t previousMask_;
#endif
};

}  // namespace rollshear
