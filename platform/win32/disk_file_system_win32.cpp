// The file services on Windows. Paths are UTF-8 in the program and UTF-16
// for the system; "/" and "\" both separate, and the paths handed back use
// "/". Names match without regard to letter case, as Windows matches them.
// Every record operation is one ReadFile or WriteFile at the record's offset,
// handed to the system at once.

// The declarations of Windows 10 1607 (the POSIX-style rename) are needed;
// the program still runs on older Windows, which refuses that rename.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A000002
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/disk_file_system.h"
#include "platform/record_buffer.h"
#include "platform/run_error.h"
#include "platform/win32/utf16.h"

namespace rollshear {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLargestTransfer = 1 << 20;

std::string WithForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A trailing separator goes, except the one of a drive's root ("C:/").
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
  return path;
}

std::string EnvironmentPath(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  value.resize(length);
  return WithoutTrailingSeparators(WithForwardSlashes(Utf8Of(value)));
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Utf16Of(path).c_str()); }

bool IsDirectoryPath(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileW(Utf16Of(path).c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The error numbers the run's open codes are made from, as the POSIX build
// reports them.
int ErrnoOf(DWORD error, const std::string& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED: return IsDirectoryPath(path) ? EISDIR : EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    default: return EIO;
  }
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

class DiskRecordFile : public RecordFile {
 public:
  DiskRecordFile(HANDLE handle, std::size_t recordSize, std::string displayName)
      : handle_(handle), recordSize_(recordSize), displayName_(std::move(displayName)) {}

  ~DiskRecordFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  DiskRecordFile(const DiskRecordFile&) = delete;
  DiskRecordFile& operator=(const DiskRecordFile&) = delete;

  void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) override {
    std::optional<std::uint64_t> offset = RecordOffset(record, buffer.size());
    if (!offset || !ReadWhole(buffer, *offset)) {
      throw RunError(ErrorCode::kReadFailed, "read failed", displayName_, record);
    }
  }

  void ReadRecords(std::int64_t first, std::span<std::uint8_t> buffer) override {
    RequireWholeRecords(buffer.size(), recordSize_);
    std::optional<std::uint64_t> offset = RecordOffset(first, recordSize_);
    if (!offset || !ReadWhole(buffer, *offset)) {
      throw RunError(ErrorCode::kReadFailed, "read failed", displayName_, first);
    }
  }

  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    std::optional<std::uint64_t> offset = RecordOffset(record, buffer.size());
    if (!offset || !WriteWhole(buffer, *offset)) {
      throw RunError(ErrorCode::kWriteFailed, "write failed", displayName_, record);
    }
  }

  void GrowTo(std::int64_t bytes) override {
    const std::int64_t length = LengthInBytes();
    if (bytes <= length) return;
    // The new end; the bytes before it read as zero.
    LARGE_INTEGER end{};
    end.QuadPart = bytes;
    if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
      throw RunError(ErrorCode::kWriteFailed, "write failed", displayName_,
                     length / static_cast<std::int64_t>(recordSize_));
    }
  }

  std::int64_t LengthInBytes() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) throw RunError(ErrorCode::kSizeFailed, "size failed", displayName_);
    return static_cast<std::int64_t>(size.QuadPart);
  }

  void Sync() override {
    if (!FlushFileBuffers(handle_)) throw RunError(ErrorCode::kFlushFailed, "flush failed", displayName_);
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    HANDLE handle = handle_;
    // Released even when CloseHandle reports an error, so it is never
    // closed twice.
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) throw RunError(ErrorCode::kCloseFailed, "close failed", displayName_);
  }

  std::size_t recordSize() const override { return recordSize_; }
  const std::string& displayName() const override { return displayName_; }

 private:
  std::optional<std::uint64_t> RecordOffset(std::int64_t record, std::size_t bufferSize) const {
    RequireOneRecord(bufferSize, recordSize_);
    const auto size = static_cast<std::int64_t>(recordSize_);
    if (record < 0 || record > std::numeric_limits<std::int64_t>::max() / size - 1) return std::nullopt;
    return static_cast<std::uint64_t>(record * size);
  }

  bool ReadWhole(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
      OVERLAPPED position = At(offset + done);
      DWORD count = 0;
      const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, kLargestTransfer));
      // An error, or the record runs past the end.
      if (!ReadFile(handle_, buffer.data() + done, wanted, &count, &position) || count == 0) return false;
      done += count;
    }
    return true;
  }

  bool WriteWhole(std::span<const std::uint8_t> buffer, std::uint64_t offset) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
      OVERLAPPED position = At(offset + done);
      DWORD count = 0;
      const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, kLargestTransfer));
      if (!WriteFile(handle_, buffer.data() + done, wanted, &count, &position) || count == 0) return false;
      done += count;
    }
    return true;
  }

  HANDLE handle_;
  std::size_t recordSize_;
  std::string displayName_;
};

bool WriteAll(HANDLE handle, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kLargestTransfer));
    if (!WriteFile(handle, bytes.data() + done, wanted, &count, nullptr) || count == 0) return false;
    done += count;
  }
  return true;
}

std::optional<FileSystem::Bytes> ReadAll(HANDLE handle) {
  FileSystem::Bytes bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(handle, chunk, sizeof chunk, &count, nullptr)) return std::nullopt;
    if (count == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
}

// The directory a path not made yet would be written in: "." for a bare
// name, the root for a path at the top ("C:/", "/").
std::string ParentPath(const std::string& path) {
  const std::string trimmed = WithoutTrailingSeparators(path);
  const std::size_t separator = trimmed.find_last_of("/\\");
  if (separator == std::string::npos) return trimmed.size() == 2 && trimmed[1] == ':' ? trimmed : ".";
  if (separator == 0) return trimmed.substr(0, 1);
  if (separator == 2 && trimmed[1] == ':') return trimmed.substr(0, 3);
  return trimmed.substr(0, separator);
}

// The name of an existing entry as the directory spells it, in its own
// letter case; empty when there is none.
std::wstring NameOnDisk(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  FindClose(search);
  return found.cFileName;
}

// |to| with its last name in the letter case of the entry it replaces, so
// that a file put in place of NAME2.DAT keeps that name as the user knows it.
std::wstring TargetKeepingItsCase(const std::string& to) {
  std::wstring target = Utf16Of(to);
  const std::wstring onDisk = NameOnDisk(target);
  if (onDisk.empty() || onDisk.size() > target.size()) return target;
  const std::size_t nameStart = target.size() - onDisk.size();
  if (nameStart > 0 && target[nameStart - 1] != L'/' && target[nameStart - 1] != L'\\' &&
      target[nameStart - 1] != L':') {
    return target;
  }
  if (CompareStringOrdinal(target.c_str() + nameStart, -1, onDisk.c_str(), -1, TRUE) != CSTR_EQUAL) return target;
  target.replace(nameStart, onDisk.size(), onDisk);
  return target;
}

// Replaces |target| the way POSIX rename does, so that handles still open
// on the replaced file keep its bytes (Windows 10 1607 and later, on NTFS);
// false where the system or the file system does not offer it.
bool RenameWithPosixSemantics(const std::string& from, const std::wstring& target) {
  HANDLE source = CreateFileW(Utf16Of(from).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return false;
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> storage(sizeof(FILE_RENAME_INFO) + nameBytes + sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(target.begin(), target.end(), rename->FileName);
  const bool renamed =
      SetFileInformationByHandle(source, FileRenameInfoEx, rename, static_cast<DWORD>(storage.size())) != 0;
  CloseHandle(source);
  return renamed;
}

bool IsEmptyDirectory(DiskFileSystem& fs, const std::string& path) {
  return IsDirectoryPath(path) && fs.ListDirectory(path).empty();
}

std::uint64_t HashOf(const std::wstring& text) {
  // FNV-1a: equal for equal volume roots, whatever the run.
  std::uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : text) {
    hash ^= static_cast<std::uint64_t>(towlower(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// The volume a path lies on, told by the name of its root ("C:\\", a
// mount point). The volume serial number would do too, but not every
// volume has one (wine's drives, network shares).
std::uint64_t VolumeOf(const std::wstring& path) {
  wchar_t root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH)) return HashOf(path);
  return HashOf(root);
}

}  // namespace

OpenResult DiskFileSystem::OpenRecordFile(const std::string& path, std::size_t recordSize,
                                          const std::string& displayName) {
  HANDLE handle = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, ErrnoOf(GetLastError(), path)};
  return {std::make_unique<DiskRecordFile>(handle, recordSize, displayName), 0};
}

bool DiskFileSystem::CreateEmptyFile(const std::string& path) {
  HANDLE handle = OpenHandle(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  return CloseHandle(handle) != 0;
}

bool DiskFileSystem::CanOpenForReading(const std::string& path) {
  // Without backup semantics a directory does not open.
  HANDLE handle = OpenHandle(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

bool DiskFileSystem::Exists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool DiskFileSystem::Erase(const std::string& path) { return DeleteFileW(Utf16Of(path).c_str()) != 0; }

std::vector<std::string> DiskFileSystem::ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  std::string pattern = directory;
  if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += '/';
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Utf16Of(pattern + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::string DiskFileSystem::HomeDirectory() { return EnvironmentPath(L"USERPROFILE"); }

std::optional<FileSystem::Bytes> DiskFileSystem::ReadWholeFile(const std::string& path) {
  HANDLE handle = OpenHandle(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<Bytes> bytes = ReadAll(handle);
  CloseHandle(handle);
  return bytes;
}

bool DiskFileSystem::WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
  HANDLE handle = OpenHandle(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(handle, bytes) && FlushFileBuffers(handle);
  const bool closed = CloseHandle(handle) != 0;
  if (written && closed) return true;
  DeleteFileW(Utf16Of(path).c_str());
  return false;
}

bool DiskFileSystem::MakeDirectories(const std::string& path) {
  // Each CreateDirectory may fail because the directory is there already
  // (or is a drive); whether the whole path became a directory is what counts.
  for (std::size_t separator = path.find_first_of("/\\", 1); separator != std::string::npos;
       separator = path.find_first_of("/\\", separator + 1)) {
    CreateDirectoryW(Utf16Of(path.substr(0, separator)).c_str(), nullptr);
  }
  CreateDirectoryW(Utf16Of(path).c_str(), nullptr);
  return IsDirectory(path);
}

bool DiskFileSystem::IsDirectory(const std::string& path) { return IsDirectoryPath(path); }

bool DiskFileSystem::RemoveDirectoryWithFiles(const std::string& path) {
  if (!IsDirectoryPath(path)) return false;
  const std::vector<std::string> names = ListDirectory(path);
  for (const std::string& name : names) {
    const DWORD attributes = AttributesOf(path + "/" + name);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  }
  for (const std::string& name : names) {
    if (!DeleteFileW(Utf16Of(path + "/" + name).c_str())) return false;
  }
  return RemoveDirectoryW(Utf16Of(path).c_str()) != 0;
}

// The names in a directory are made durable by the moves that write
// through; a directory handle is flushed where the file system allows it.
bool DiskFileSystem::SyncDirectory(const std::string& path) {
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return IsDirectoryPath(path);
  FlushFileBuffers(handle);
  return CloseHandle(handle) != 0 && IsDirectoryPath(path);
}

bool DiskFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  const DWORD source = AttributesOf(from);
  if (source == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD existing = AttributesOf(to);
  const bool targetIsDirectory = existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((source & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (targetIsDirectory) return false;
    const std::wstring target = TargetKeepingItsCase(to);
    if (RenameWithPosixSemantics(from, target)) return true;
    return MoveFileExW(Utf16Of(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  // A directory cannot be moved over another in one step on Windows: an
  // empty one in the way is removed first. Only the backup's own folders
  // move this way, never the data files.
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (!IsEmptyDirectory(*this, to) || !RemoveDirectoryW(Utf16Of(to).c_str())) return false;
  }
  return MoveFileExW(Utf16Of(from).c_str(), Utf16Of(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

std::optional<SpaceInfo> DiskFileSystem::SpaceAt(const std::string& path) {
  std::string existing = path;
  while (!Exists(existing)) {
    const DWORD error = GetLastError();
    std::string parent = ParentPath(existing);
    if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) || parent == existing) return std::nullopt;
    existing = std::move(parent);
  }
  if (!IsDirectoryPath(existing)) existing = ParentPath(existing);
  std::string directory = existing;
  if (!IsSeparator(directory.back())) directory += '/';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(Utf16Of(directory).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return SpaceInfo{available.QuadPart, VolumeOf(Utf16Of(directory))};
}

std::optional<std::string> DiskFileSystem::AbsolutePath(const std::string& path) {
  const std::wstring wide = Utf16Of(path);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  const std::string absolute = WithoutTrailingSeparators(WithForwardSlashes(Utf8Of(full)));
  if (!Exists(absolute)) return std::nullopt;
  return absolute;
}

std::string DiskFileSystem::StateDirectory() {
  const std::string local = EnvironmentPath(L"LOCALAPPDATA");
  if (!local.empty()) return local;
  return HomeDirectory() + "/AppData/Local";
}

std::string DiskFileSystem::UtcTimestamp() {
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
  if (_gmtime64_s(&parts, &moment) != 0) return {};
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

}  // namespace rollshear
