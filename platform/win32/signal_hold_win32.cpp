// Windows has no signal mask: a console control handler takes Ctrl-C,
// Ctrl-Break and the closing of the console while a hold lasts, and the
// process ends as Ctrl-C would have ended it once the last hold is over.
// Once requests to end are caught, the same handler notes them instead and
// wakes the console's read, and the program ends itself.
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
// Requests to end are caught (CatchTerminationRequests), and one was.
std::atomic<bool> gCatching{false};
std::atomic<bool> gRequested{false};
// A hold kept until the exit drops what it held, and what comes after.
std::atomic<bool> gDropped{false};
std::atomic<bool> gHandlerSet{false};

constexpr DWORD kPollMs = 10;

// The console's read waits for an input event: one that means nothing to
// it, a focus event, wakes it to find the request.
void NoteRequest() {
  gRequested = true;
  INPUT_RECORD wake{};
  wake.EventType = FOCUS_EVENT;
  DWORD written = 0;
  WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &wake, 1, &written);
}

BOOL WINAPI HoldControlEvent(DWORD event) {
  if (gHoldDepth.load() > 0 || gDropped.load() || !gCatching.load()) {
    gEventHeld = true;
  } else {
    NoteRequest();
  }
  // Returning from these lets Windows end the process at once, so the
  // handler waits for the hold to end, and for a caught request until the
  // program ends itself, within the time Windows allows.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    while (gHoldDepth.load() > 0 || (gCatching.load() && !gDropped.load())) Sleep(kPollMs);
  }
  return TRUE;
}

void SetHandler() {
  if (!gHandlerSet.exchange(true)) SetConsoleCtrlHandler(HoldControlEvent, TRUE);
}

}  // namespace

TerminationSignalHold::TerminationSignalHold() {
  if (gHoldDepth.fetch_add(1) == 0) SetHandler();
}

bool TerminationSignalHold::EndAsked() { return gEventHeld.load(); }

TerminationSignalHold::~TerminationSignalHold() {
  if (gHoldDepth.fetch_sub(1) != 1) return;
  // Held until the process ends: the handler stays, and takes every event
  // that comes from now on without ending the program.
  if (untilExit_) {
    gDropped = true;
    return;
  }
  if (gCatching.load()) {
    // The program ends itself, once it has told what it must.
    if (gEventHeld.exchange(false)) NoteRequest();
    return;
  }
  SetConsoleCtrlHandler(HoldControlEvent, FALSE);
  gHandlerSet = false;
  // The status Windows gives a process that Ctrl-C ends.
  if (gEventHeld.exchange(false)) {
    // What the program wrote last, the outcome of its work, is still told.
    FinishConsoleText();
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}

void CatchTerminationRequests() {
  gCatching = true;
  SetHandler();
}

bool TerminationRequested() { return gRequested.load() && !gDropped.load(); }

void EndIfTerminationRequested() {
  if (!TerminationRequested()) return;
  FinishConsoleText();
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace rollshear
