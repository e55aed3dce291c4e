// The console on Windows. Pipes and files get exactly the bytes a POSIX
// build writes and are read by the same byte rules. A console is driven
// through the console API: its text is UTF-8 in the program and UTF-16 on
// the console, keys come as key events (so they are never echoed, and keys
// without a character, the function and cursor keys, are dropped), and
// lines are read with the console's own editing and echo. The program's
// sequences go to a console that processes them, and become cursor calls
// on any other.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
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

// A console can take the virtual-terminal mode and still print the
// sequences as text. Wine's does (wine 8 in a Unix terminal): it keeps ESC
// and the rest in its screen buffer as characters and hands them on to the
// terminal, which moves its cursor, while its own cursor advances a column
// for each of them; once that count passes the row's end it breaks the row
// on the terminal, in the middle of the program's text. Saving and
// restoring the cursor (ESC 7, ESC 8) leaves it in place where the
// sequences are processed; where they are printed the cursor moves, and
// the printed cells are blanked again and the cursor put back.
bool ProcessesSequences(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  CONSOLE_SCREEN_BUFFER_INFO after{};
  static constexpr wchar_t kSaveAndRestore[] = L"\x1b" L"7" L"\x1b" L"8";
  constexpr DWORD kLength = 4;
  DWORD written = 0;
  if (!VisibleWindow(console, before) || !WriteConsoleW(console, kSaveAndRestore, kLength, &written, nullptr) ||
      !VisibleWindow(console, after)) {
    return false;
  }
  const COORD start = before.dwCursorPosition;
  if (after.dwCursorPosition.X == start.X && after.dwCursorPosition.Y == start.Y) return true;
  DWORD blanked = 0;
  FillConsoleOutputCharacterW(console, L' ', written, start, &blanked);
  SetConsoleCursorPosition(console, start);
  return false;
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
      outputModeChanged_ = true;
      virtualTerminal_ = ProcessesSequences(outputHandle_);
    }
  }
  if (outputIsScreen_ && !virtualTerminal_) {
    RestoreTerminal();
    shadow_.emplace();
  }
}

// Output that is no console has no size: the call fails there.
std::optional<ScreenSize> TerminalConsole::Size() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!inputIsConsole_ || !VisibleWindow(outputHandle_, info)) return std::nullopt;
  const SMALL_RECT& window = info.srWindow;
  return ScreenSize{window.Right - window.Left + 1, window.Bottom - window.Top + 1};
}

void TerminalConsole::Flush() {
  lastFlush_ = std::chrono::steady_clock::now();
  if (output_.empty()) return;
  std::string pending;
  pending.swap(output_);
  if (shadow_) {
    DrawShadow();
  } else if (outputIsScreen_) {
    WriteConsoleText(pending);
  } else if (!WriteAllBytes(outputHandle_, pending)) {
    throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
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

// A console that does not process the sequences is drawn from the shadow
// with the console's cell calls: the rows that changed since the last
// flush, then the cursor. However much a flush holds (the walk's progress
// moves the cursor for every record), it costs a few calls.
void TerminalConsole::DrawShadow() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!VisibleWindow(outputHandle_, info)) throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
  const SMALL_RECT& window = info.srWindow;
  const int width = window.Right - window.Left + 1;
  const int height = window.Bottom - window.Top + 1;
  const ScreenShadow::Changes changes = shadow_->TakeChanges();
  // The window's rows below and columns beside the program's screen too.
  if (changes.cleared) BlankWindow(info);
  for (int row = 1; row <= std::min(height, ScreenShadow::kRows); ++row) {
    if (!changes.rows[static_cast<std::size_t>(row - 1)]) continue;
    std::wstring text = Utf16Of(shadow_->RowText(row));
    if (changes.cleared && text.empty()) continue;
    text.resize(static_cast<std::size_t>(width), L' ');
    const COORD start{window.Left, static_cast<SHORT>(window.Top + row - 1)};
    DWORD written = 0;
    if (!WriteConsoleOutputCharacterW(outputHandle_, text.data(), static_cast<DWORD>(text.size()), start, &written)) {
      throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
    }
  }
  const COORD cursor{static_cast<SHORT>(window.Left + std::min(shadow_->cursorColumn(), width) - 1),
                     static_cast<SHORT>(window.Top + std::min(shadow_->cursorRow(), height) - 1)};
  SetConsoleCursorPosition(outputHandle_, cursor);
}

void TerminalConsole::BlankWindow(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const SMALL_RECT& window = info.srWindow;
  const auto width = static_cast<DWORD>(window.Right - window.Left + 1);
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    DWORD filled = 0;
    const COORD start{window.Left, row};
    FillConsoleOutputCharacterW(outputHandle_, L' ', width, start, &filled);
    FillConsoleOutputAttribute(outputHandle_, info.wAttributes, width, start, &filled);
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

// Lines on a console are edited and echoed by the console itself, from
// where the shadow's cursor stands: the shadow takes the echo of the line
// and of Enter.
std::optional<std::string> TerminalConsole::ReadLine() {
  std::optional<std::string> line = ReadLineOfBytes();
  if (line && shadow_ && inputIsConsole_) {
    shadow_->Write(*line);
    shadow_->LineBreak();
  }
  return line;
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
