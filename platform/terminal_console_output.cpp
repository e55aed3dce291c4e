// The half of the console that is the same on every host: the program's
// four ANSI sequences and the output buffer. Flush, the reads and the
// terminal's settings are the host's own.
#include <chrono>
#include <string>

#include "platform/run_error.h"
#include "platform/terminal_console.h"

namespace rollshear {

TerminalConsole::~TerminalConsole() {
  try {
    Flush();
  } catch (const RunError&) {
    // The screen is gone; nothing is left to tell it.
  }
  RestoreTerminal();
}

void TerminalConsole::ClearScreen() { Write("\x1b[2J\x1b[H"); }

void TerminalConsole::MoveCursor(int column, int row) {
  Write("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void TerminalConsole::Write(std::string_view text) {
  output_.append(text);
  if (output_.size() > kFlushThreshold) Flush();
}

void TerminalConsole::LineBreak() {
  Write("\n");
  const auto sinceFlush = std::chrono::steady_clock::now() - lastFlush_;
  if (outputIsScreen_ && sinceFlush >= std::chrono::milliseconds(kScreenFlushIntervalMs)) Flush();
}

}  // namespace rollshear
