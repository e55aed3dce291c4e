#include "platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace rollshear {
namespace {

// A pseudo-terminal: the console works on the slave side, the test types on
// the master side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tcgetattr(slave_, &initial_), 0);
  }
  ~PseudoTerminal() {
    close(master_);
    close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int slave() const { return slave_; }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios Settings() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(slave_, &settings), 0);
    return settings;
  }
  bool HasInitialSettings() const {
    termios now = Settings();
    return now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag && now.c_cflag == initial_.c_cflag &&
           now.c_lflag == initial_.c_lflag && std::equal(std::begin(now.c_cc), std::end(now.c_cc), initial_.c_cc);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios initial_{};
};

TEST(TerminalConsoleTest, FunctionAndCursorKeysNeverArriveOnATerminal) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.slave(), terminal.slave());
  const char* sequences[] = {
      "\x1bOQ",     // F2
      "\x1b[6~",    // PgDn
      "\x1b[A",     // cursor up
      "\x1b[1;5C",  // Ctrl with cursor right
      "\x1b[[B",    // F2 on the Linux console
      "\x1b" "7",   // Alt with 7
  };
  for (const char* sequence : sequences) {
    SCOPED_TRACE(testing::PrintToString(std::string(sequence)));
    terminal.Type(std::string(sequence) + "x");
    EXPECT_EQ(console.ReadKey(), 'x');
    EXPECT_TRUE(terminal.HasInitialSettings());
  }
  terminal.Type("\x1b");
  EXPECT_EQ(console.ReadKey(), '\x1b') << "a lone Escape is a key";
  terminal.Type("\x10");
  EXPECT_EQ(console.ReadKey(), '\x10') << "Ctrl-P is a key, not a terminal command";
}

TEST(TerminalConsoleTest, LinesOnATerminalAreEditedByTheTerminal) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.slave(), terminal.slave());
  terminal.Type("q");
  EXPECT_EQ(console.ReadKey(), 'q');
  terminal.Type("C:\\PAX\x7f" "F\n");
  EXPECT_EQ(console.ReadLine(), "C:\\PAF") << "Backspace edits the line";
}

bool WaitUntil(const auto& condition) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(TerminalConsoleTest, ASignalDuringAKeyReadRestoresTheTerminal) {
  // SIGBUS as a fault on a mapped file raises it.
  for (int signalNumber : {SIGTERM, SIGBUS}) {
    SCOPED_TRACE("signal " + std::to_string(signalNumber));
    PseudoTerminal terminal;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      TerminalConsole console(terminal.slave(), terminal.slave());
      console.ReadKey();
      _exit(0);
    }
    const bool inKeyMode = WaitUntil([&] { return (terminal.Settings().c_lflag & ICANON) == 0; });
    termios keyMode = terminal.Settings();
    kill(child, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    ASSERT_TRUE(inKeyMode);
    EXPECT_EQ(keyMode.c_lflag & (ECHO | IEXTEN), 0u);
    EXPECT_NE(keyMode.c_lflag & ISIG, 0u) << "Ctrl-C still signals";
    EXPECT_EQ(keyMode.c_iflag & IXON, 0u) << "Ctrl-S and Ctrl-Q arrive as keys";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
    EXPECT_TRUE(terminal.HasInitialSettings());
  }
}

}  // namespace
}  // namespace rollshear
