/*
 * Runs the current test alone in a second process on an 80 by 25 pseudo console, and lets that
 * process read the console's cells and feed its input. RunOnAPseudoConsole marks the child with an
 * environment variable, which OnTheTestConsole looks for, then waits for it and returns its exit
 * code and its output. The child's standard output goes to a report file, so TestConsole opens the
 * console by name instead. Its rows and columns count from 1 at the window's top left, and its
 * keys and resizes are records written to the console's input.
 */
#include "platform/win32/test_console.h"

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/utf16.h"

namespace rollshear::testing {
namespace {

constexpr const wchar_t* kChildVariable = L"ROLLSHEAR_CONSOLE_TEST_CHILD";

// The pseudo console calls, looked up at run time: the program is built
// for Windows versions older than they are.
using PseudoConsole = void*;
using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ClosePseudoConsoleCall = void(WINAPI*)(PseudoConsole);
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

// Null when kernel32 has no such function, so callers test the result first. Nothing checks that
// |Call| matches the function's real signature.
template <typename Call>
Call KernelCall(const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Reads to the end of a file, or, on a pipe, until its last write end is closed.
std::string ReadAll(HANDLE file) {
  std::string bytes;
  char chunk[4096];
  DWORD count = 0;
  while (ReadFile(file, chunk, sizeof chunk, &count, nullptr) && count > 0) bytes.append(chunk, count);
  return bytes;
}

constexpr DWORD kChildDeadlineMs = 60 * 1000;

// A file for the child's report: a pipe would not end while a process the
// child started (wine starts its desktop process so) holds it.
HANDLE CreateReportFile(const std::wstring& path) {
  // The handle has to be inheritable, or the child could not use it as its standard output.
  // Sharing for deletion lets the file be deleted while another process still has it open.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::wstring ReportPath() {
  wchar_t directory[MAX_PATH];
  wchar_t path[MAX_PATH];
  GetTempPathW(MAX_PATH, directory);
  // With 0 as its number the call picks an unused name and creates the file, which CREATE_ALWAYS
  // then opens over.
  GetTempFileNameW(directory, L"rsc", 0, path);
  return path;
}

// Starts this program on |console| with its standard output in |report|,
// to run the current test alone; false when it could not be started.
bool StartOnConsole(void* console, HANDLE report, PROCESS_INFORMATION& child) {
  // Set only while a test runs, so this must be called from inside one.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  SIZE_T listSize = 0;
  // This first call fails by design and only tells the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::string list(listSize, '\0');
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = report;
  startup.StartupInfo.hStdError = report;
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &listSize);
  // The attribute's value is the console handle itself, not a pointer to it.
  UpdateProcThreadAttribute(startup.lpAttributeList, 0, kPseudoConsoleAttribute, console, sizeof console, nullptr,
                            nullptr);
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                             Utf16Of(std::string(test->test_suite_name()) + "." + test->name());
  // The child gets a copy of this process's environment. The variable is removed again right after
  // the start, or this process would take itself for the child.
  SetEnvironmentVariableW(kChildVariable, L"1");
  const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                      nullptr, nullptr, &startup.StartupInfo, &child) != 0;
  SetEnvironmentVariableW(kChildVariable, nullptr);
  DeleteProcThreadAttributeList(startup.lpAttributeList);
  return started;
}

}  // namespace

// The size asked for includes the closing null, so it is above 0 whenever the variable is set.
bool OnTheTestConsole() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

// What the console shows is read off its cells by the test itself.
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
    // The child wrote through the same open file, which shares one position, so that now stands
    // after its last byte.
    SetFilePointer(report, 0, nullptr, FILE_BEGIN);
    run.report = ReadAll(report);
  }
  if (child.hProcess) CloseHandle(child.hProcess);
  if (child.hThread) CloseHandle(child.hThread);
  CloseHandle(report);
  DeleteFileW(reportPath.c_str());
  // The order matters: |shown| ends only when no write end of its pipe is left, so the console and
  // |shownWrite| are closed before the join. It must still be reading while the console closes, as
  // that can send more output, and it uses |shownRead| until it ends.
  closePseudoConsole(console);
  CloseHandle(keysWrite);
  CloseHandle(shownWrite);
  shown.join();
  CloseHandle(keysRead);
  CloseHandle(shownRead);
  return run;
}

TestConsole::TestConsole() {
  const auto open = [](const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
  };
  output_ = open(L"CONOUT$");
  input_ = open(L"CONIN$");
  // The descriptor takes over the handle: _close closes both, so the destructor needs no
  // CloseHandle.
  outputFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(output_), _O_BINARY);
  inputFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(input_), _O_BINARY);
  FlushConsoleInputBuffer(input_);
}

TestConsole::~TestConsole() {
  _close(outputFd_);
  _close(inputFd_);
}

// Blanks at the end are cut, so a blank that was written there looks like an empty cell. If the
// read fails, |read| stays 0 and the row is empty.
std::string TestConsole::Row(int row) const {
  const SMALL_RECT window = Info().srWindow;
  std::wstring cells(static_cast<std::size_t>(window.Right - window.Left + 1), L' ');
  DWORD read = 0;
  const COORD start{window.Left, static_cast<SHORT>(window.Top + row - 1)};
  ReadConsoleOutputCharacterW(output_, cells.data(), static_cast<DWORD>(cells.size()), start, &read);
  cells.resize(read);
  while (!cells.empty() && cells.back() == L' ') cells.pop_back();
  return Utf8Of(cells);
}

std::pair<int, int> TestConsole::Cursor() const {
  const CONSOLE_SCREEN_BUFFER_INFO info = Info();
  return {info.dwCursorPosition.X - info.srWindow.Left + 1, info.dwCursorPosition.Y - info.srWindow.Top + 1};
}

ScreenSize TestConsole::WindowSize() const {
  const SMALL_RECT window = Info().srWindow;
  return {window.Right - window.Left + 1, window.Bottom - window.Top + 1};
}

void TestConsole::Overwrite(int row, const std::wstring& text) {
  const SMALL_RECT window = Info().srWindow;
  DWORD written = 0;
  const COORD start{window.Left, static_cast<SHORT>(window.Top + row - 1)};
  // Writes the cells directly and leaves the cursor where it was.
  WriteConsoleOutputCharacterW(output_, text.data(), static_cast<DWORD>(text.size()), start, &written);
}

void TestConsole::Press(WORD virtualKey, wchar_t character, DWORD controlKeys, WORD repeat) {
  INPUT_RECORD records[2]{};
  // The press first, then the release, as a keyboard sends them.
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
    key.bKeyDown = i == 0;
    key.wRepeatCount = repeat;
    key.wVirtualKeyCode = virtualKey;
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = controlKeys;
  }
  DWORD written = 0;
  WriteConsoleInputW(input_, records, 2, &written);
}

void TestConsole::Type(const std::wstring& text) {
  for (wchar_t character : text) {
    Press(character == L'\r' ? VK_RETURN : static_cast<WORD>(VkKeyScanW(character) & 0xFF), character);
  }
}

// Only queues the event, with the buffer size as it is; the window does not change.
void TestConsole::Resize() {
  INPUT_RECORD record{};
  record.EventType = WINDOW_BUFFER_SIZE_EVENT;
  record.Event.WindowBufferSizeEvent.dwSize = Info().dwSize;
  DWORD written = 0;
  WriteConsoleInputW(input_, &record, 1, &written);
}

CONSOLE_SCREEN_BUFFER_INFO TestConsole::Info() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output_, &info);
  return info;
}

}  // namespace rollshear::testing
