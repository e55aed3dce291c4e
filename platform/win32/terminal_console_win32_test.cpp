// The console on pipes, as a Windows program started with redirected
// input and output sees it: the same bytes and byte rules as on POSIX.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/run_error.h"
#include "platform/terminal_console.h"

namespace rollshear {
namespace {

// An anonymous pipe as C runtime descriptors, each end closed once.
class Pipe {
 public:
  Pipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 20));
    readFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_BINARY);
    writeFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
  }
  ~Pipe() {
    CloseReadEnd();
    CloseWriteEnd();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int readEnd() const { return readFd_; }
  int writeEnd() const { return writeFd_; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(_write(writeFd_, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  }
  // What was written so far (the pipe holds far more than the tests write).
  std::string Drain() {
    std::string bytes;
    DWORD waiting = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(readFd_));
    while (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
      std::string chunk(waiting, '\0');
      const int count = _read(readFd_, chunk.data(), waiting);
      if (count <= 0) break;
      bytes.append(chunk, 0, static_cast<std::size_t>(count));
    }
    return bytes;
  }
  void CloseReadEnd() { Close(readFd_); }
  void CloseWriteEnd() { Close(writeFd_); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) _close(fd);
    fd = -1;
  }
  int readFd_ = -1;
  int writeFd_ = -1;
};

TEST(TerminalConsoleWin32Test, WritesTheAnsiSequencesAsOnPosix) {
  Pipe input, output;
  {
    TerminalConsole console(input.readEnd(), output.writeEnd());
    console.ClearScreen();
    console.MoveCursor(22, 12);
    console.Write("Data Files not found in C:\\PAF\\");
    console.LineBreak();
    EXPECT_EQ(output.Drain(), "") << "nothing before a flush";
    console.Flush();
    EXPECT_EQ(output.Drain(), "\x1b[2J\x1b[H\x1b[12;22HData Files not found in C:\\PAF\\\n") << "no \\r added";
    console.Write("bye");
  }
  EXPECT_EQ(output.Drain(), "bye");
}

TEST(TerminalConsoleWin32Test, KeysAndLinesFromAPipe) {
  Pipe input, output;
  const std::string longLine(300, 'x');
  input.Send(std::string("q\x10\x1bOQ") + "C:\\PAF\r\n" + "  \n" + longLine + "\n" + "last");
  input.CloseWriteEnd();
  TerminalConsole console(input.readEnd(), output.writeEnd());
  for (char expected : {'q', '\x10', '\x1b', 'O', 'Q'}) EXPECT_EQ(console.ReadKey(), expected);
  const std::vector<std::string> lines = {"C:\\PAF", "  ", std::string(255, 'x'), "last"};
  for (const std::string& expected : lines) EXPECT_EQ(console.ReadLine(), expected);
  EXPECT_EQ(console.ReadLine(), std::nullopt);
  EXPECT_EQ(console.ReadKey(), std::nullopt);
}

TEST(TerminalConsoleWin32Test, AClosedScreenIsAWriteError) {
  Pipe input, output;
  TerminalConsole console(input.readEnd(), output.writeEnd());
  output.CloseReadEnd();
  console.Write("x");
  try {
    console.Flush();
    ADD_FAILURE() << "the write to a closed pipe went through";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kConsoleWriteFailed);
  }
}

}  // namespace
}  // namespace rollshear
