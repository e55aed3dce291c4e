/*
 * Each call below is handed as a lambda to one guard, which forwards it to the wrapped screen or,
 * once the screen is lost, skips it. The loss is final: nothing resets the flag.
 */
#include "app/resilient_screen.h"

#include "platform/run_error.h"

namespace rollshear {

template <typename Operation>
void ResilientScreen::Shown(Operation operation) {
  if (lost_) return;
  try {
    operation();
  } catch (const RunError& error) {
    // Only a console write failure after KeepGoingWithoutScreen is absorbed; an earlier one, or an
    // error with another code, goes on to the caller.
    if (!keepGoing_ || error.code() != ErrorCode::kConsoleWriteFailed) throw;
    lost_ = true;
  }
}

void ResilientScreen::ClearScreen() {
  Shown([this] { screen_.ClearScreen(); });
}

void ResilientScreen::MoveCursor(int column, int row) {
  Shown([this, column, row] { screen_.MoveCursor(column, row); });
}

void ResilientScreen::Write(std::string_view text) {
  Shown([this, text] { screen_.Write(text); });
}

void ResilientScreen::LineBreak() {
  Shown([this] { screen_.LineBreak(); });
}

void ResilientScreen::WriteLineAt(int column, int row, std::string_view text) {
  Shown([this, column, row, text] { screen_.WriteLineAt(column, row, text); });
}

void ResilientScreen::WriteLinesAt(int column, int row, std::span<const std::string_view> texts) {
  Shown([this, column, row, texts] { screen_.WriteLinesAt(column, row, texts); });
}

void ResilientScreen::Flush() {
  Shown([this] { screen_.Flush(); });
}

std::optional<std::string> ResilientScreen::ReadLine() {
  // A read flushes what was written first.
  std::optional<std::string> line;
  // When the flush inside the read fails and is absorbed, the assignment never happens and the
  // line stays empty.
  Shown([this, &line] { line = screen_.ReadLine(); });
  return line;
}

std::optional<char> ResilientScreen::ReadKey() {
  std::optional<char> key;
  Shown([this, &key] { key = screen_.ReadKey(); });
  return key;
}

}  // namespace rollshear
