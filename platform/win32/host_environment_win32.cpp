/*
 * Tells the program about its Windows host: the user's directories, UTC times as text, and whether
 * a recorded process still runs. Directories come from environment variables as UTF-8 with forward
 * slashes. ThisProcess records a process number with its creation time; ProcessRunning checks
 * both, since Windows reuses numbers.
 */
#include "platform/host_environment.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "platform/win32/path_text.h"
#include "platform/win32/utf16.h"

namespace rollshear {
namespace {

std::string EnvironmentPath(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  // The size asked for counts the terminating null and the second call's length does not, so the
  // resize drops it: "C:\Users" needs 9 and keeps 8.
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  value.resize(length);
  return WithoutTrailingSeparators(WithForwardSlashes(Utf8Of(value)));
}

// When the process started, as the system counts it (100 ns since 1601).
std::optional<std::uint64_t> CreationOf(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::string SystemEnvironment::HomeDirectory() { return EnvironmentPath(L"USERPROFILE"); }

std::string SystemEnvironment::StateDirectory() {
  const std::string local = EnvironmentPath(L"LOCALAPPDATA");
  if (!local.empty()) return local;
  const std::string home = HomeDirectory();
  if (home.empty()) return {};
  return home + "/AppData/Local";
}

std::string SystemEnvironment::UtcTimestamp() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

ProcessIdentity SystemEnvironment::ThisProcess() {
  wchar_t host[256] = {};
  DWORD length = sizeof host / sizeof host[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, host, &length)) length = 0;
  ProcessIdentity process{Utf8Of(std::wstring(host, length)), "windows",
                          static_cast<std::int64_t>(GetCurrentProcessId()), ""};
  // If the creation time cannot be read, start stays empty, and ProcessRunning then gives no
  // answer for a process that has not ended.
  if (const std::optional<std::uint64_t> created = CreationOf(GetCurrentProcess())) {
    process.start = std::to_string(*created);
  }
  return process;
}

std::optional<bool> SystemEnvironment::ProcessRunning(const ProcessIdentity& process) {
  // The cast below keeps 32 bits: 4294967297 would become 1 and ask about another process.
  if (process.number <= 0 || process.number > 0xFFFFFFFF) return std::nullopt;
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.number));
  if (handle == nullptr) {
    // Windows refuses a number that no process has so; another user's
    // process may be closed to this one.
    if (GetLastError() == ERROR_INVALID_PARAMETER) return false;
    return std::nullopt;
  }
  // A process object outlives its process while a handle to it is open, so a successful
  // OpenProcess does not yet mean it runs.
  DWORD exitCode = 0;
  const bool ended = GetExitCodeProcess(handle, &exitCode) && exitCode != STILL_ACTIVE;
  const std::optional<std::uint64_t> created = CreationOf(handle);
  CloseHandle(handle);
  if (ended) return false;
  if (!created || process.start.empty()) return std::nullopt;
  // The same number with another creation time belongs to a later process, so the recorded one is
  // gone.
  return std::to_string(*created) == process.start;
}

std::string FormatUtcTimestamp(std::int64_t secondsSinceEpoch) {
  const auto moment = static_cast<__time64_t>(secondsSinceEpoch);
  std::tm parts{};
  // A moment the C runtime cannot convert gives an empty string; 0 gives "1970-01-01T00:00:00Z".
  if (_gmtime64_s(&parts, &moment) != 0) return {};
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

}  // namespace rollshear
