// The console on a Windows console of the test's own: what the screen's
// cells show, whatever the console does with the virtual-terminal mode,
// and the keys read from its input. The console is a pseudo console (which
// needs no window, as none can be had under wine without a display), and
// each test's body runs in this program started again on it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "platform/terminal_console.h"
#include "platform/win32/utf16.h"

namespace rollshear {
namespace {

constexpr const wchar_t* kChildVariable = L"ROLLSHEAR_CONSOLE_TEST_CHILD";

// The pseudo console calls, looked up at run time: the program is built
// for Windows versions older than they are.
using PseudoConsole = void*;
using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ClosePseudoConsoleCall = void(WINAPI*)(PseudoConsole);
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

template <typename Call>
Call KernelCall(const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

bool OnTheTestConsole() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

std::string ReadAll(HANDLE file) {
  std::string bytes;
  char chunk[4096];
  DWORD count = 0;
  while (ReadFile(file, chunk, sizeof chunk, &count, nullptr) && count > 0) bytes.append(chunk, count);
  return bytes;
}

struct ChildRun {
  DWORD exitCode = 1;
  std::string report;
};

constexpr DWORD kChildDeadlineMs = 60 * 1000;

// A file for the child's report: a pipe would not end while a process the
// child started (wine starts its desktop process so) holds it.
HANDLE CreateReportFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::wstring ReportPath() {
  wchar_t directory[MAX_PATH];
  wchar_t path[MAX_PATH];
  GetTempPathW(MAX_PATH, directory);
  GetTempFileNameW(directory, L"rsc", 0, path);
  return path;
}

// Starts this program on |console| with its standard output in |report|,
// to run the current test alone; false when it could not be started.
bool StartOnConsole(void* console, HANDLE report, PROCESS_INFORMATION& child) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::string list(listSize, '\0');
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = report;
  startup.StartupInfo.hStdError = report;
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &listSize);
  UpdateProcThreadAttribute(startup.lpAttributeList, 0, kPseudoConsoleAttribute, console, sizeof console, nullptr,
                            nullptr);
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                             Utf16Of(std::string(test->test_suite_name()) + "." + test->name());
  SetEnvironmentVariableW(kChildVariable, L"1");
  const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                      nullptr, nullptr, &startup.StartupInfo, &child) != 0;
  SetEnvironmentVariableW(kChildVariable, nullptr);
  DeleteProcThreadAttributeList(startup.lpAttributeList);
  return started;
}

// Starts the current test again, alone, on an 80x25 pseudo console, and
// waits for it; what the console shows is read off its cells by the test
// itself.
ChildRun RunOnAPseudoConsole() {
  const auto createPseudoConsole = KernelCall<CreatePseudoConsoleCall>("CreatePseudoConsole");
  const auto closePseudoConsole = KernelCall<ClosePseudoConsoleCall>("ClosePseudoConsole");
  HANDLE keysRead = nullptr, keysWrite = nullptr, shownRead = nullptr, shownWrite = nullptr;
  CreatePipe(&keysRead, &keysWrite, nullptr, 0);
  CreatePipe(&shownRead, &shownWrite, nullptr, 0);
  PseudoConsole console = nullptr;
  ChildRun run;
  if (!createPseudoConsole || !closePseudoConsole ||
      FAILED(createPseudoConsole(COORD{80, 25}, keysRead, shownWrite, 0, &console))) {
    run.report = "no pseudo console";
    return run;
  }
  // What the console sends on to its terminal is not looked at, but it is
  // read, so that the console never waits for room.
  std::thread shown([shownRead] { ReadAll(shownRead); });

  const std::wstring reportPath = ReportPath();
  HANDLE report = CreateReportFile(reportPath);
  PROCESS_INFORMATION child{};
  if (!StartOnConsole(console, report, child)) {
    run.report = "the test could not be started on the console";
  } else if (WaitForSingleObject(child.hProcess, kChildDeadlineMs) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 1);
    run.report = "the test on the console did not end in time";
  } else {
    GetExitCodeProcess(child.hProcess, &run.exitCode);
    SetFilePointer(report, 0, nullptr, FILE_BEGIN);
    run.report = ReadAll(report);
  }
  if (child.hProcess) CloseHandle(child.hProcess);
  if (child.hThread) CloseHandle(child.hThread);
  CloseHandle(report);
  DeleteFileW(reportPath.c_str());
  closePseudoConsole(console);
  CloseHandle(keysWrite);
  CloseHandle(shownWrite);
  shown.join();
  CloseHandle(keysRead);
  CloseHandle(shownRead);
  return run;
}

// The test's body runs on the console; here it only says how that went.
#define ON_A_TEST_CONSOLE()                                           \
  if (!OnTheTestConsole()) {                                          \
    const ChildRun run = RunOnAPseudoConsole();                       \
    EXPECT_EQ(run.exitCode, 0u) << "on the console:\n" << run.report; \
    return;                                                           \
  }

class TestConsole {
 public:
  TestConsole() {
    output_ = Open(L"CONOUT$");
    input_ = Open(L"CONIN$");
    outputFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(output_), _O_BINARY);
    inputFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(input_), _O_BINARY);
    FlushConsoleInputBuffer(input_);
  }
  ~TestConsole() {
    _close(outputFd_);
    _close(inputFd_);
  }
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  bool ready() const { return output_ != INVALID_HANDLE_VALUE && input_ != INVALID_HANDLE_VALUE; }
  int outputFd() const { return outputFd_; }
  int inputFd() const { return inputFd_; }

  // Row |row| of the window (from 1), blanks at its end left out.
  std::string Row(int row) const {
    const SMALL_RECT window = Info().srWindow;
    std::wstring cells(static_cast<std::size_t>(window.Right - window.Left + 1), L' ');
    DWORD read = 0;
    const COORD start{window.Left, static_cast<SHORT>(window.Top + row - 1)};
    ReadConsoleOutputCharacterW(output_, cells.data(), static_cast<DWORD>(cells.size()), start, &read);
    cells.resize(read);
    while (!cells.empty() && cells.back() == L' ') cells.pop_back();
    return Utf8Of(cells);
  }
  // The cursor's (column, row) in the window, from (1, 1).
  std::pair<int, int> Cursor() const {
    const CONSOLE_SCREEN_BUFFER_INFO info = Info();
    return {info.dwCursorPosition.X - info.srWindow.Left + 1, info.dwCursorPosition.Y - info.srWindow.Top + 1};
  }
  ScreenSize WindowSize() const {
    const SMALL_RECT window = Info().srWindow;
    return {window.Right - window.Left + 1, window.Bottom - window.Top + 1};
  }

  // A key pressed and let go: |character| 0 for a key without one.
  void Press(WORD virtualKey, wchar_t character, DWORD controlKeys = 0) {
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      key.bKeyDown = i == 0;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = virtualKey;
      key.uChar.UnicodeChar = character;
      key.dwControlKeyState = controlKeys;
    }
    DWORD written = 0;
    WriteConsoleInputW(input_, records, 2, &written);
  }
  void Type(const std::wstring& text) {
    for (wchar_t character : text) {
      Press(character == L'\r' ? VK_RETURN : static_cast<WORD>(VkKeyScanW(character) & 0xFF), character);
    }
  }

 private:
  static HANDLE Open(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
  }
  CONSOLE_SCREEN_BUFFER_INFO Info() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output_, &info);
    return info;
  }

  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  int outputFd_ = -1;
  int inputFd_ = -1;
};

// The screens the program draws one after the other, each begun where the
// last one's prompt left the cursor: a console that takes the
// virtual-terminal mode and prints the sequences as text (wine's) broke
// them in the middle of a row.
TEST(TerminalConsoleWin32Test, ScreensShowWhereTheProgramPutsThem) {
  ON_A_TEST_CONSOLE();
  TestConsole terminal;
  ASSERT_TRUE(terminal.ready()) << "no console for the test";
  TerminalConsole console(terminal.inputFd(), terminal.outputFd());
  EXPECT_EQ(terminal.Row(1), "") << "finding out what the console does with the sequences left no trace";
  EXPECT_EQ(terminal.Cursor(), std::make_pair(1, 1));
  console.ClearScreen();
  WriteAt(console, 14, 14, "Press <^P>rocede to continue or <Q>uit to terminate");
  console.Flush();
  EXPECT_EQ(terminal.Row(14), std::string(13, ' ') + "Press <^P>rocede to continue or <Q>uit to terminate");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(65, 14));

  console.ClearScreen();
  WriteAt(console, 10, 5, "Enter drive:\\path\\  of PAF data files ");
  console.Flush();
  EXPECT_EQ(terminal.Row(5), "         Enter drive:\\path\\  of PAF data files");
  EXPECT_EQ(terminal.Row(6), "");
  EXPECT_EQ(terminal.Row(14), "") << "the screen before was cleared";
  EXPECT_EQ(terminal.Cursor(), std::make_pair(48, 5));

  console.ClearScreen();
  console.WriteLineAt(20, 5, "Individual record  RIN # ");
  for (int record = 1; record <= 3000; ++record) console.WriteLineAt(47, 5, std::to_string(record));
  WriteAt(console, 1, 7, "Z\xc3\xbcrich");
  console.Flush();
  EXPECT_EQ(terminal.Row(5), std::string(19, ' ') + "Individual record  RIN #   3000");
  EXPECT_EQ(terminal.Row(6), "") << "every line break went to column 1 of row 6";
  EXPECT_EQ(terminal.Row(7), "Z\xc3\xbcrich");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(7, 7));
  EXPECT_EQ(console.Size(), terminal.WindowSize());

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
  terminal.Press(VK_F2, 0);
  terminal.Press(VK_NEXT, 0);
  terminal.Press(VK_LEFT, 0);
  terminal.Press('X', L'x', LEFT_ALT_PRESSED);
  terminal.Press(VK_SHIFT, 0);
  terminal.Type(L"q");
  EXPECT_EQ(console.ReadKey(), 'q') << "F2, PgDn, Left, Alt-x and Shift are dropped";
  terminal.Press('Q', L'@', LEFT_ALT_PRESSED | RIGHT_CTRL_PRESSED);
  EXPECT_EQ(console.ReadKey(), '@') << "AltGr gives its character";
  terminal.Type(L"\u00fc");
  EXPECT_EQ(console.ReadKey(), '\xc3');
  EXPECT_EQ(console.ReadKey(), '\xbc') << "a letter beyond ASCII, as its UTF-8 bytes";
}

// A line is echoed by the console itself; what the program writes after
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
