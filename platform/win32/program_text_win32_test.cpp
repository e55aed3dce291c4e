// Console text on a Windows console of the test's own: what its cells show
// of the UTF-8 the program writes, in scripts beyond the console's code
// page, and that a stream which is no console gets the bytes themselves.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/program_text.h"
#include "platform/test_pipe.h"
#include "platform/win32/test_console.h"

namespace rollshear {
namespace {

using ::rollshear::testing::TestConsole;

// A stream of the C runtime on the console, as stdout is on one.
std::FILE* StreamOn(const TestConsole& terminal) { return _fdopen(_dup(terminal.outputFd()), "wb"); }

// Row |row| once it shows |text|, or as it is after two seconds: wine's
// console may show a write a moment after the write returned.
std::string RowOnceShown(const TestConsole& terminal, int row, const std::string& text) {
  for (int wait = 0; wait < 200 && terminal.Row(row) != text; ++wait) Sleep(10);
  return terminal.Row(row);
}

TEST(ProgramTextWin32Test, TextForAConsoleShowsInEveryScriptAndInTheOrderWritten) {
  ON_A_TEST_CONSOLE();
  TestConsole terminal;
  ASSERT_TRUE(terminal.ready()) << "no console for the test";
  std::FILE* output = StreamOn(terminal);
  std::FILE* errors = StreamOn(terminal);
  {
    const ConsoleText text({output, errors});
    EXPECT_TRUE(ShowsOnTerminal(output)) << "while carried through the pipe";
    std::fputs("M\xc3\xbcller \xc3\x85gren", output);
    std::fputs(", \xc3\x98resund \xc3\x9e\xc3\xb3r", errors);
    std::fputs("\n", output);
    // A character's bytes in writes of their own, which the console's
    // side may take apart.
    for (char byte : std::string("\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 \xe5\xae\xb6\xe6\x97\x8f \xf0\x9f\x8c\xb3")) {
      std::fputc(byte, output);
      Sleep(2);
    }
    std::fputs("\n", errors);
  }
  EXPECT_EQ(terminal.Row(1), "M\xc3\xbcller \xc3\x85gren, \xc3\x98resund \xc3\x9e\xc3\xb3r");
  EXPECT_EQ(terminal.Row(2), "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 \xe5\xae\xb6\xe6\x97\x8f \xf0\x9f\x8c\xb3");
  std::fputs("after", output);
  std::fflush(output);
  EXPECT_EQ(RowOnceShown(terminal, 3, "after"), "after") << "the stream writes to the console again";
  std::fclose(output);
  std::fclose(errors);
}

TEST(ProgramTextWin32Test, AStreamThatIsNoConsoleGetsTheBytes) {
  rollshear::testing::TestPipe pipe;
  std::FILE* stream = _fdopen(_dup(pipe.writeEnd()), "wb");
  {
    const ConsoleText text({stream});
    EXPECT_FALSE(ShowsOnTerminal(stream));
    std::fputs("M\xc3\xbcller\n", stream);
  }
  std::fflush(stream);
  EXPECT_EQ(pipe.Drain(), "M\xc3\xbcller\n");
  std::fclose(stream);
}

}  // namespace
}  // namespace rollshear
