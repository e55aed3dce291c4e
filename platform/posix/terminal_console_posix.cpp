#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>

#include "platform/run_error.h"
#include "platform/signal_hold.h"
#include "platform/terminal_console.h"

namespace rollshear {
namespace {

using KeyKind = TerminalKey::Kind;

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::size_t kLineReadChunk = 4096;
// The bytes of a function or cursor key follow its ESC at once; a lone ESC
// is the Escape key. 40 ms is well above the gap inside one sequence, even
// over a remote login, and well below what a typist notices.
constexpr int kEscapeTimeoutMs = 40;
// A CSI sequence longer than this is garbage; stop dropping there.
constexpr std::size_t kMaxSequenceLength = 16;

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// Keys one at a time, without echo; Ctrl-C and Ctrl-Z still signal. IXON
// and IEXTEN are off so that Ctrl-P, Ctrl-Q, Ctrl-S and Ctrl-V arrive as
// keys.
termios KeyModeSettings(const termios& normal) {
  termios keyMode = normal;
  keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  keyMode.c_lflag |= ISIG;
  keyMode.c_iflag &= ~static_cast<tcflag_t>(IXON);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  return keyMode;
}

void SetTerminal(int fd, const termios& settings) {
  while (tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

bool IsCsiFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// The editing keys among the sequences: ESC [ letter as xterm sends the
// cursor keys (ESC O letter in the terminal's application mode, and for
// Home and End on some terminals), ESC [ number ~ as the VT220 sends its
// editing keys. Everything else, modified keys (ESC [ 1 ; 5 D) among them,
// edits nothing.
struct EditingSequence {
  std::string_view parameters;
  std::uint8_t final;
  KeyKind kind;
};
constexpr EditingSequence kEditingSequences[] = {
    {"", 'C', KeyKind::kRight}, {"", 'D', KeyKind::kLeft},  {"", 'H', KeyKind::kHome},
    {"", 'F', KeyKind::kEnd},   {"1", '~', KeyKind::kHome}, {"7", '~', KeyKind::kHome},
    {"4", '~', KeyKind::kEnd},  {"8", '~', KeyKind::kEnd},  {"3", '~', KeyKind::kDelete},
};

std::optional<TerminalKey> EditingKey(std::string_view parameters, std::uint8_t final) {
  for (const EditingSequence& sequence : kEditingSequences) {
    if (sequence.parameters == parameters && sequence.final == final) return TerminalKey{sequence.kind, 0};
  }
  return std::nullopt;
}

}  // namespace

class TerminalConsole::KeyModeScope {
 public:
  explicit KeyModeScope(TerminalConsole& console) : console_(console) { console_.EnterKeyMode(); }
  ~KeyModeScope() { console_.RestoreTerminal(); }
  KeyModeScope(const KeyModeScope&) = delete;
  KeyModeScope& operator=(const KeyModeScope&) = delete;

 private:
  TerminalConsole& console_;
};

TerminalConsole::TerminalConsole(int inputFd, int outputFd)
    : outputIsScreen_(isatty(outputFd) == 1),
      inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(isatty(inputFd) == 1) {
  IgnoreBrokenPipe();
  if (outputIsScreen_) shadow_.emplace();
  if (outputIsScreen_ || inputIsTerminal_) signals_.emplace();
}

void TerminalConsole::Flush() {
  // The shadow holds all that is buffered: drawn whole, it stands for it.
  if (ScreenWasDisturbed()) output_ = shadow_->Repaint(Size().value_or(kProgramScreen));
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

bool TerminalConsole::ScreenWasDisturbed() {
  if (!signals_) return false;
  const bool continued = signals_->TakeContinued();
  // Whoever had the terminal while the program was stopped set it as they
  // liked it.
  if (continued && terminalChanged_) ApplyKeyMode();
  const bool resized = signals_->TakeResized();
  return shadow_ && (continued || resized);
}

// Output that is no terminal has no size: the ioctl fails there.
std::optional<ScreenSize> TerminalConsole::Size() const {
  winsize size{};
  if (!inputIsTerminal_ || ioctl(outputFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return ScreenSize{size.ws_col, size.ws_row};
}

bool TerminalConsole::FillInput(int timeoutMs) {
  // A request to end caught ends every read, as the end of input does.
  if (TerminationRequested()) return false;
  if (inputIsTerminal_ && !WaitForTerminalInput(timeoutMs)) return false;
  // A key on a terminal takes one byte at a time, so that keys typed ahead
  // stay with the terminal, for a later read in the terminal's own mode.
  // Elsewhere the input is read in chunks and kept for the next reads.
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

bool TerminalConsole::WaitForTerminalInput(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int waitMs = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      waitMs = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd requests[2] = {{inputFd_, POLLIN, 0}, {signals_->wakeFd(), POLLIN, 0}};
    const int ready = poll(requests, 2, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    if (ready > 0 && requests[1].revents != 0) {
      signals_->DrainWake();
      AnswerSignals();
      if (TerminationRequested()) return false;
      continue;
    }
    // Input, a hang-up or a failed poll: the read tells which.
    return true;
  }
}

void TerminalConsole::AnswerSignals() {
  if (signals_->TakeStopRequest()) {
    // The shell takes the terminal over in its own settings.
    SetTerminal(inputFd_, savedSettings_);
    signals_->StopProcess();
  }
  // Continued or resized: the screen is drawn anew.
  Flush();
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
  if (!inputIsTerminal_) {
    Flush();
    std::optional<std::uint8_t> byte = NextByte();
    if (!byte) return std::nullopt;
    return static_cast<char>(*byte);
  }
  // In key mode before the screen shows the question, so that no key
  // typed after it is echoed.
  KeyModeScope keyMode(*this);
  Flush();
  return ReadTerminalKey();
}

std::optional<std::string> TerminalConsole::ReadLine() {
  // The console echoes the line it edits on its own screen; without one,
  // the line is the terminal's own or a pipe's.
  if (!inputIsTerminal_ || !outputIsScreen_) return ReadLineOfBytes();
  KeyModeScope keyMode(*this);
  return EditTerminalLine();
}

std::optional<TerminalKey> TerminalConsole::NextTerminalKey() {
  for (;;) {
    std::optional<std::uint8_t> byte = NextByte();
    if (!byte) return std::nullopt;
    // A lone ESC is the Escape key.
    if (*byte != kEscape || !ByteArrivesSoon()) return TerminalKey{KeyKind::kByte, *byte};
    if (std::optional<TerminalKey> key = DecodeEscapeSequence()) return key;
  }
}

// Called with the ESC consumed and at least one byte after it waiting.
// Decodes ESC [ params final (cursor keys, Delete ESC [ 3 ~, PgDn ESC [ 6 ~,
// F5 and up), the Linux console's ESC [ [ x (F1 to F5), ESC O x (F1 to F4,
// the keypad) and ESC x (Alt with a key). nullopt: the sequence was a key
// that edits nothing, dropped whole.
std::optional<TerminalKey> TerminalConsole::DecodeEscapeSequence() {
  const std::uint8_t introducer = *NextByte();
  if (introducer == 'O') {
    std::optional<std::uint8_t> final = NextByteSoon();
    if (!final) return std::nullopt;
    return EditingKey("", *final);
  }
  if (introducer != '[') return std::nullopt;
  return DecodeControlSequence();
}

std::optional<TerminalKey> TerminalConsole::DecodeControlSequence() {
  std::string parameters;
  for (std::size_t length = 0; length < kMaxSequenceLength; ++length) {
    std::optional<std::uint8_t> byte = NextByteSoon();
    if (!byte) return std::nullopt;
    if (length == 0 && *byte == '[') {
      NextByteSoon();
      return std::nullopt;
    }
    if (IsCsiFinalByte(*byte)) return EditingKey(parameters, *byte);
    parameters.push_back(static_cast<char>(*byte));
  }
  return std::nullopt;
}

// Only where the program reads its keys on the terminal its screen is on:
// elsewhere nothing is left to tell there.
void TerminalConsole::CatchRequestsToEnd() {
  if (inputIsTerminal_ && outputIsScreen_) CatchTerminationRequests();
}

void TerminalConsole::EnterKeyMode() {
  if (terminalChanged_ || tcgetattr(inputFd_, &savedSettings_) != 0) return;
  signals_->ArmKeyMode(inputFd_, savedSettings_);
  terminalChanged_ = true;
  ApplyKeyMode();
}

void TerminalConsole::ApplyKeyMode() { SetTerminal(inputFd_, KeyModeSettings(savedSettings_)); }

void TerminalConsole::RestoreTerminal() noexcept {
  if (!terminalChanged_) return;
  SetTerminal(inputFd_, savedSettings_);
  terminalChanged_ = false;
  signals_->DisarmKeyMode();
}

}  // namespace rollshear
