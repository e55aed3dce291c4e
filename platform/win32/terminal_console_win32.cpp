// The console on Windows. Pipes and files get exactly the bytes a POSIX
// build writes and are read by the same byte rules. A console is driven
// through the console API: its text is UTF-8 in the program and UTF-16 on
// the console, and keys come as key events, so they are never echoed. At a
// key prompt keys without a character, the function and cursor keys, are
// dropped; a line is edited key by key with the editor of every host, the
// cursor and editing keys taken from their events. The program's sequences
// go to a console that processes them, and become cursor calls on any
// other; a console whose window changes its size is drawn again from the
// shadow.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/run_error.h"
#include "platform/signal_hold.h"
#include "platform/terminal_console.h"
#include "platform/win32/utf16.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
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

// The editing keys among the keys without a character, as the line editor
// knows them from a terminal's sequences.
struct EditingKey {
  WORD virtualKey;
  TerminalKey::Kind kind;
};
constexpr EditingKey kEditingKeys[] = {
    {VK_LEFT, TerminalKey::Kind::kLeft}, {VK_RIGHT, TerminalKey::Kind::kRight},
    {VK_HOME, TerminalKey::Kind::kHome}, {VK_END, TerminalKey::Kind::kEnd},
    {VK_DELETE, TerminalKey::Kind::kDelete},
};

// A key held down comes as one event with a count; a console that sends
// nonsense is not followed beyond a line's worth.
constexpr WORD kLargestRepeat = 256;

// Events (resizes) tell their window, and keys are taken as key events,
// not as the sequences of the virtual-terminal input a shell may have left
// on; Ctrl-C stays the system's, for the console's control handler.
DWORD KeyReadingMode(DWORD mode) { return (mode | ENABLE_WINDOW_INPUT) & ~DWORD{ENABLE_VIRTUAL_TERMINAL_INPUT}; }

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
  if (outputIsScreen_ && !virtualTerminal_) RestoreTerminal();
  if (outputIsScreen_) shadow_.emplace();
  if (inputIsConsole_ && GetConsoleMode(inputHandle_, &mode) && SetConsoleMode(inputHandle_, KeyReadingMode(mode))) {
    savedInputMode_ = mode;
    inputModeChanged_ = true;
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
  const bool drawnAnew = outputIsScreen_ && DrawAnewIfResized();
  if (output_.empty() && !drawnAnew) return;
  std::string pending;
  pending.swap(output_);
  if (outputIsScreen_ && !virtualTerminal_) {
    DrawShadow();
  } else if (outputIsScreen_) {
    WriteConsoleText(pending);
  } else if (!WriteAllBytes(outputHandle_, pending)) {
    throw RunError(ErrorCode::kConsoleWriteFailed, "screen write failed");
  }
}

// The shadow holds all that is buffered: drawn whole, it stands for it. A
// console that processes the sequences gets them; any other is blanked and
// drawn cell by cell.
bool TerminalConsole::DrawAnewIfResized() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!VisibleWindow(outputHandle_, info)) return false;
  const ScreenSize size{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
  const bool resized = std::exchange(bufferResized_, false) || (drawnSize_ && *drawnSize_ != size);
  drawnSize_ = size;
  if (!resized) return false;
  if (virtualTerminal_) {
    output_ = shadow_->Repaint(size);
  } else {
    shadow_->MarkLost();
  }
  return true;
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
  // A request to end caught ends every read, as the end of input does.
  if (TerminationRequested()) return false;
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

// A console with the program's screen on it has its line edited by the
// program; without the screen the line is the console's own, as typed.
std::optional<std::string> TerminalConsole::ReadLine() {
  if (!inputIsConsole_ || !outputIsScreen_) return ReadLineOfBytes();
  return EditTerminalLine();
}

std::optional<char> TerminalConsole::ReadKey() {
  Flush();
  if (!inputIsConsole_) {
    std::optional<std::uint8_t> byte = NextByte();
    if (!byte) return std::nullopt;
    return static_cast<char>(*byte);
  }
  return ReadTerminalKey();
}

std::optional<TerminalKey> TerminalConsole::NextTerminalKey() {
  while (pendingKeys_.empty()) {
    if (!TakeConsoleEvent()) return std::nullopt;
  }
  const TerminalKey key = pendingKeys_.front();
  pendingKeys_.pop_front();
  return key;
}

bool TerminalConsole::TakeConsoleEvent() {
  INPUT_RECORD record{};
  DWORD count = 0;
  // The handler of a request to end wakes the read with an event of its own.
  if (TerminationRequested() || !ReadConsoleInputW(inputHandle_, &record, 1, &count) || count == 0 ||
      TerminationRequested()) {
    return false;
  }
  if (record.EventType == KEY_EVENT) QueueKey(record.Event.KeyEvent);
  if (record.EventType == WINDOW_BUFFER_SIZE_EVENT && outputIsScreen_) {
    bufferResized_ = true;
    Flush();
  }
  return true;
}

void TerminalConsole::QueueKey(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown || IsAltChord(key.dwControlKeyState)) return;
  const WORD repeat = std::clamp<WORD>(key.wRepeatCount, 1, kLargestRepeat);
  for (WORD time = 0; time < repeat; ++time) {
    if (key.uChar.UnicodeChar != 0) {
      QueueCharacter(key.uChar.UnicodeChar);
      continue;
    }
    // No character: an editing key, or a function or shift key, dropped.
    for (const EditingKey& editing : kEditingKeys) {
      if (editing.virtualKey == key.wVirtualKeyCode) pendingKeys_.push_back(TerminalKey{editing.kind, 0});
    }
  }
}

// A character as its UTF-8 bytes, one key each, as a terminal sends them.
// Half a surrogate pair without its other half leads to no character.
void TerminalConsole::QueueCharacter(wchar_t character) {
  std::wstring text;
  if (IS_HIGH_SURROGATE(character)) {
    highSurrogate_ = character;
    return;
  }
  if (IS_LOW_SURROGATE(character)) {
    if (highSurrogate_ != 0) text = {highSurrogate_, character};
  } else {
    text = {character};
  }
  highSurrogate_ = 0;
  for (char byte : Utf8Of(text)) pendingKeys_.push_back(TerminalKey{TerminalKey::Kind::kByte, static_cast<std::uint8_t>(byte)});
}

// Only where the program reads its keys on the console its screen is on:
// elsewhere nothing is left to tell there.
void TerminalConsole::CatchRequestsToEnd() {
  if (inputIsConsole_ && outputIsScreen_) CatchTerminationRequests();
}

void TerminalConsole::RestoreTerminal() noexcept {
  if (inputModeChanged_) SetConsoleMode(inputHandle_, savedInputMode_);
  inputModeChanged_ = false;
  if (!outputModeChanged_) return;
  SetConsoleMode(outputHandle_, savedOutputMode_);
  outputModeChanged_ = false;
  virtualTerminal_ = false;
}

}  // namespace rollshear
