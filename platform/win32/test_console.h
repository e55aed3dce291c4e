// A Windows console of a test's own, for the tests of the console code: a
// pseudo console (which needs no window, as none can be had under wine
// without a display) on which the test's body runs, in the test program
// started again, with what the console shows read off its cells and keys
// and other events written into its input.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "platform/console.h"

namespace rollshear::testing {

// Whether this process is the test program started again on the console.
bool OnTheTestConsole();

struct ChildRun {
  DWORD exitCode = 1;
  std::string report;
};

// Starts the current test again, alone, on an 80x25 pseudo console, and
// waits for it.
ChildRun RunOnAPseudoConsole();

// The test's body runs on the console; here it only says how that went.
#define ON_A_TEST_CONSOLE()                                                          \
  if (!::rollshear::testing::OnTheTestConsole()) {                                   \
    const ::rollshear::testing::ChildRun run = ::rollshear::testing::RunOnAPseudoConsole(); \
    EXPECT_EQ(run.exitCode, 0u) << "on the console:\n" << run.report;                \
    return;                                                                          \
  }

// The console the test runs on, opened anew as descriptors of the C
// runtime, as the program's console takes them.
class TestConsole {
 public:
  TestConsole();
  ~TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  bool ready() const { return output_ != INVALID_HANDLE_VALUE && input_ != INVALID_HANDLE_VALUE; }
  int outputFd() const { return outputFd_; }
  int inputFd() const { return inputFd_; }
  HANDLE output() const { return output_; }

  // Row |row| of the window (from 1), blanks at its end left out.
  std::string Row(int row) const;
  // The cursor's (column, row) in the window, from (1, 1).
  std::pair<int, int> Cursor() const;
  ScreenSize WindowSize() const;
  // Writes |text| into the cells of row |row| from its first column, as
  // another program (or the console's own reflow) would, the cursor left
  // where it is.
  void Overwrite(int row, const std::wstring& text);

  // A key pressed and let go: |character| 0 for a key without one;
  // |repeat| presses in one event, as a key held down gives them.
  void Press(WORD virtualKey, wchar_t character, DWORD controlKeys = 0, WORD repeat = 1);
  // Each UTF-16 unit of |text| as a key of its own, "\r" as Enter.
  void Type(const std::wstring& text);
  // The event a console sends when its window or buffer changes size.
  void Resize();

 private:
  CONSOLE_SCREEN_BUFFER_INFO Info() const;

  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  int outputFd_ = -1;
  int inputFd_ = -1;
};

}  // namespace rollshear::testing
