#include "platform/terminal_console.h"

#include <chrono>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/run_error.h"

namespace rollshear {
namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::size_t kLineReadChunk = 4096;
// The bytes of a function or cursor key follow its ESC at once; a lone ESC
// is the Escape key. 40 ms is well above the gap inside one sequence, even
// over a remote login, and well below what a typist notices.
constexpr int kEscapeTimeoutMs = 40;
// A CSI sequence longer than this is garbage; stop dropping there.
constexpr std::size_t kMaxSequenceLength = 16;

// A signal handler cannot reach the console object, so the one terminal
// whose settings a handler puts back lives here. It is written only while
// no restoring handler is armed, and read only by the handler.
struct SignalRestore {
  int fd = -1;
  termios settings{};
};
SignalRestore gSignalRestore;
volatile std::sig_atomic_t gSignalRestoreArmed = 0;

void RestoreTerminalAndReraise(int signalNumber) {
  // tcsetattr, sigaction and raise are async-signal-safe.
  if (gSignalRestoreArmed) tcsetattr(gSignalRestore.fd, TCSANOW, &gSignalRestore.settings);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  // Still blocked inside the handler: delivered, with the default action,
  // as soon as the handler returns.
  raise(signalNumber);
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// Keys one at a time, without echo; Ctrl-C still signals. IXON and IEXTEN
// are off so that Ctrl-P, Ctrl-Q, Ctrl-S and Ctrl-V arrive as keys.
termios KeyModeSettings(const termios& normal) {
  termios keyMode = normal;
  keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  keyMode.c_lflag |= ISIG;
  keyMode.c_iflag &= ~static_cast<tcflag_t>(IXON);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  return keyMode;
}

bool IsCsiFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

TerminalConsole::TerminalConsole(int inputFd, int outputFd)
    : outputIsScreen_(isatty(outputFd) == 1),
      inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(isatty(inputFd) == 1) {
  IgnoreBrokenPipe();
}

void TerminalConsole::Flush() {
  lastFlush_ = std::chrono::steady_clock::now();
  std::size_t written = 0;
  while (written < output_.size()) {
    ssize_t count = write(outputFd_, output_.data() + written, output_.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      output_.clear();
      throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
    }
    written += static_cast<std::size_t>(count);
  }
  output_.clear();
}

bool TerminalConsole::FillInput(int timeoutMs) {
  if (timeoutMs >= 0) {
    pollfd request{inputFd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&request, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
  }
  // A key on a terminal takes one byte at a time, so that keys typed ahead
  // stay with the terminal and a later line read still edits and echoes
  // them. Elsewhere the input is read in chunks and kept for the next reads.
  const bool oneByte = inputIsTerminal_ && terminalChanged_;
  char chunk[kLineReadChunk];
  ssize_t count;
  do {
    count = read(inputFd_, chunk, oneByte ? 1 : sizeof chunk);
  } while (count < 0 && errno == EINTR);
  // A read error ends the input like end of file: the guarded reads turn
  // both into the same run-time error.
  if (count <= 0) return false;
  input_.erase(0, inputPosition_);
  inputPosition_ = 0;
  input_.append(chunk, static_cast<std::size_t>(count));
  return true;
}

std::optional<std::uint8_t> TerminalConsole::NextByte() {
  if (inputPosition_ == input_.size() && !FillInput(-1)) return std::nullopt;
  return static_cast<std::uint8_t>(input_[inputPosition_++]);
}

bool TerminalConsole::ByteArrivesSoon() {
  return inputPosition_ < input_.size() || FillInput(kEscapeTimeoutMs);
}

std::optional<std::uint8_t> TerminalConsole::NextByteSoon() {
  if (!ByteArrivesSoon()) return std::nullopt;
  return static_cast<std::uint8_t>(input_[inputPosition_++]);
}

std::optional<char> TerminalConsole::ReadKey() {
  Flush();
  if (!inputIsTerminal_) {
    std::optional<std::uint8_t> byte = NextByte();
    if (!byte) return std::nullopt;
    return static_cast<char>(*byte);
  }
  EnterKeyMode();
  std::optional<char> key = ReadTerminalKey();
  RestoreTerminal();
  return key;
}

std::optional<char> TerminalConsole::ReadTerminalKey() {
  for (;;) {
    std::optional<std::uint8_t> byte = NextByte();
    if (!byte) return std::nullopt;
    if (*byte != kEscape) return static_cast<char>(*byte);
    if (!ByteArrivesSoon()) return static_cast<char>(kEscape);
    DropEscapeSequence();
  }
}

// Called with the ESC consumed and at least one byte after it waiting.
// Drops ESC [ params final (cursor keys, PgDn ESC [ 6 ~, F5 and up), the
// Linux console's ESC [ [ x (F1 to F5), ESC O x (F1 to F4, keypad), and
// ESC x (Alt with a key).
void TerminalConsole::DropEscapeSequence() {
  std::uint8_t introducer = *NextByte();
  if (introducer == 'O') {
    NextByteSoon();
    return;
  }
  if (introducer != '[') return;
  for (std::size_t length = 0; length < kMaxSequenceLength; ++length) {
    std::optional<std::uint8_t> byte = NextByteSoon();
    if (!byte) return;
    if (length == 0 && *byte == '[') {
      NextByteSoon();
      return;
    }
    if (IsCsiFinalByte(*byte)) return;
  }
}

void TerminalConsole::EnterKeyMode() {
  if (terminalChanged_ || tcgetattr(inputFd_, &savedSettings_) != 0) return;
  gSignalRestore = SignalRestore{inputFd_, savedSettings_};
  gSignalRestoreArmed = 1;
  struct sigaction restoring {};
  restoring.sa_handler = RestoreTerminalAndReraise;
  sigemptyset(&restoring.sa_mask);
  for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
    sigaction(kRestoringSignals[i], nullptr, &savedActions_[i]);
    // A signal the process ignores stays ignored.
    if (savedActions_[i].sa_handler != SIG_IGN) sigaction(kRestoringSignals[i], &restoring, nullptr);
  }
  termios keyMode = KeyModeSettings(savedSettings_);
  tcsetattr(inputFd_, TCSANOW, &keyMode);
  terminalChanged_ = true;
}

void TerminalConsole::RestoreTerminal() noexcept {
  if (!terminalChanged_) return;
  tcsetattr(inputFd_, TCSANOW, &savedSettings_);
  terminalChanged_ = false;
  gSignalRestoreArmed = 0;
  for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
    sigaction(kRestoringSignals[i], &savedActions_[i], nullptr);
  }
}

}  // namespace rollshear
