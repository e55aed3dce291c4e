// Arguments from the UTF-16 command line; console text through a pipe and
// a thread of its own to WriteConsoleW. The C runtime writes a stream as
// bytes, and a console takes bytes in its code page (437 or 850 for most
// users), where UTF-8 shows as "MÃ¼ller"; taken from a pipe, the bytes are
// turned into UTF-16 whole characters at a time.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/program_text.h"
#include "platform/utf8.h"
#include "platform/win32/utf16.h"

namespace rollshear {
namespace {

bool IsConsole(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

// Older consoles refuse a write of more than some 26,000 characters at
// once; a piece never ends between the two halves of a surrogate pair.
constexpr std::size_t kConsoleWritePiece = 8192;

bool WriteToConsole(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    std::size_t piece = std::min(text.size(), kConsoleWritePiece);
    if (piece < text.size() && IS_HIGH_SURROGATE(text[piece - 1])) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(piece), &written, nullptr) || written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// The streams of one console, carried to it from one pipe by one thread,
// so that what they get shows in the order it was written.
class ConsoleRelay {
 public:
  explicit ConsoleRelay(std::vector<std::FILE*> streams) : streams_(std::move(streams)) {}

  // False, changing nothing, when the pipe cannot be had: the streams then
  // go to the console as before.
  bool Start() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) return false;
    const int writeFd = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
    if (writeFd < 0) {
      CloseHandle(read);
      CloseHandle(write);
      return false;
    }
    for (std::FILE* stream : streams_) {
      const int fd = _fileno(stream);
      const int saved = _dup(fd);
      if (saved >= 0) savedFds_.emplace_back(fd, saved);
    }
    if (savedFds_.size() != streams_.size()) {
      for (const auto& saved : savedFds_) _close(saved.second);
      savedFds_.clear();
      _close(writeFd);
      CloseHandle(read);
      return false;
    }
    for (std::FILE* stream : streams_) {
      std::fflush(stream);
      _dup2(writeFd, _fileno(stream));
      // Each write goes into the pipe at once: nothing waits in a buffer
      // while the other stream's text overtakes it.
      std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    _close(writeFd);
    // The stream's own handle went with its descriptor: the copy kept of
    // the first is the console's.
    console_ = reinterpret_cast<HANDLE>(_get_osfhandle(savedFds_.front().second));
    read_ = read;
    thread_ = std::thread([this] { Carry(); });
    return true;
  }

  // The streams go to the console again; the pipe, closed, ends the thread
  // once it has carried the rest. The console's handle the thread writes to
  // is the first copy kept: it is closed only after the thread is done.
  void Finish() noexcept {
    for (std::FILE* stream : streams_) std::fflush(stream);
    for (const auto& [fd, saved] : savedFds_) _dup2(saved, fd);
    if (thread_.joinable()) thread_.join();
    for (const auto& [fd, saved] : savedFds_) _close(saved);
    savedFds_.clear();
    CloseHandle(read_);
  }

  bool Carries(std::FILE* stream) const {
    for (std::FILE* carried : streams_) {
      if (carried == stream) return true;
    }
    return false;
  }

 private:
  static constexpr DWORD kChunk = 64 * 1024;

  // The bytes of a character cut by the end of a read wait for the rest.
  // A console that can no longer be written loses the text, as it would
  // have without the pipe; the pipe is still read to its end, so that the
  // program never waits on it.
  void Carry() {
    std::string bytes;
    std::array<char, kChunk> chunk{};
    bool writable = true;
    DWORD count = 0;
    while (ReadFile(read_, chunk.data(), kChunk, &count, nullptr) && count > 0) {
      bytes.append(chunk.data(), count);
      const std::size_t whole = WholeCharactersLength(bytes);
      if (writable) writable = WriteToConsole(console_, Utf16Of(std::string_view(bytes).substr(0, whole)));
      bytes.erase(0, whole);
    }
    if (writable && !bytes.empty()) WriteToConsole(console_, Utf16Of(bytes));
  }

  std::vector<std::FILE*> streams_;
  HANDLE console_ = nullptr;
  std::vector<std::pair<int, int>> savedFds_;
  HANDLE read_ = nullptr;
  std::thread thread_;
};

std::mutex gRelayMutex;
std::unique_ptr<ConsoleRelay> gRelay;

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Without the wide command line, the bytes the C runtime made of it.
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8Of(wide[i]));
  LocalFree(wide);
  return arguments;
}

ConsoleText::ConsoleText(std::initializer_list<std::FILE*> streams) {
  std::vector<std::FILE*> consoleStreams;
  for (std::FILE* stream : streams) {
    if (IsConsole(_fileno(stream))) consoleStreams.push_back(stream);
  }
  if (consoleStreams.empty()) return;
  auto relay = std::make_unique<ConsoleRelay>(std::move(consoleStreams));
  if (!relay->Start()) return;
  const std::lock_guard<std::mutex> lock(gRelayMutex);
  gRelay = std::move(relay);
}

ConsoleText::~ConsoleText() { FinishConsoleText(); }

void FinishConsoleText() noexcept {
  const std::lock_guard<std::mutex> lock(gRelayMutex);
  if (!gRelay) return;
  gRelay->Finish();
  gRelay.reset();
}

bool ShowsOnTerminal(std::FILE* stream) {
  {
    const std::lock_guard<std::mutex> lock(gRelayMutex);
    if (gRelay && gRelay->Carries(stream)) return true;
  }
  return IsConsole(_fileno(stream));
}

}  // namespace rollshear
