// The console on a pair of file descriptors: a terminal, or pipes and files.
// Output is buffered and handed to the OS on Flush, before every read and
// when the buffer grows large. On a terminal a key is read without echo and
// without line buffering, and the terminal's own settings are back in place
// whenever the program waits for a line, ends, fails or is killed by a signal.
// The Windows build has its own members and implementation (platform/win32).
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <termios.h>
#endif

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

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

  std::optional<std::string> ReadLine() override;
  std::optional<char> ReadKey() override;

  void Flush() override;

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

  bool outputIsScreen_;
  std::chrono::steady_clock::time_point lastFlush_{};
  std::string output_;
  std::string input_;
  std::size_t inputPosition_ = 0;

#ifdef _WIN32
  bool FillInput();
  std::optional<std::uint8_t> NextByte();
  std::optional<char> ReadConsoleKey();
  bool FillConsoleLine();
  void WriteToConsole(std::string_view bytes);
  void WriteWithCursorCalls(std::string_view bytes);
  void WriteConsoleText(std::string_view text);

  void* inputHandle_;
  void* outputHandle_;
  bool inputIsConsole_;
  // The console takes the ANSI sequences itself; otherwise they are turned
  // into cursor calls.
  bool virtualTerminal_ = false;
  bool outputModeChanged_ = false;
  unsigned long savedOutputMode_ = 0;
#else
  // Signals whose default action ends the process while a key is awaited.
  // SIGBUS comes from a fault on a record file's mapping (the file cut short
  // by another program, a failing disk).
  static constexpr std::array kRestoringSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGBUS};

  std::optional<std::uint8_t> NextByte();
  // Whether a byte is waiting or arrives within the escape timeout.
  bool ByteArrivesSoon();
  // The next byte only if it arrives within the escape timeout.
  std::optional<std::uint8_t> NextByteSoon();
  bool FillInput(int timeoutMs);
  void DropEscapeSequence();
  std::optional<char> ReadTerminalKey();
  void EnterKeyMode();

  int inputFd_;
  int outputFd_;
  bool inputIsTerminal_;
  bool terminalChanged_ = false;
  termios savedSettings_{};
  std::array<struct sigaction, kRestoringSignals.size()> savedActions_{};
#endif
};

}  // namespace rollshear
