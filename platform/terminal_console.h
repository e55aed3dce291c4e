// The console on a pair of file descriptors: a terminal, or pipes and files.
// Output is buffered and handed to the OS on Flush, before every read and
// when the buffer grows large. On a terminal a key is read without echo and
// without line buffering, and a line is edited by the console itself
// (platform/line_editor.h), the same on every host; the terminal's own
// settings are back in place whenever the program is not reading, ends,
// fails, is stopped or is killed by a signal. A terminal screen is kept in a
// shadow, drawn again when the window is resized and when the program is
// continued. The Windows build has its own members and implementation
// (platform/win32); there a console that does not process the sequences is
// drawn from the shadow.
#pragma once

#ifndef _WIN32
#include <termios.h>
#endif

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/line_editor.h"
#include "platform/screen_shadow.h"
#ifdef _WIN32
#include <deque>
#else
#include "platform/posix/terminal_signals.h"
#endif

namespace rollshear {

class TerminalConsole : public Console {
 public:
  // The descriptors stay owned by the caller. Ignores SIGPIPE for the whole
  // process, so that a closed output gives a failed write, not a kill.
  TerminalConsole(int inputFd, int outputFd);
  // Flushes (a failure is swallowed: the destructor may run while a run-time
  // error unwinds) and restores the terminal.
  ~TerminalConsole() override;

  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void ClearScreen() override;
  void MoveCursor(int column, int row) override;
  void Write(std::string_view text) override;
  void LineBreak() override;
  void WriteLineAt(int column, int row, std::string_view text) override;
  void WriteLinesAt(int column, int row, std::span<const std::string_view> texts) override;

  std::optional<std::string> ReadLine() override;
  std::optional<char> ReadKey() override;

  void Flush() override;

  std::optional<ScreenSize> Size() const override;

  void CatchRequestsToEnd() override;

  // Puts back the terminal settings found before a key read changed them;
  // does nothing when they are not changed.
  void RestoreTerminal() noexcept;

 private:
  // The screen's half and the line rules, the same on every host
  // (terminal_console_shared.cpp).
  static constexpr std::size_t kFlushThreshold = 64 * 1024;
  // On a screen the progress lines show as the walk goes, a few dozen times
  // a second; into a pipe or a file they go in large blocks.
  static constexpr long kScreenFlushIntervalMs = 30;

  void Append(std::string_view bytes);
  // The lines of WriteLinesAt into the output, in one piece made in place,
  // the cursor's sequence made: the walk's progress writes them by the
  // hundred thousand.
  void AppendLinesAt(std::string_view cursor, std::span<const std::string_view> texts);
  // On a screen, a flush once kScreenFlushIntervalMs have passed since the
  // last, so that the progress lines show as the walk goes.
  void FlushScreenWhenDue();

  // A line by the byte rules every pipe and file gets: it ends at "\n",
  // a "\r" before it is dropped, and it is cut to kMaxLineLength.
  std::optional<std::string> ReadLineOfBytes();

  // The one source of a terminal's keys, for keys and lines alike: decoded
  // from the terminal's escape sequences on POSIX, taken from the console's
  // key events on Windows (the host's own).
  std::optional<TerminalKey> NextTerminalKey();
  // A key that is a byte; the editing keys are dropped.
  std::optional<char> ReadTerminalKey();
  // The line edited key by key and echoed where the screen's cursor stands.
  std::optional<std::string> EditTerminalLine();
  void EchoLine(const LineEditor& editor, int column, int row, int& shownLength);

  bool outputIsScreen_;
  std::chrono::steady_clock::time_point lastFlush_{};
  std::string output_;
  std::string input_;
  std::size_t inputPosition_ = 0;
  // What the output has drawn, where the host draws it again.
  std::optional<ScreenShadow> shadow_;

#ifdef _WIN32
  bool FillInput();
  std::optional<std::uint8_t> NextByte();
  bool FillConsoleLine();
  // Waits for the console's next input event and answers it: a key is
  // queued as the keys it gives, a changed window is drawn anew. False at
  // the end of the input.
  bool TakeConsoleEvent();
  void QueueKey(const struct _KEY_EVENT_RECORD& key);
  void QueueCharacter(wchar_t character);
  // Whether the window changed its size since the screen was last drawn,
  // or the console said its buffer did: the flush then draws the whole
  // shadow again.
  bool DrawAnewIfResized();
  void WriteConsoleText(std::string_view text);
  void DrawShadow();
  // |info| is the console's, as DrawShadow found it.
  void BlankWindow(const struct _CONSOLE_SCREEN_BUFFER_INFO& info);

  void* inputHandle_;
  void* outputHandle_;
  bool inputIsConsole_;
  // The console takes the ANSI sequences itself; otherwise it is drawn from
  // the shadow.
  bool virtualTerminal_ = false;
  bool outputModeChanged_ = false;
  unsigned long savedOutputMode_ = 0;
  bool inputModeChanged_ = false;
  unsigned long savedInputMode_ = 0;
  // The window's size when the screen was last drawn.
  std::optional<ScreenSize> drawnSize_;
  bool bufferResized_ = false;
  // Keys taken from the console's events and not read yet.
  std::deque<TerminalKey> pendingKeys_;
  // The first half of a character beyond the Basic Multilingual Plane,
  // which the console hands over as two events.
  wchar_t highSurrogate_ = 0;
#else
  // Key mode for the length of one read, given back however the read ends.
  class KeyModeScope;

  std::optional<std::uint8_t> NextByte();
  // Whether a byte is waiting or arrives within the escape timeout.
  bool ByteArrivesSoon();
  // The next byte only if it arrives within the escape timeout.
  std::optional<std::uint8_t> NextByteSoon();
  bool FillInput(int timeoutMs);
  // Waits for input on a terminal, answering the signals that come
  // meanwhile. False when |timeoutMs| (if not negative) passed first.
  bool WaitForTerminalInput(int timeoutMs);
  void AnswerSignals();
  // Whether the terminal lost the screen since the last flush; takes key
  // mode back after a stop.
  bool ScreenWasDisturbed();

  std::optional<TerminalKey> DecodeEscapeSequence();
  std::optional<TerminalKey> DecodeControlSequence();

  void EnterKeyMode();
  void ApplyKeyMode();

  int inputFd_;
  int outputFd_;
  bool inputIsTerminal_;
  bool terminalChanged_ = false;
  termios savedSettings_{};
  std::optional<TerminalSignals> signals_;
#endif
};

}  // namespace rollshear
