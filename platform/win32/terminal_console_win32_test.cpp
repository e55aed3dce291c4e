// The console on a Windows console of the test's own: what the screen's
// cells show, whatever the console does with the virtual-terminal mode,
// and the keys and lines read from its input.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/terminal_console.h"
#include "platform/win32/test_console.h"
#include "platform/win32/utf16.h"

namespace rollshear {
namespace {

using ::rollshear::testing::TestConsole;

// The screens the program draws one after the other, each begun where the
// last one's prompt left the cursor: a console that takes the
// virtual-terminal mode and prints the sequences as text (wine's) broke
// them in the middle of a row.
TEST(TerminalConsoleWin32Test, ScreensShowWhereTheProgramPutsThem) {
  ON_A_TEST_CONSOLE();
  TestConsole terminal;
  ASSERT_TRUE(terminal.ready()) << "no console for the test";
  // This object keeps the handles behind the descriptors of |terminal|, so |terminal| is declared
  // first and destroyed last.
  TerminalConsole console(terminal.inputFd(), terminal.outputFd());
  EXPECT_EQ(terminal.Row(1), "") << "finding out what the console does with the sequences left no trace";
  EXPECT_EQ(terminal.Cursor(), std::make_pair(1, 1));
  console.ClearScreen();
  WriteAt(console, 14, 14, "Press <^P>rocede to continue or <Q>uit to terminate");
  console.Flush();
  EXPECT_EQ(terminal.Row(14), std::string(13, ' ') + "Press <^P>rocede to continue or <Q>uit to terminate");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(65, 14));

  console.ClearScreen();
  // 38 characters from column 10 put the cursor at 48. The last one is a blank, which Row cuts
  // off, so only the cursor shows that it was written.
  WriteAt(console, 10, 5, "Enter drive:\\path\\  of PAF data files ");
  console.Flush();
  EXPECT_EQ(terminal.Row(5), "         Enter drive:\\path\\  of PAF data files");
  EXPECT_EQ(terminal.Row(6), "");
  EXPECT_EQ(terminal.Row(14), "") << "the screen before was cleared";
  EXPECT_EQ(terminal.Cursor(), std::make_pair(48, 5));

  console.ClearScreen();
  console.WriteLineAt(20, 5, "Individual record  RIN # ");
  // Each number covers the one before, as the numbers never get shorter. The # stands in column 43
  // and the number starts in 47, hence the three blanks expected between them.
  for (int record = 1; record <= 3000; ++record) console.WriteLineAt(47, 5, std::to_string(record));
  WriteAt(console, 1, 7, "Z\xc3\xbcrich");
  console.Flush();
  EXPECT_EQ(terminal.Row(5), std::string(19, ' ') + "Individual record  RIN #   3000");
  EXPECT_EQ(terminal.Row(6), "") << "every line break went to column 1 of row 6";
  EXPECT_EQ(terminal.Row(7), "Z\xc3\xbcrich");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(7, 7));
  EXPECT_EQ(console.Size(), terminal.WindowSize());

  // A line break on the last of the 25 rows has no row below to go to, so the screen moves up by
  // one: row 5 is then read as row 4, and the blank row 6 as row 5.
  console.WriteLineAt(1, 25, "the bottom row");
  console.Flush();
  EXPECT_EQ(terminal.Row(4), std::string(19, ' ') + "Individual record  RIN #   3000") << "scrolled up a row";
  EXPECT_EQ(terminal.Row(5), "") << "the row below it came up blank";
  EXPECT_EQ(terminal.Row(24), "the bottom row");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(1, 25));
}

TEST(TerminalConsoleWin32Test, KeysWithoutACharacterNeverArrive) {
  ON_A_TEST_CONSOLE();
  TestConsole terminal;
  ASSERT_TRUE(terminal.ready()) << "no console for the test";
  TerminalConsole console(terminal.inputFd(), terminal.outputFd());
  // F2, PgDn and Shift carry no character and are no editing keys, so QueueKey drops them. Left it
  // does queue, as an editing key, and ReadKey must still pass over it to reach the q.
  terminal.Press(VK_F2, 0);
  terminal.Press(VK_NEXT, 0);
  terminal.Press(VK_LEFT, 0);
  terminal.Press('X', L'x', LEFT_ALT_PRESSED);
  terminal.Press(VK_SHIFT, 0);
  terminal.Type(L"q");
  EXPECT_EQ(console.ReadKey(), 'q') << "F2, PgDn, Left, Alt-x and Shift are dropped";
  // Alt together with Ctrl, from either side of the keyboard, is no Alt chord to IsAltChord, so
  // the character stays.
  terminal.Press('Q', L'@', LEFT_ALT_PRESSED | RIGHT_CTRL_PRESSED);
  EXPECT_EQ(console.ReadKey(), '@') << "AltGr gives its character";
  // One key event queues both bytes; the second ReadKey takes its byte from the queue without
  // another event.
  terminal.Type(L"\u00fc");
  EXPECT_EQ(console.ReadKey(), '\xc3');
  EXPECT_EQ(console.ReadKey(), '\xbc') << "a letter beyond ASCII, as its UTF-8 bytes";
}

// Asks up to 2000 times, 5 ms apart, so it gives up after some ten seconds.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (condition()) return true;
    Sleep(5);
  }
  return false;
}

// A key as the console's event gives it.
struct Key {
  WORD virtualKey;
  // 0 for a key without a character: only then does QueueKey look at the virtual key.
  wchar_t character;
  DWORD controlKeys = 0;
  WORD repeat = 1;
};

// The virtual key is the low byte of what VkKeyScanW returns; the shift state above it is cut off.
// wchar_t has 16 bits here, so a character beyond the Basic Multilingual Plane becomes two keys,
// one for each surrogate.
std::vector<Key> Typed(const std::wstring& text) {
  std::vector<Key> keys;
  for (wchar_t character : text) keys.push_back({static_cast<WORD>(VkKeyScanW(character) & 0xFF), character});
  return keys;
}

std::vector<Key> operator+(std::vector<Key> first, const std::vector<Key>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const std::vector<Key> kLeft = {{VK_LEFT, 0}};
const std::vector<Key> kRight = {{VK_RIGHT, 0}};
const std::vector<Key> kHome = {{VK_HOME, 0}};
const std::vector<Key> kEnd = {{VK_END, 0}};
const std::vector<Key> kDelete = {{VK_DELETE, 0}};
// Unlike the keys above, Backspace carries a character, so it is queued as a byte.
const std::vector<Key> kBackspace = {{VK_BACK, L'\b'}};
// Takes a capital letter from A to Z and gives its control character: 'A' gives 1, 'E' 5 and 'U'
// 21.
std::vector<Key> Ctrl(char letter) {
  return {{static_cast<WORD>(letter), static_cast<wchar_t>(letter - 'A' + 1), LEFT_CTRL_PRESSED}};
}

struct LineCase {
  const char* name;
  std::vector<Key> keys;
  std::string line;
};

// The prompt ends at column 47: what the row shows after Enter is the
// prompt and the line's last 33 characters at most.
void ExpectLineRead(TestConsole& terminal, const LineCase& c) {
  SCOPED_TRACE(c.name);
  TerminalConsole console(terminal.inputFd(), terminal.outputFd());
  console.ClearScreen();
  WriteAt(console, 10, 5, "Enter drive:\\path\\  of PAF data files ");
  // The console keeps the events until they are read, so all keys can be sent before ReadLine
  // starts, and one thread is enough.
  for (const Key& key : c.keys) terminal.Press(key.virtualKey, key.character, key.controlKeys, key.repeat);
  terminal.Press(VK_RETURN, L'\r');
  EXPECT_EQ(console.ReadLine(), c.line);
  console.Flush();
  // Columns 48 to 80 are 33 cells. A longer line is expected as its last 32 characters, the last
  // cell staying blank: of 255 x's, 32 show. The sizes count bytes, which equal cells here because
  // the one line that long is ASCII.
  std::string shown = c.line.size() > 33 ? c.line.substr(c.line.size() - 32) : c.line;
  EXPECT_EQ(terminal.Row(5), "         Enter drive:\\path\\  of PAF data files " + shown);
  EXPECT_EQ(terminal.Cursor(), std::make_pair(1, 6)) << "Enter's echo";
}

// The line is edited as on a terminal: the keys the editor takes from a
// terminal's sequences come here from their key events.
TEST(TerminalConsoleWin32Test, ALineIsEditedKeyByKeyAsOnATerminal) {
  ON_A_TEST_CONSOLE();
  TestConsole terminal;
  ASSERT_TRUE(terminal.ready()) << "no console for the test";
  const std::string longLine(300, 'x');
  // Home and three Rights put the cursor on the X of C:\XPAF for Delete. The held Backspace, with
  // a count of 3, takes three F's off PAFFFF. In the half-pair case the b makes QueueCharacter
  // forget the first half; the two literals stay apart because the b would otherwise count as one
  // more hex digit of the escape before it.
  const LineCase cases[] = {
      {"typed as it is", Typed(L"C:\\PAF"), "C:\\PAF"},
      {"Backspace", Typed(L"C:\\PAXX") + kBackspace + kBackspace + Typed(L"F"), "C:\\PAF"},
      {"Left, then typing inserts", Typed(L"C:PAF") + kLeft + kLeft + kLeft + Typed(L"\\"), "C:\\PAF"},
      {"Right", Typed(L"abc") + kLeft + kLeft + kLeft + kRight + Typed(L"X"), "aXbc"},
      {"Home and End", Typed(L"PAF") + kHome + Typed(L"C:") + kEnd + Typed(L"\\"), "C:PAF\\"},
      {"Ctrl-A and Ctrl-E", Typed(L"PAF") + Ctrl('A') + Typed(L"C:") + Ctrl('E') + Typed(L"\\"), "C:PAF\\"},
      {"Delete at the cursor", Typed(L"C:\\XPAF") + kHome + kRight + kRight + kRight + kDelete, "C:\\PAF"},
      {"Ctrl-U removes what is before the cursor", Typed(L"abcXYZ") + kLeft + kLeft + kLeft + Ctrl('U'), "XYZ"},
      {"function, paging and Alt keys change nothing",
       Typed(L"C:") + std::vector<Key>{{VK_F2, 0}, {VK_NEXT, 0}, {VK_UP, 0}, {VK_INSERT, 0}, {'X', L'x', LEFT_ALT_PRESSED}} +
           Typed(L"\\PAF"),
       "C:\\PAF"},
      {"a held key, one event for many presses",
       Typed(L"PAFFFF") + std::vector<Key>{{VK_BACK, L'\b', 0, 3}}, "PAF"},
      {"letters beyond Latin-1, and beyond the Basic Multilingual Plane as a surrogate pair",
       Typed(L"C:\\\u0395\u03bb\u5bb6\U0001F333") + kLeft + Typed(L"\u00e9"),
       "C:\\\xce\x95\xce\xbb\xe5\xae\xb6\xc3\xa9\xf0\x9f\x8c\xb3"},
      {"half a surrogate pair leads to nothing", Typed(L"a\xd83c") + Typed(L"b\xdf33"), "ab"},
      {"the line keeps 255 bytes", Typed(std::wstring(300, L'x')), longLine.substr(0, 255)},
  };
  for (const LineCase& c : cases) ExpectLineRead(terminal, c);
}

// A console whose window changes size garbles what it shows (it wraps the
// rows anew): the screen is drawn again from the shadow, where a key or a
// line is awaited.
TEST(TerminalConsoleWin32Test, AResizedWindowIsDrawnAnew) {
  ON_A_TEST_CONSOLE();
  TestConsole terminal;
  ASSERT_TRUE(terminal.ready()) << "no console for the test";
  TerminalConsole console(terminal.inputFd(), terminal.outputFd());
  console.ClearScreen();
  console.WriteLineAt(27, 5, "*****  WARNING  *****");
  WriteAt(console, 14, 14, "Press <^P>rocede to continue or <Q>uit to terminate");
  console.Flush();
  // Overwrite changes the cells without |console| knowing. Row 9 is blank in the shadow, so the
  // redraw has to blank it as well.
  terminal.Overwrite(5, L"garbled by the resize");
  terminal.Overwrite(9, L"and more");
  // The event comes before the q in the input, so the redraw is done by the time ReadKey returns
  // the key.
  terminal.Resize();
  terminal.Type(L"q");
  EXPECT_EQ(console.ReadKey(), 'q');
  EXPECT_EQ(terminal.Row(5), std::string(26, ' ') + "*****  WARNING  *****");
  EXPECT_EQ(terminal.Row(9), "");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(65, 14));

  console.ClearScreen();
  WriteAt(console, 10, 5, "Enter drive:\\path\\  of PAF data files ");
  // ReadLine waits for input, so it runs on a thread of its own. Until reading.get() returns, this
  // thread leaves |console| alone and works through |terminal|.
  std::future<std::optional<std::string>> reading = std::async(std::launch::async, [&] { return console.ReadLine(); });
  terminal.Type(L"C:\\P");
  const std::string prompt = "         Enter drive:\\path\\  of PAF data files ";
  // Without this wait the row could be overwritten before the first keys are echoed, and the
  // resize would not fall in the middle of the line.
  ASSERT_TRUE(WaitUntil([&] { return terminal.Row(5) == prompt + "C:\\P"; })) << terminal.Row(5);
  terminal.Overwrite(5, L"garbled");
  terminal.Resize();
  terminal.Type(L"AF\r");
  EXPECT_EQ(reading.get(), "C:\\PAF");
  EXPECT_EQ(terminal.Row(5), prompt + "C:\\PAF");
}

// A line is echoed where the prompt ends; what the program writes after
// it goes below it and leaves the echo in place.
TEST(TerminalConsoleWin32Test, ALineIsEchoedWhereThePromptEnds) {
  ON_A_TEST_CONSOLE();
  TestConsole terminal;
  ASSERT_TRUE(terminal.ready()) << "no console for the test";
  TerminalConsole console(terminal.inputFd(), terminal.outputFd());
  console.ClearScreen();
  WriteAt(console, 10, 5, "Enter drive:\\path\\  of PAF data files ");
  terminal.Type(L"C:\\PAF\r");
  EXPECT_EQ(console.ReadLine(), "C:\\PAF");
  // Enter left the cursor at column 1 of row 6, so this goes there. The > then changes row 5,
  // which DrawShadow writes whole: the echo stays only if the shadow holds it too.
  console.Write("next");
  WriteAt(console, 1, 5, ">");
  console.Flush();
  EXPECT_EQ(terminal.Row(5), ">        Enter drive:\\path\\  of PAF data files C:\\PAF") << "drawn again with its echo";
  EXPECT_EQ(terminal.Row(6), "next");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(2, 5));
}

TEST(TerminalConsoleWin32Test, TellsTheSizeOfTheWindowNotOfTheBuffer) {
  ON_A_TEST_CONSOLE();
  TestConsole terminal;
  ASSERT_TRUE(terminal.ready()) << "no console for the test";
  const ScreenSize window = terminal.WindowSize();
  ASSERT_TRUE(SetConsoleScreenBufferSize(reinterpret_cast<HANDLE>(_get_osfhandle(terminal.outputFd())),
                                         COORD{static_cast<SHORT>(window.columns), 300}));
  TerminalConsole console(terminal.inputFd(), terminal.outputFd());
  EXPECT_EQ(console.Size(), window) << "the buffer has 300 rows";
}

}  // namespace
}  // namespace rollshear
