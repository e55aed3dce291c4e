/*
 * Finds the user's directories from environment variables and writes UTC times as text. Both
 * directories pass through one helper, which gives UTF-8 with forward slashes, or an empty string
 * for an unset variable. The state directory falls back to a folder below the home directory.
 */
#include "platform/host_environment.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/win32/path_text.h"
#include "platform/win32/utf16.h"

namespace rollshear {
namespace {

std::string EnvironmentPath(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  // The first call counts the terminating null and the second does not, so this cuts it off.
  value.resize(length);
  return WithoutTrailingSeparators(WithForwardSlashes(Utf8Of(value)));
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

std::string FormatUtcTimestamp(std::int64_t secondsSinceEpoch) {
  const auto moment = static_cast<__time64_t>(secondsSinceEpoch);
  std::tm parts{};
  // A moment the C library cannot convert gives an empty string.
  if (_gmtime64_s(&parts, &moment) != 0) return {};
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

}  // namespace rollshear
