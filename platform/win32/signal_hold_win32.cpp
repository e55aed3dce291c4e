// Windows has no signal mask: a console control handler takes Ctrl-C,
// Ctrl-Break and the closing of the console while a hold lasts, and the
// process ends as Ctrl-C would have ended it once the last hold is over.
#include <windows.h>

#include <atomic>

#include "platform/program_text.h"
#include "platform/signal_hold.h"

namespace rollshear {
namespace {

// A control handler runs on a thread of its own and cannot reach the hold
// objects, so the depth of the holds and the event held back live here.
std::atomic<int> gHoldDepth{0};
std::atomic<bool> gEventHeld{false};

constexpr DWORD kPollMs = 10;

BOOL WINAPI HoldControlEvent(DWORD event) {
  gEventHeld = true;
  // Returning from these lets Windows end the process at once, so the
  // handler waits for the hold to end, within the time Windows allows.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    while (gHoldDepth.load() > 0) Sleep(kPollMs);
  }
  return TRUE;
}

}  // namespace

TerminationSignalHold::TerminationSignalHold() {
  if (gHoldDepth.fetch_add(1) == 0) SetConsoleCtrlHandler(HoldControlEvent, TRUE);
}

bool TerminationSignalHold::EndAsked() { return gEventHeld.load(); }

TerminationSignalHold::~TerminationSignalHold() {
  if (gHoldDepth.fetch_sub(1) != 1) return;
  // Held until the process ends: the handler stays, and takes every event
  // that comes from now on without ending the program.
  if (untilExit_) return;
  SetConsoleCtrlHandler(HoldControlEvent, FALSE);
  // The status Windows gives a process that Ctrl-C ends.
  if (gEventHeld.exchange(false)) {
    // What the program wrote last, the outcome of its work, is still told.
    FinishConsoleText();
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}

}  // namespace rollshear
