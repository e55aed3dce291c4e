#include "platform/terminal_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/terminal_signals.h"
#include "platform/screen_shadow.h"
#include "platform/signal_hold.h"

namespace rollshear {
namespace {

constexpr auto kReadDeadline = std::chrono::seconds(10);

// What a terminal shows of the bytes the console writes: the console's own
// sequences (and the ESC[2J of a repaint, which homes nothing), with the
// terminal's "\r\n" for each "\n". The shadow, tested on its own, keeps
// the cells.
class TerminalScreen {
 public:
  void Feed(const std::string& bytes) {
    for (char byte : bytes) FeedByte(byte);
  }
  // The shell or another program wrote over the screen.
  void Lose() { cells_.Clear(); }

  struct Snapshot {
    std::array<std::string, ScreenShadow::kRows> rows;
    int column;
    int row;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() const {
    Snapshot snapshot{{}, cells_.cursorColumn(), cells_.cursorRow()};
    for (int row = 1; row <= ScreenShadow::kRows; ++row) snapshot.rows[row - 1] = cells_.RowText(row);
    return snapshot;
  }
  std::string Row(int row) const { return cells_.RowText(row); }

 private:
  void FeedByte(char byte) {
    if (sequence_.empty() && byte != '\x1b') {
      if (byte == '\n') {
        cells_.LineBreak();
      } else {
        cells_.Write(std::string(1, byte));
      }
      return;
    }
    sequence_.push_back(byte);
    if (sequence_.size() < 3 || byte < 0x40 || byte > 0x7E) return;
    if (byte == 'H') {
      int row = 1;
      int column = 1;
      std::sscanf(sequence_.c_str(), "\x1b[%d;%dH", &row, &column);
      cells_.MoveCursor(column, row);
    } else if (byte == 'J') {
      const int column = cells_.cursorColumn();
      const int row = cells_.cursorRow();
      cells_.Clear();
      cells_.MoveCursor(column, row);
    }
    sequence_.clear();
  }

  ScreenShadow cells_;
  std::string sequence_;
};

std::string Describe(const TerminalScreen::Snapshot& snapshot) {
  std::string text = "cursor (" + std::to_string(snapshot.column) + ", " + std::to_string(snapshot.row) + ")\n";
  for (const std::string& row : snapshot.rows) text += "|" + row + "\n";
  return text;
}

// A pseudo-terminal: the console works on the slave side, the test types on
// the master side and reads there what the console wrote.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tcgetattr(slave_, &initial_), 0);
    SetSize(80, 25);
  }
  ~PseudoTerminal() {
    CloseMasterSide();
    close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int slave() const { return slave_; }
  // The terminal goes away, as when its window is closed: the slave side
  // is hung up once no process holds the master side.
  void CloseMasterSide() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void SetSize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    EXPECT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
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
  bool InKeyMode() const { return (Settings().c_lflag & (ICANON | ECHO)) == 0; }

  // Reads what the console wrote into |screen| until |done| holds; false
  // when the deadline passed first.
  bool ShowUntil(TerminalScreen& screen, const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kReadDeadline;
    while (!done(received_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd request{master_, POLLIN, 0};
      if (left.count() <= 0 || poll(&request, 1, static_cast<int>(left.count())) != 1) return false;
      char chunk[4096];
      const ssize_t count = read(master_, chunk, sizeof chunk);
      if (count <= 0) return false;
      const std::string bytes(chunk, static_cast<std::size_t>(count));
      received_ += bytes;
      screen.Feed(bytes);
    }
    return true;
  }
  bool ShowUntilWritten(TerminalScreen& screen, const std::string& text) {
    return ShowUntil(screen, [&](const std::string& received) { return received.find(text) != std::string::npos; });
  }
  bool ShowUntilScreenIs(TerminalScreen& screen, const TerminalScreen::Snapshot& expected) {
    return ShowUntil(screen, [&](const std::string&) { return screen.Take() == expected; });
  }
 private:
  int master_ = -1;
  int slave_ = -1;
  termios initial_{};
  std::string received_;
};

bool WaitUntil(const auto& condition) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A child process for |body|, with its exit status as body's result. It
// gets a process group of its own: in a group without a parent outside it
// (as under a test runner) the kernel drops a stop signal. It dies with the
// test, should the test fail on the way.
pid_t StartChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    _exit(body());
  }
  EXPECT_GT(child, 0);
  return child;
}

// The child's status once it ended (or stopped, with WUNTRACED); a child
// that does neither in time is killed, and the test fails.
int WaitFor(pid_t child, int options = 0) {
  const auto deadline = std::chrono::steady_clock::now() + kReadDeadline;
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, options | WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (waited == child) return status;
  ADD_FAILURE() << "the child neither ended nor stopped in time";
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

constexpr const char* kKeyPrompt = "Press <^P>rocede or <Q>uit";

// A screen as the program draws one, with a key prompt at (14, 14).
void DrawKeyScreen(Console& console) {
  console.ClearScreen();
  console.WriteLineAt(27, 5, "*****  WARNING  *****");
  console.WriteLineAt(1, 7, "ROLL SHEAR may give unpredictable results on data that fails the FRCHK.");
  WriteAt(console, 14, 14, kKeyPrompt);
}

TEST(TerminalConsoleTest, FunctionAndCursorKeysNeverArriveOnATerminal) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.slave(), terminal.slave());
  const char* sequences[] = {
      "\x1bOQ",     // F2
      "\x1b[6~",    // PgDn
      "\x1b[A",     // cursor up
      "\x1b[D",     // cursor left, which edits lines only
      "\x1b[3~",    // Delete
      "\x1b[1;5C",  // Ctrl with cursor right
      "\x1b[2@",    // a sequence that ends at "@", the lowest final byte
      "\x1b[[B",    // F2 on the Linux console
      "\x1b" "7",   // Alt with 7
  };
  for (const char* sequence : sequences) {
    SCOPED_TRACE(testing::PrintToString(std::string(sequence)));
    // A second key behind the first: a sequence that swallowed a key fails
    // here instead of waiting for one more.
    terminal.Type(std::string(sequence) + "xz");
    ASSERT_EQ(console.ReadKey(), 'x');
    EXPECT_EQ(console.ReadKey(), 'z');
    EXPECT_TRUE(terminal.HasInitialSettings());
  }
  terminal.Type("\x1b");
  EXPECT_EQ(console.ReadKey(), '\x1b') << "a lone Escape is a key";
  terminal.Type("\x10");
  EXPECT_EQ(console.ReadKey(), '\x10') << "Ctrl-P is a key, not a terminal command";
}

TEST(TerminalConsoleTest, KeysTypedAheadInTheTerminalsOwnModeReachTheLineRead) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.slave(), terminal.slave());
  terminal.Type("q");
  EXPECT_EQ(console.ReadKey(), 'q');
  terminal.Type("C:\\PAX\x7f" "F\n");
  EXPECT_EQ(console.ReadLine(), "C:\\PAF") << "typed before the read, edited by the terminal itself";
}

// The prompt ends at column 40: the line has columns 41 to 80, and the
// cursor 40 of them.
constexpr int kLineColumn = 41;
constexpr int kLineRow = 5;
constexpr const char* kLinePrompt = "Enter drive:\\path\\ ";
constexpr int kPromptColumn = kLineColumn - 19;

std::string LineRowShowing(const std::string& echo) {
  std::string row = std::string(kPromptColumn - 1, ' ') + kLinePrompt + echo;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

void ShowLinePrompt(Console& console) {
  console.ClearScreen();
  WriteAt(console, kPromptColumn, kLineRow, kLinePrompt);
}

struct LineCase {
  const char* name;
  std::string keys;
  // nullopt: the keys end the input.
  std::optional<std::string> line;
  // What the line's columns show before Enter, and the cursor's place there.
  std::string echo;
  int cursor;
};

// Types the keys once the console reads the line (it is in key mode
// before the prompt shows), waits for their echo, then types Enter.
void ExpectLineRead(const LineCase& c) {
  SCOPED_TRACE(c.name);
  PseudoTerminal terminal;
  TerminalConsole console(terminal.slave(), terminal.slave());
  TerminalScreen screen;
  ShowLinePrompt(console);
  std::future<std::optional<std::string>> reading = std::async(std::launch::async, [&] { return console.ReadLine(); });
  EXPECT_TRUE(terminal.ShowUntilWritten(screen, kLinePrompt));
  EXPECT_TRUE(terminal.InKeyMode()) << "keys typed now are the console's to echo";
  terminal.Type(c.keys);
  const bool echoed = terminal.ShowUntil(screen, [&](const std::string&) {
    return screen.Row(kLineRow) == LineRowShowing(c.echo) && screen.Take().column == kLineColumn + c.cursor &&
           screen.Take().row == kLineRow;
  });
  EXPECT_TRUE(echoed) << "expected \"" << c.echo << "\" with the cursor at column " << kLineColumn + c.cursor
                      << ", the screen is\n"
                      << Describe(screen.Take());
  terminal.Type("\n");
  EXPECT_EQ(reading.get(), c.line);
  if (c.line) {
    EXPECT_TRUE(terminal.ShowUntil(screen, [&](const std::string&) { return screen.Take().row == kLineRow + 1; }))
        << "Enter's echo moves to the next row";
    EXPECT_EQ(screen.Take().column, 1);
  }
  EXPECT_TRUE(terminal.HasInitialSettings());
}

TEST(TerminalConsoleTest, LinesOnATerminalAreEditedByTheConsole) {
  const std::string left = "\x1b[D";
  const std::string longLine(300, 'x');
  const std::string nearlyFull(254, 'x');
  const LineCase cases[] = {
      {"typed as it is", "C:\\PAF", "C:\\PAF", "C:\\PAF", 6},
      {"Backspace as DEL and as Ctrl-H, the erased cells blanked", "C:\\PAXX\x7f\x08" "F", "C:\\PAF", "C:\\PAF", 6},
      {"Left, then typing inserts", "C:PAF" + left + left + left + "\\", "C:\\PAF", "C:\\PAF", 3},
      {"Right", "abc" + left + left + left + "\x1b[C" "X", "aXbc", "aXbc", 2},
      {"Home and End as xterm sends them", "PAF\x1b[HC:\x1b[F\\", "C:PAF\\", "C:PAF\\", 6},
      {"Home and End as the VT220 sends them", "PAF\x1b[1~C:\x1b[4~\\", "C:PAF\\", "C:PAF\\", 6},
      {"Home and End as rxvt sends them", "PAF\x1b[7~C:\x1b[8~\\", "C:PAF\\", "C:PAF\\", 6},
      {"Home and End in application mode", "PAF\x1bOHC:\x1bOF\\", "C:PAF\\", "C:PAF\\", 6},
      {"Ctrl-A and Ctrl-E", "PAF\x01" "C:\x05\\", "C:PAF\\", "C:PAF\\", 6},
      {"Left and Right in application mode", "ac\x1bOD" "b\x1bOC" "d", "abcd", "abcd", 4},
      {"Delete at the cursor", "C:\\XPAF" + left + left + left + left + "\x1b[3~", "C:\\PAF", "C:\\PAF", 3},
      {"Ctrl-U removes the whole line typed", "junk\x15" "C:\\PAF", "C:\\PAF", "C:\\PAF", 6},
      {"Ctrl-U removes only what is before the cursor", "abcXYZ" + left + left + left + "\x15", "XYZ", "XYZ", 0},
      {"function, cursor, paging and Alt keys are dropped whole",
       "C:\x1bOP\x1bOR\x1b[15~\x1b[24~\x1b[A\x1b[B\x1b[5~\x1b[6~\x1b[2~\x1bx\x1b[1;5D\x1b[[B\\PAF", "C:\\PAF",
       "C:\\PAF", 6},
      {"other control keys are dropped", "C:\t\x10\x07\\PAF", "C:\\PAF", "C:\\PAF", 6},
      {"edits beyond the line's ends change nothing", left + "\x7f" "ab\x1b[C\x1b[3~", "ab", "ab", 2},
      {"a character of several bytes is edited whole", "Z\xc3\xbcrich" + left + left + left + left + "\x7f", "Zrich",
       "Zrich", 1},
      {"Delete before a character of several bytes", "caf\xc3\xa9" + left + "\x1b[3~", "caf", "caf", 3},
      {"a character cut short and a stray continuation byte are dropped", "a\xc3" + left + "\xa9" "b\xa9", "ba", "ba", 1},
      {"characters of three and four bytes", "C:\\\xe5\xae\xb6\xf0\x9f\x8c\xb3", "C:\\\xe5\xae\xb6\xf0\x9f\x8c\xb3",
       "C:\\\xe5\xae\xb6\xf0\x9f\x8c\xb3", 5},
      {"a character of four bytes is edited whole", "a\xf0\x9f\x8c\xb3" "b" + left + "\x7f", "ab", "ab", 1},
      {"the line keeps 255 bytes; the row shows its end", longLine, longLine.substr(0, 255), std::string(39, 'x'),
       39},
      {"a character that would pass 255 bytes is dropped", nearlyFull + "\xc3\xa9y", nearlyFull + "y",
       std::string(38, 'x') + "y", 39},
      {"the row shows the line's start again when the cursor goes there", std::string(60, 'a') + "b\x1b[H",
       std::string(60, 'a') + "b", std::string(40, 'a'), 0},
      {"Ctrl-D deletes at the cursor", "abc" + left + "\x04", "ab", "ab", 2},
      {"Ctrl-D on an empty line ends the input, as the terminal made it", "\x04", std::nullopt, "", 0},
  };
  for (const LineCase& c : cases) ExpectLineRead(c);
}

TEST(TerminalConsoleTest, EnterEndsALineWhereTheTerminalGivesItAsACarriageReturn) {
  PseudoTerminal terminal;
  termios noCrToNl = terminal.Settings();
  noCrToNl.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  ASSERT_EQ(tcsetattr(terminal.slave(), TCSANOW, &noCrToNl), 0);
  TerminalConsole console(terminal.slave(), terminal.slave());
  TerminalScreen screen;
  ShowLinePrompt(console);
  std::future<std::optional<std::string>> reading = std::async(std::launch::async, [&] { return console.ReadLine(); });
  EXPECT_TRUE(terminal.ShowUntilWritten(screen, kLinePrompt));
  terminal.Type("C:\\PAF\r");
  const bool ended = reading.wait_for(kReadDeadline) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the carriage return did not end the line";
  if (!ended) terminal.Type("\n");
  EXPECT_EQ(reading.get(), "C:\\PAF");
}

TEST(TerminalConsoleTest, WithoutATerminalScreenALineIsTheTerminalsOwn) {
  PseudoTerminal terminal;
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  {
    TerminalConsole console(terminal.slave(), output[1]);
    console.Write("? ");
    terminal.Type("C:\\PAX\x7f" "F\n");
    EXPECT_EQ(console.ReadLine(), "C:\\PAF") << "the terminal's own editing, no echo into the output";
  }
  close(output[1]);
  char bytes[64];
  EXPECT_EQ(read(output[0], bytes, sizeof bytes), 2) << "only the prompt went to the output";
  close(output[0]);
}

// The walk writes a line for every record and never flushes: on a
// terminal the lines are handed over a few dozen times a second, whichever
// way a line is written.
TEST(TerminalConsoleTest, LinesWrittenOnATerminalShowWithoutAFlush) {
  const std::vector<std::pair<const char*, std::function<void(Console&, const std::string&)>>> ways = {
      {"WriteLineAt", [](Console& console, const std::string& text) { console.WriteLineAt(47, 5, text); }},
      {"WriteLinesAt",
       [](Console& console, const std::string& text) {
         const std::array<std::string_view, 1> texts = {text};
         console.WriteLinesAt(47, 5, texts);
       }},
      {"MoveCursor, Write and LineBreak",
       [](Console& console, const std::string& text) {
         console.MoveCursor(47, 5);
         console.Write(text);
         console.LineBreak();
       }},
  };
  for (const auto& [way, writeLine] : ways) {
    PseudoTerminal terminal;
    TerminalConsole console(terminal.slave(), terminal.slave());
    TerminalScreen screen;
    // A line about every millisecond, a thousand at most (far fewer bytes
    // than fill the buffer), until the fiftieth shows or the read's
    // deadline passes; the console is never flushed meanwhile.
    std::atomic<bool> shown{false};
    std::thread writer([&console, &shown, &writeLine = writeLine] {
      for (int record = 1; !shown && record <= 1000; ++record) {
        writeLine(console, std::to_string(record));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const bool fiftiethShown = terminal.ShowUntil(screen, [](const std::string& received) {
      return received.find("\x1b[5;47H50\r\n") != std::string::npos;
    });
    shown = true;
    writer.join();
    EXPECT_TRUE(fiftiethShown) << way;
  }
}

TEST(TerminalConsoleTest, TellsTheSizeOfTheTerminalItShowsOn) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.slave(), terminal.slave());
  EXPECT_EQ(console.Size(), (ScreenSize{80, 25}));
  terminal.SetSize(132, 43);
  EXPECT_EQ(console.Size(), (ScreenSize{132, 43})) << "asked anew each time";
  {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    TerminalConsole fromPipe(input[0], terminal.slave());
    EXPECT_EQ(fromPipe.Size(), std::nullopt) << "keys from a script: no user sits at the terminal";
    close(input[0]);
    close(input[1]);
  }
  for (const ScreenSize unknown : {ScreenSize{0, 0}, ScreenSize{80, 0}, ScreenSize{0, 25}}) {
    terminal.SetSize(unknown.columns, unknown.rows);
    EXPECT_EQ(console.Size(), std::nullopt) << "a terminal that does not know its size: " << unknown.columns << "x"
                                            << unknown.rows << " is no window too small for the screens";
  }

  int output[2];
  ASSERT_EQ(pipe(output), 0);
  TerminalConsole intoPipe(terminal.slave(), output[1]);
  EXPECT_EQ(intoPipe.Size(), std::nullopt) << "output that is no terminal has no size, whatever the input";
  close(output[0]);
  close(output[1]);
}

// Under nohup a terminal that goes away ends nothing: SIGHUP is ignored,
// and every call on the terminal fails from then on. The read ends there,
// and putting the terminal's settings back gives up at once rather than
// trying again, which would spin at full speed for ever.
TEST(TerminalConsoleTest, ATerminalThatHangsUpUnderNohupEndsTheReadAtOnce) {
  PseudoTerminal terminal;
  const pid_t child = StartChild([&terminal] {
    signal(SIGHUP, SIG_IGN);
    terminal.CloseMasterSide();
    TerminalConsole console(terminal.slave(), terminal.slave());
    return console.ReadKey() ? 1 : 0;
  });
  EXPECT_TRUE(WaitUntil([&terminal] { return terminal.InKeyMode(); })) << "the child never read a key";
  terminal.CloseMasterSide();
  const int status = WaitFor(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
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

// Once requests to end are caught, one that comes while a line is read,
// or that a hold let go before the read, ends the read as the end of input
// would, and every read after it, with the terminal's settings put back;
// the process then ends by it when it asks. A signal ignored before stays
// ignored.
TEST(TerminalConsoleTest, ARequestToEndCaughtEndsTheReadAndThenTheProcess) {
  struct Case {
    const char* name;
    int signal;
    bool heldBefore;  // raised under a hold before the read: no wait at all
    bool ignored;
  };
  const Case cases[] = {
      {"SIGINT during the read", SIGINT, false, false},
      {"SIGHUP during the read", SIGHUP, false, false},
      {"SIGTERM held before the read", SIGTERM, true, false},
      {"an ignored SIGHUP, then SIGTERM", SIGTERM, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    const pid_t child = StartChild([&] {
      if (c.ignored) signal(SIGHUP, SIG_IGN);
      TerminalConsole console(terminal.slave(), terminal.slave());
      {
        TerminationSignalHold hold;
        console.CatchRequestsToEnd();
        if (c.heldBefore) raise(c.signal);
      }
      if (c.ignored) raise(SIGHUP);
      ShowLinePrompt(console);
      // Every read from then on, not only the one it came in.
      if (console.ReadLine() || console.ReadKey() || !TerminationRequested()) return 1;
      EndIfTerminationRequested();
      return 2;
    });
    TerminalScreen screen;
    EXPECT_TRUE(terminal.ShowUntilWritten(screen, kLinePrompt));
    if (!c.heldBefore) {
      EXPECT_TRUE(WaitUntil([&terminal] { return terminal.InKeyMode(); }));
      kill(child, c.signal);
    }
    const int status = WaitFor(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_TRUE(terminal.HasInitialSettings());
  }
}

// Ctrl-Z (SIGTSTP) while the console waits for a key or a line: the
// process stops with the terminal in its own settings; continued (fg), it
// has key mode again and draws its screen anew, the line typed so far
// included, and the read goes on.
TEST(TerminalConsoleTest, StoppedAtAReadTheTerminalIsGivenBackAndTakenAgainWithTheScreen) {
  struct Case {
    const char* name;
    bool line;
    const char* typedBefore;
    const char* typedAfter;
    int exitStatus;
  };
  const Case cases[] = {
      {"a key read", false, "", "k", 'k'},
      {"a line read, half typed", true, "C:\\P", "AF\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    const pid_t child = StartChild([&] {
      TerminalConsole console(terminal.slave(), terminal.slave());
      if (!c.line) {
        DrawKeyScreen(console);
        return static_cast<int>(console.ReadKey().value_or(0));
      }
      ShowLinePrompt(console);
      return console.ReadLine() == "C:\\PAF" ? 0 : 1;
    });
    TerminalScreen screen;
    EXPECT_TRUE(terminal.ShowUntilWritten(screen, c.line ? kLinePrompt : kKeyPrompt));
    EXPECT_TRUE(terminal.InKeyMode()) << "in key mode before the question shows";
    terminal.Type(c.typedBefore);
    EXPECT_TRUE(terminal.ShowUntilWritten(screen, c.typedBefore));
    const TerminalScreen::Snapshot drawn = screen.Take();

    // Twice: after the first stop, Ctrl-Z is answered as before.
    for (int stop = 1; stop <= 2; ++stop) {
      SCOPED_TRACE("stop " + std::to_string(stop));
      kill(child, SIGTSTP);
      const int stopped = WaitFor(child, WUNTRACED);
      EXPECT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTSTP) << "status " << stopped;
      EXPECT_TRUE(terminal.HasInitialSettings()) << "the shell finds the terminal as it left it";

      screen.Lose();
      kill(child, SIGCONT);
      EXPECT_TRUE(terminal.ShowUntilScreenIs(screen, drawn)) << "drawn anew, it is\n" << Describe(screen.Take());
      EXPECT_TRUE(terminal.InKeyMode()) << "keys are not echoed and need no Enter";
    }
    terminal.Type(c.typedAfter);
    const int ended = WaitFor(child);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == c.exitStatus) << "status " << ended;
    EXPECT_TRUE(terminal.HasInitialSettings());
  }
}

TEST(TerminalConsoleTest, CtrlZChangesNothingWhereTheProcessIgnoresIt) {
  PseudoTerminal terminal;
  const pid_t child = StartChild([&] {
    signal(SIGTSTP, SIG_IGN);
    TerminalConsole console(terminal.slave(), terminal.slave());
    DrawKeyScreen(console);
    return static_cast<int>(console.ReadKey().value_or(0));
  });
  TerminalScreen screen;
  EXPECT_TRUE(terminal.ShowUntilWritten(screen, kKeyPrompt));
  kill(child, SIGTSTP);
  terminal.Type("k");
  const int status = WaitFor(child, WUNTRACED);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 'k') << "status " << status;
}

TEST(TerminalConsoleTest, AStopAskedForAsAReadEndsIsMadeOnceTheTerminalIsGivenBack) {
  PseudoTerminal terminal;
  const pid_t child = StartChild([&] {
    TerminalSignals signals;
    signals.ArmKeyMode(terminal.slave(), terminal.Settings());
    // Noted only: the read that would answer it has ended.
    raise(SIGTSTP);
    signals.DisarmKeyMode();
    return 7;
  });
  const int stopped = WaitFor(child, WUNTRACED);
  EXPECT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTSTP) << "status " << stopped;
  kill(child, SIGCONT);
  const int ended = WaitFor(child);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 7) << "status " << ended;
}

TEST(TerminalConsoleTest, AStopIsOverWhenTheShellContinuedTheJobFirst) {
  PseudoTerminal terminal;
  const pid_t child = StartChild([&] {
    TerminalSignals signals;
    signals.ArmKeyMode(terminal.slave(), terminal.Settings());
    // Ctrl-Z, then fg before this process stopped: the shell saw the job
    // stop through another of its processes.
    raise(SIGTSTP);
    raise(SIGCONT);
    if (!signals.TakeStopRequest()) return 1;
    signals.StopProcess();
    signals.DisarmKeyMode();
    return 7;
  });
  const int status = WaitFor(child, WUNTRACED);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "stopped with no one to continue it: " << status;
  if (WIFSTOPPED(status)) {
    kill(child, SIGCONT);
    WaitFor(child);
  }
}

// A resized window (SIGWINCH) while a key is awaited: the screen is drawn
// anew, as far as the window holds it.
TEST(TerminalConsoleTest, AResizedWindowIsDrawnAnew) {
  PseudoTerminal terminal;
  const pid_t child = StartChild([&] {
    TerminalConsole console(terminal.slave(), terminal.slave());
    DrawKeyScreen(console);
    return static_cast<int>(console.ReadKey().value_or(0));
  });
  TerminalScreen screen;
  EXPECT_TRUE(terminal.ShowUntilWritten(screen, kKeyPrompt));
  const TerminalScreen::Snapshot drawn = screen.Take();

  TerminalScreen::Snapshot narrow = drawn;
  for (std::string& row : narrow.rows) {
    row.resize(std::min<std::size_t>(row.size(), 60));
    while (!row.empty() && row.back() == ' ') row.pop_back();
  }
  terminal.SetSize(60, 20);
  screen.Lose();
  kill(child, SIGWINCH);
  EXPECT_TRUE(terminal.ShowUntilScreenIs(screen, narrow)) << "cut to 60 columns, it is\n" << Describe(screen.Take());

  terminal.SetSize(80, 25);
  screen.Lose();
  kill(child, SIGWINCH);
  EXPECT_TRUE(terminal.ShowUntilScreenIs(screen, drawn)) << "whole again, it is\n" << Describe(screen.Take());
  terminal.Type("k");
  const int ended = WaitFor(child);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 'k') << "status " << ended;
}

TEST(TerminalConsoleTest, AConsoleThatOutlivesASecondOneIsStillDrawnAnew) {
  PseudoTerminal terminal;
  const pid_t child = StartChild([&] {
    TerminalConsole console(terminal.slave(), terminal.slave());
    {
      int output[2];
      if (pipe(output) != 0) return 1;
      TerminalConsole intoPipe(terminal.slave(), output[1]);
      close(output[0]);
      close(output[1]);
    }
    DrawKeyScreen(console);
    return static_cast<int>(console.ReadKey().value_or(0));
  });
  TerminalScreen screen;
  EXPECT_TRUE(terminal.ShowUntilWritten(screen, kKeyPrompt));
  const TerminalScreen::Snapshot drawn = screen.Take();
  screen.Lose();
  kill(child, SIGWINCH);
  EXPECT_TRUE(terminal.ShowUntilScreenIs(screen, drawn)) << "the screen is\n" << Describe(screen.Take());
  terminal.Type("k");
  const int ended = WaitFor(child);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 'k') << "status " << ended;
}

// Between reads (the walk, say), the screen lost to a resize or a stop is
// drawn anew by the next flush.
TEST(TerminalConsoleTest, ASignalBetweenReadsHasTheNextFlushDrawTheScreenAnew) {
  for (int signalNumber : {SIGWINCH, SIGCONT}) {
    SCOPED_TRACE("signal " + std::to_string(signalNumber));
    PseudoTerminal terminal;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = StartChild([&] {
      TerminalConsole console(terminal.slave(), terminal.slave());
      DrawKeyScreen(console);
      console.Flush();
      char byte;
      if (read(go[0], &byte, 1) != 1) return 1;
      WriteAt(console, 47, 20, "30000");
      console.Flush();
      return 0;
    });
    TerminalScreen screen;
    EXPECT_TRUE(terminal.ShowUntilWritten(screen, kKeyPrompt));
    TerminalScreen::Snapshot expected = screen.Take();
    expected.rows[19] = std::string(46, ' ') + "30000";
    expected.column = 52;
    expected.row = 20;

    screen.Lose();
    kill(child, signalNumber);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    EXPECT_TRUE(terminal.ShowUntilScreenIs(screen, expected)) << "the screen is\n" << Describe(screen.Take());
    const int ended = WaitFor(child);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "status " << ended;
    close(go[0]);
    close(go[1]);
  }
}

}  // namespace
}  // namespace rollshear
