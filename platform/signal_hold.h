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

// From this call on, a request to end the program (SIGINT, SIGTERM, SIGHUP
// or SIGQUIT; on Windows Ctrl-C, Ctrl-Break or the closing of the console)
// that no hold keeps back, or that one let go at its end, does not end it:
// it is caught, and a console's read of the keyboard ends at once, as at
// the end of the input, so that what the user must still be told is told.
// A signal the process ignores stays ignored, and one that a hold keeps
// until the exit is dropped, as ever. The program then ends with it at
// EndIfTerminationRequested. Made once, not while a key is read.
void CatchTerminationRequests();
// Whether a request to end was caught since.
bool TerminationRequested();
// Ends the program as the request caught would have ended it: by the
// signal's own action, on Windows with the status Ctrl-C gives; returns at
// once when none was caught.
void EndIfTerminationRequested();

}  // namespace rollshear
