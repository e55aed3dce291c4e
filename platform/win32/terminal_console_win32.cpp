// The console on Windows. Pipes and files get exactly the bytes a POSIX
// build writes and are read by the same byte rules. A console is driven
// through the console API: its text is UTF-8 in the program and UTF-16 on
// the console, keys come as key events (so they are never echoed, and keys
// without a character, the function and cursor keys, are dropped), and
// lines are read with the console's own editing and echo.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/run_error.h"
#include "platform/terminal_console.h"
#include "platform/win32/utf16.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace rollshear {
namespace {

constexpr DWORD kLineReadChunk = 4096;
constexpr char kEscape = '\x1b';

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

bool WriteAllBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Alt with a key is dropped as a terminal's ESC-prefixed sequence is; AltGr
// (reported as Ctrl and Alt together) still gives its character.
bool IsAltChord(DWORD controlKeys) {
  const bool alt = (controlKeys & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (controlKeys & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  return alt && !ctrl;
}

// The screen's visible rectangle: the ANSI positions count from its top left.
bool VisibleWindow(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO& info) {
  return GetConsoleScreenBufferInfo(console, &info) != 0;
}

}  // namespace

TerminalConsole::TerminalConsole(int inputFd, int outputFd)
    : outputIsScreen_(IsConsole(HandleOf(outputFd))),
      inputHandle_(HandleOf(inputFd)),
      outputHandle_(HandleOf(outputFd)),
      inputIsConsole_(IsConsole(inputHandle_)) {
  // A line break is "\n" in every byte the program hands over, the run-time
  // error report on stderr included, as on POSIX.
  _setmode(inputFd, _O_BINARY);
  _setmode(outputFd, _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  DWORD mode = 0;
  if (outputIsScreen_ && GetConsoleMode(outputHandle_, &mode)) {
    savedOutputMode_ = mode;
    if (SetConsoleMode(outputHandle_, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      virtualTerminal_ = true;
      outputModeChanged_ = true;
    }
  }
}

void TerminalConsole::Flush() {
  lastFlush_ = std::chrono::steady_clock::now();
  if (output_.empty()) return;
  std::string pending;
  pending.swap(output_);
  if (outputIsScreen_) {
    WriteToConsole(pending);
  } else if (!WriteAllBytes(outputHandle_, pending)) {
    throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
  }
}

void TerminalConsole::WriteToConsole(std::string_view bytes) {
  if (virtualTerminal_) {
    WriteConsoleText(bytes);
  } else {
    WriteWithCursorCalls(bytes);
  }
}

void TerminalConsole::WriteConsoleText(std::string_view text) {
  const std::wstring wide = Utf16Of(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    if (!WriteConsoleW(outputHandle_, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written,
                       nullptr) ||
        written == 0) {
      throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
    }
    done += written;
  }
}

// A console without virtual-terminal processing: the program's own
// sequences, ESC[2J (clear), ESC[H (home) and ESC[row;colH (move), become
// the console's cursor calls; all else is text.
void TerminalConsole::WriteWithCursorCalls(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t escape = bytes.find(kEscape);
    WriteConsoleText(bytes.substr(0, escape));
    if (escape == std::string_view::npos) return;
    bytes.remove_prefix(escape);
    std::size_t end = 2;
    while (end < bytes.size() && (bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9'))) ++end;
    if (bytes.size() < 2 || bytes[1] != '[' || end >= bytes.size()) {
      WriteConsoleText(bytes.substr(0, 1));
      bytes.remove_prefix(1);
      continue;
    }
    const std::string parameters(bytes.substr(2, end - 2));
    const char final = bytes[end];
    bytes.remove_prefix(end + 1);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!VisibleWindow(outputHandle_, info)) throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
    const SMALL_RECT& window = info.srWindow;
    if (final == 'J' && parameters == "2") {
      const auto width = static_cast<DWORD>(window.Right - window.Left + 1);
      for (SHORT row = window.Top; row <= window.Bottom; ++row) {
        DWORD filled = 0;
        const COORD start{window.Left, row};
        FillConsoleOutputCharacterW(outputHandle_, L' ', width, start, &filled);
        FillConsoleOutputAttribute(outputHandle_, info.wAttributes, width, start, &filled);
      }
    } else if (final == 'H') {
      int row = 1;
      int column = 1;
      if (!parameters.empty()) std::sscanf(parameters.c_str(), "%d;%d", &row, &column);
      const COORD position{static_cast<SHORT>(window.Left + column - 1), static_cast<SHORT>(window.Top + row - 1)};
      SetConsoleCursorPosition(outputHandle_, position);
    }
  }
}

bool TerminalConsole::FillConsoleLine() {
  wchar_t chunk[kLineReadChunk];
  DWORD count = 0;
  if (!ReadConsoleW(inputHandle_, chunk, kLineReadChunk, &count, nullptr) || count == 0) return false;
  input_.erase(0, inputPosition_);
  inputPosition_ = 0;
  input_ += Utf8Of(std::wstring_view(chunk, count));
  return true;
}

bool TerminalConsole::FillInput() {
  if (inputIsConsole_) return FillConsoleLine();
  char chunk[kLineReadChunk];
  DWORD count = 0;
  // A read error (a closed pipe among them) ends the input like end of
  // file: the guarded reads turn both into the same run-time error.
  if (!ReadFile(inputHandle_, chunk, sizeof chunk, &count, nullptr) || count == 0) return false;
  input_.erase(0, inputPosition_);
  inputPosition_ = 0;
  input_.append(chunk, count);
  return true;
}

std::optional<std::uint8_t> TerminalConsole::NextByte() {
  if (inputPosition_ == input_.size() && !FillInput()) return std::nullopt;
  return static_cast<std::uint8_t>(input_[inputPosition_++]);
}

std::optional<char> TerminalConsole::ReadKey() {
  Flush();
  // The further bytes of a key whose character takes several in UTF-8.
  if (!inputIsConsole_ || inputPosition_ < input_.size()) {
    std::optional<std::uint8_t> byte = NextByte();
    if (!byte) return std::nullopt;
    return static_cast<char>(*byte);
  }
  return ReadConsoleKey();
}

std::optional<char> TerminalConsole::ReadConsoleKey() {
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(inputHandle_, &record, 1, &count) || count == 0) return std::nullopt;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const wchar_t character = record.Event.KeyEvent.uChar.UnicodeChar;
    // No character: a function, cursor or shift key.
    if (character == 0 || IsAltChord(record.Event.KeyEvent.dwControlKeyState)) continue;
    if (character >= 0xD800 && character <= 0xDFFF) continue;
    input_ = Utf8Of(std::wstring_view(&character, 1));
    inputPosition_ = 1;
    return input_[0];
  }
}

void TerminalConsole::RestoreTerminal() noexcept {
  if (!outputModeChanged_) return;
  SetConsoleMode(outputHandle_, savedOutputMode_);
  outputModeChanged_ = false;
  virtualTerminal_ = false;
}

}  // namespace rollshear
