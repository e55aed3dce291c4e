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
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/disk_file_system.h"
#include "platform/record_buffer.h"
#include "platform/run_error.h"
#include "platform/win32/path_text.h"
#include "platform/win32/utf16.h"

namespace rollshear {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLargestTransfer = 1 << 20;
// What a run does to a data file: reads it, rewrites it in place, replaces
// or erases it.
constexpr DWORD kChangeAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
// The attributes a data file's access keeps through a run and a restore:
// those a user gives a file on purpose. The others say what the system did
// with it (archive, compressed, indexed...).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Utf16Of(path).c_str()); }

// The name |name| in the directory.
std::string InDirectory(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && !IsSeparator(path.back())) path += '/';
  return path.append(name);
}

// The system's full form of the path, with "/"; nothing when it has none.
std::optional<std::string> FullPathOf(const std::string& path) {
  const std::wstring wide = Utf16Of(path);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  return WithForwardSlashes(Utf8Of(full));
}

// The path of an existing file or directory as the system names it once
// opened, without the "\\?\" of its own namespace; nothing when it cannot be
// opened, and the path as it is when the file system cannot tell (some
// network redirectors, a volume without a drive letter).
std::optional<std::wstring> FinalPathOf(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A buffer too small is told the room the name takes with its NUL.
    if (length < final.size()) break;
    final.resize(length);
  }
  CloseHandle(handle);
  if (length == 0) return path;
  final.resize(length);
  constexpr std::wstring_view kShare = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kOwnNamespace = L"\\\\?\\";
  if (final.starts_with(kShare)) return L"\\\\" + final.substr(kShare.size());
  if (final.starts_with(kOwnNamespace)) return final.substr(kOwnNamespace.size());
  return final;
}

// Whether the path names a device rather than a file or a directory: "NUL"
// or "COM1" in any directory (Windows maps those names to devices, before
// Windows 11 with any extension too), "//./PhysicalDrive0", "//./pipe/name".
// The system's full form of the path tells: it puts a device in the device
// namespace, "//./" or "//?/", where only the paths of a drive ("//?/C:/...")
// and of a share ("//?/UNC/server/...") lead to files.
bool IsDevicePath(const std::string& path) {
  const std::optional<std::string> full = FullPathOf(path);
  if (!full || !(full->starts_with("//./") || full->starts_with("//?/"))) return false;
  const std::string_view rest = std::string_view(*full).substr(4);
  const bool onADrive = rest.size() >= 3 && rest[1] == ':' && rest[2] == '/';
  const bool onAShare = rest.size() >= 4 && CompareStringOrdinal(Utf16Of(rest.substr(0, 4)).c_str(), 4, L"UNC/", 4,
                                                                 TRUE) == CSTR_EQUAL;
  return !onADrive && !onAShare;
}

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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED: return IsDirectoryPath(path) ? EISDIR : EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    default: return EIO;
  }
}

// What tells the file or directory |handle| is open on from every other of
// the host: its volume's serial number and its file index.
std::string IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "volume %08lX index %08lX%08lX",
                static_cast<unsigned long>(information.dwVolumeSerialNumber),
                static_cast<unsigned long>(information.nFileIndexHigh),
                static_cast<unsigned long>(information.nFileIndexLow));
  return text;
}

// Marks the file |handle| is open on (with DELETE) for deletion: it goes
// once every handle on it is closed.
bool DeleteThrough(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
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

  std::string identity() override { return IdentityOfHandle(handle_); }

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

struct OpenedHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;  // invalid when the open was refused
  int error = 0;                         // the error number then
};

// Opens a regular file, links followed. A directory does not open without
// backup semantics; a device is refused without being opened at all, as
// opening one may already act (a serial port; a pipe, whose server takes
// the open for a client).
OpenedHandle OpenRegularFile(const std::string& path, DWORD access) {
  if (IsDevicePath(path)) return {INVALID_HANDLE_VALUE, kNotRegularFileError};
  HANDLE handle = OpenHandle(path, access, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return {handle, ErrnoOf(GetLastError(), path)};
  if (GetFileType(handle) == FILE_TYPE_DISK) return {handle, 0};
  CloseHandle(handle);
  return {INVALID_HANDLE_VALUE, kNotRegularFileError};
}

// No such name, or a directory on its path missing.
bool LeadsNowhere(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

FileStatus StatusFrom(DWORD attributes, std::uint64_t size, bool symbolicLink, std::uint64_t names = 1) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileKind::kDirectory, symbolicLink, 0};
  return {FileKind::kRegular, symbolicLink, size, names};
}

// The path the system gives what |handle| is open on, links followed to
// the end ("C:/data/INDIV2.DAT"); empty when it cannot tell.
std::string FinalPathOf(HANDLE handle) {
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), kForm);
  if (length >= path.size()) {
    path.resize(length);
    length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), kForm);
  }
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  // The long-path form "//?/C:/..." or "//?/UNC/server/..." as a user types it.
  const std::string full = WithForwardSlashes(Utf8Of(path));
  if (full.starts_with("//?/UNC/")) return "//" + full.substr(8);
  return full.starts_with("//?/") ? full.substr(4) : full;
}

// How many names (hard links) the regular file at |path| has; one when that
// cannot be told, and the open that follows says what is wrong.
std::uint64_t NamesOf(const std::string& path) {
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  return known ? information.nNumberOfLinks : 1;
}

std::uint64_t SizeOf(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// What a reparse point leads to, told by opening it as the system follows
// it; links that loop lead nowhere.
std::optional<FileStatus> StatusThroughLink(const std::string& path) {
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (LeadsNowhere(error) || error == ERROR_CANT_RESOLVE_FILENAME) return FileStatus{FileKind::kMissing, true, 0};
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  const DWORD type = GetFileType(handle);
  const std::string target = FinalPathOf(handle);
  CloseHandle(handle);
  if (!known) return std::nullopt;
  if (type != FILE_TYPE_DISK) return FileStatus{FileKind::kSpecial, true, 0, 1, target};
  FileStatus status = StatusFrom(information.dwFileAttributes,
                                 SizeOf(information.nFileSizeHigh, information.nFileSizeLow), true,
                                 information.nNumberOfLinks);
  status.linkTarget = target;
  return status;
}

// What a handle held open stands for (a lock file, a hold on a file),
// given back by closing it at the end, or by the end of the process.
template <class Held>
class HeldHandle : public Held {
 public:
  explicit HeldHandle(HANDLE handle) : handle_(handle) {}
  ~HeldHandle() override { CloseHandle(handle_); }

  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;

 private:
  HANDLE handle_;
};

// Holds the lock file open with write access, shared for reading alone;
// the system deletes it when the handle closes.
using HeldLockFile = HeldHandle<LockFile>;

// The platform's lock on a directory: there is none on Windows.
class NoDirectoryLock : public DirectoryLock {};

// A data file held open for a run.
using HeldFile = HeldHandle<FileHold>;

// Whether a file would not open because another holds it open, or because
// a holder's close is deleting it at this moment. Windows refuses both the
// open and a look at the attributes of a file being deleted with
// ERROR_ACCESS_DENIED; a file merely closed to the user (read-only, or by
// its permissions) still shows its attributes, and in a directory closed to
// the user there is none to show.
bool HeldElsewhere(DWORD error, const std::string& path) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  return error == ERROR_ACCESS_DENIED && AttributesOf(path) == INVALID_FILE_ATTRIBUTES &&
         GetLastError() == ERROR_ACCESS_DENIED;
}

// Why an open of |path| for a change failed with |error|, as a refusal.
UseRefusal RefusalOf(DWORD error, const std::string& path) {
  if (LeadsNowhere(error)) return UseRefusal::kMissing;
  if (HeldElsewhere(error, path)) return UseRefusal::kInUse;
  if (error == ERROR_WRITE_PROTECT) return UseRefusal::kReadOnlyPlace;
  if (error != ERROR_ACCESS_DENIED) return UseRefusal::kOther;
  const DWORD attributes = AttributesOf(path);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return UseRefusal::kOther;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? UseRefusal::kReadOnly : UseRefusal::kNoPermission;
}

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
  if (!IsDirectoryPath(path)) return false;
  const std::optional<std::vector<std::string>> names = fs.ListDirectory(path);
  return names && names->empty();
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

// A security descriptor the system allocated, given back with LocalFree.
struct LocalFreed {
  void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreed>;

SecurityDescriptor DescriptorOf(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return SecurityDescriptor(descriptor);
}

// The user the program runs as, in the system's text form ("S-1-5-21-...").
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> user(size);
  std::wstring text;
  LPWSTR sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

// What the backup store keeps, and a new name file until it takes the
// access of the one it replaces: the user's alone (and the system's, as
// root's on POSIX), inherited by what is made inside, never what the
// parent folder would give.
const SecurityDescriptor& PrivateDescriptor() {
  static const SecurityDescriptor descriptor = [] {
    const std::wstring user = UserSid();
    return user.empty() ? nullptr : DescriptorOf(L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)");
  }();
  return descriptor;
}

// For a create: the private descriptor. Where none can be made, the object
// takes what its folder gives, as without one.
SECURITY_ATTRIBUTES PrivateAttributes() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = PrivateDescriptor().get();
  return attributes;
}

// Opens the file or directory itself, a reparse point not followed; the
// handle is invalid when it is one, or when the open fails.
HANDLE OpenItself(const std::string& path, DWORD access) {
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && GetFileType(handle) == FILE_TYPE_DISK) {
    return handle;
  }
  CloseHandle(handle);
  return INVALID_HANDLE_VALUE;
}

// The owner, group and DACL of what |handle| is open on (READ_CONTROL).
SecurityDescriptor DescriptorOf(HANDLE handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return nullptr;
  }
  return SecurityDescriptor(descriptor);
}

// Gives what |handle| is open on (WRITE_DAC) the descriptor's DACL,
// inheriting from its folder as the descriptor says; and then its owner
// and group where the process may set them (WRITE_OWNER, opened apart).
bool GiveDescriptor(HANDLE handle, const std::string& path, PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return false;
  }
  if (present) {
    const SECURITY_INFORMATION which = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                        ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (SetSecurityInfo(handle, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr) != ERROR_SUCCESS) return false;
  }
  PSID owner = nullptr;
  PSID group = nullptr;
  GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  GetSecurityDescriptorGroup(descriptor, &group, &defaulted);
  if (owner == nullptr && group == nullptr) return true;
  HANDLE owning = OpenItself(path, WRITE_OWNER);
  if (owning == INVALID_HANDLE_VALUE) return true;
  const SECURITY_INFORMATION which =
      (owner != nullptr ? OWNER_SECURITY_INFORMATION : 0) | (group != nullptr ? GROUP_SECURITY_INFORMATION : 0);
  SetSecurityInfo(owning, SE_FILE_OBJECT, which, owner, group, nullptr, nullptr);
  CloseHandle(owning);
  return true;
}

// Whether the SID is one of those that may reach every file anyway, or the
// file's own owner: the system, the administrators, the owner's stand-ins.
bool IsOwnerOrSystem(PSID sid, PSID owner) {
  return (owner != nullptr && EqualSid(sid, owner)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinCreatorOwnerSid) ||
         IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

// Whether the descriptor's DACL lets anyone else in: no DACL at all, or an
// entry that allows anything to another.
bool LetsOthersIn(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
  GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  if (!present || dacl == nullptr) return true;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Mask != 0 && !IsOwnerOrSystem(&allowed->SidStart, owner)) return true;
  }
  return false;
}

// Whether the system takes paths longer than MAX_PATH: Windows 10 and
// later once long paths are enabled (the program's manifest asks for
// them), and wine. A look at a long name that is not there tells: without
// them the system refuses it for its length.
bool LongPathsTaken() {
  static const bool taken = [] {
    wchar_t directory[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, directory);
    const std::wstring probe =
        (length > 0 && length <= MAX_PATH ? std::wstring(directory, length) : std::wstring(L"C:\\")) +
        std::wstring(2 * MAX_PATH, L'x');
    return GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES ||
           GetLastError() != ERROR_FILENAME_EXCED_RANGE;
  }();
  return taken;
}

// The kept attributes in an access's text, after its descriptor:
// " attributes HSR" for hidden, system and read-only, or nothing.
constexpr std::string_view kAttributesWord = " attributes ";
constexpr std::array<std::pair<DWORD, char>, 3> kAttributeLetters = {
    {{FILE_ATTRIBUTE_HIDDEN, 'H'}, {FILE_ATTRIBUTE_SYSTEM, 'S'}, {FILE_ATTRIBUTE_READONLY, 'R'}}};

std::string AttributeWords(DWORD attributes) {
  std::string letters;
  for (const auto& [attribute, letter] : kAttributeLetters) {
    if ((attributes & attribute) != 0) letters += letter;
  }
  return letters.empty() ? "" : std::string(kAttributesWord) + letters;
}

DWORD AttributesNamed(const std::string& words) {
  DWORD attributes = 0;
  for (const auto& [attribute, letter] : kAttributeLetters) {
    if (words.find(letter, kAttributesWord.size()) != std::string::npos) attributes |= attribute;
  }
  return attributes;
}

// Gives |path| the kept attributes the access's words name, the others as
// they are; true at once when it has them.
bool GiveAttributes(const std::string& path, const std::string& words) {
  const DWORD now = AttributesOf(path);
  if (now == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted = (now & ~kKeptAttributes) | AttributesNamed(words);
  return wanted == now ||
         SetFileAttributesW(Utf16Of(path).c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted) != 0;
}

}  // namespace

OpenResult DiskFileSystem::OpenRecordFile(const std::string& path, std::size_t recordSize,
                                          const std::string& displayName) {
  const OpenedHandle opened = OpenRegularFile(path, GENERIC_READ | GENERIC_WRITE);
  if (opened.handle == INVALID_HANDLE_VALUE) return {nullptr, opened.error};
  return {std::make_unique<DiskRecordFile>(opened.handle, recordSize, displayName), 0};
}

OpenResult DiskFileSystem::CreateRecordFile(const std::string& path, std::size_t recordSize,
                                            const std::string& displayName) {
  // A device's name exists in every directory, and CREATE_NEW would open
  // the device.
  if (IsDevicePath(path)) return {nullptr, EEXIST};
  // FILE_FLAG_OPEN_REPARSE_POINT: a link of that name is a name that exists,
  // never followed.
  SECURITY_ATTRIBUTES attributes = PrivateAttributes();
  // With DELETE, so that a program that opens it later without sharing
  // deletion is refused while the run works: the exchange renames it.
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), kChangeAccess, kShareAll, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, ErrnoOf(GetLastError(), path)};
  return {std::make_unique<DiskRecordFile>(handle, recordSize, displayName), 0};
}

bool DiskFileSystem::CreateEmptyFile(const std::string& path) {
  HANDLE handle = OpenHandle(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  return CloseHandle(handle) != 0;
}

HoldResult DiskFileSystem::HoldForChange(const std::string& path) {
  if (IsDevicePath(path)) return {nullptr, UseRefusal::kOther, kNotRegularFileError};
  const std::wstring wide = Utf16Of(path);
  // Shared with no one, the open tells whether any other program has the
  // file open; without backup semantics a directory does not open.
  HANDLE alone = CreateFileW(wide.c_str(), kChangeAccess, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (alone == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {nullptr, RefusalOf(error, path), ErrnoOf(error, path)};
  }
  CloseHandle(alone);
  HANDLE held = CreateFileW(wide.c_str(), kChangeAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {nullptr, RefusalOf(error, path), ErrnoOf(error, path)};
  }
  if (GetFileType(held) != FILE_TYPE_DISK) {
    CloseHandle(held);
    return {nullptr, UseRefusal::kOther, kNotRegularFileError};
  }
  return {std::make_unique<HeldFile>(held), UseRefusal::kNone, 0};
}

bool DiskFileSystem::Exists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool DiskFileSystem::Erase(const std::string& path) { return DeleteFileW(Utf16Of(path).c_str()) != 0; }

// The file compared and deleted through one handle: nothing can take its
// name in between.
OwnFileErase DiskFileSystem::EraseOwnFile(const std::string& path, const std::string& identity) {
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // One that cannot be opened to be looked at is not known to be
    // another's: its erase failed.
    return LeadsNowhere(GetLastError()) ? OwnFileErase::kNotOwn : OwnFileErase::kFailed;
  }
  const bool own = !identity.empty() && IdentityOfHandle(handle) == identity;
  const bool erased = own && DeleteThrough(handle);
  CloseHandle(handle);
  if (!own) return OwnFileErase::kNotOwn;
  return erased ? OwnFileErase::kErased : OwnFileErase::kFailed;
}

std::optional<FileStatus> DiskFileSystem::StatusOf(const std::string& path) {
  if (IsDevicePath(path)) return FileStatus{FileKind::kSpecial, false, 0};
  WIN32_FILE_ATTRIBUTE_DATA own{};
  if (!GetFileAttributesExW(Utf16Of(path).c_str(), GetFileExInfoStandard, &own)) {
    if (LeadsNowhere(GetLastError())) return FileStatus{};
    return std::nullopt;
  }
  // Every reparse point counts as a link: what it leads to is the system's
  // to tell.
  if ((own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return StatusThroughLink(path);
  const bool directory = (own.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return StatusFrom(own.dwFileAttributes, SizeOf(own.nFileSizeHigh, own.nFileSizeLow), false,
                    directory ? 1 : NamesOf(path));
}

std::optional<std::vector<std::string>> DiskFileSystem::ListDirectory(const std::string& directory) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Utf16Of(InDirectory(directory, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // Only a drive's root lacks "." and "..": empty, it gives no name at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND && IsDirectoryPath(directory)) return std::vector<std::string>{};
    return std::nullopt;
  }
  std::vector<std::string> names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
  } while (FindNextFileW(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  if (!complete) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

LockResult DiskFileSystem::LockDirectory(const std::string& directory) {
  if (!IsDirectoryPath(directory)) return {nullptr, false, ENOENT};
  return {std::make_unique<NoDirectoryLock>(), false, 0};
}

bool DiskFileSystem::DirectoryLockHeld(const std::string&) { return false; }

LockFileResult DiskFileSystem::MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A link of that name is a name that exists, never followed.
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), kChangeAccess, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // One whose holder's close is deleting it at this moment is taken too.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || HeldElsewhere(error, path)) {
      return {nullptr, EEXIST};
    }
    return {nullptr, ErrnoOf(error, path)};
  }
  if (!WriteAll(handle, bytes) || !FlushFileBuffers(handle)) {
    CloseHandle(handle);
    return {nullptr, EIO};
  }
  return {std::make_unique<HeldLockFile>(handle), 0};
}

// A holder has it open for writing: an open that does not share writing is
// refused.
bool DiskFileSystem::LockFileInUse(const std::string& path) {
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HeldElsewhere(GetLastError(), path);
  CloseHandle(handle);
  return false;
}

// Read, compared and deleted through one handle that shares nothing: a
// holder that has the file open keeps it.
bool DiskFileSystem::EraseHolding(const std::string& path, std::span<const std::uint8_t> bytes) {
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::optional<Bytes> held = ReadAll(handle);
  const bool erased =
      held && std::equal(held->begin(), held->end(), bytes.begin(), bytes.end()) && DeleteThrough(handle);
  return CloseHandle(handle) != 0 && erased;
}

std::optional<FileSystem::Bytes> DiskFileSystem::ReadWholeFile(const std::string& path) {
  const OpenedHandle opened = OpenRegularFile(path, GENERIC_READ);
  if (opened.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<Bytes> bytes = ReadAll(opened.handle);
  CloseHandle(opened.handle);
  return bytes;
}

bool DiskFileSystem::WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (IsDevicePath(path)) return false;
  // A link goes itself, never what it leads to; a directory stays, and the
  // create refuses its name.
  DeleteFileW(Utf16Of(path).c_str());
  SECURITY_ATTRIBUTES attributes = PrivateAttributes();
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), GENERIC_WRITE, kShareAll, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

bool DiskFileSystem::MakeDirectory(const std::string& path) {
  SECURITY_ATTRIBUTES attributes = PrivateAttributes();
  return CreateDirectoryW(Utf16Of(path).c_str(), &attributes) != 0;
}

bool DiskFileSystem::IsDirectory(const std::string& path) { return IsDirectoryPath(path); }

bool DiskFileSystem::RemoveDirectoryWithFiles(const std::string& path) {
  // A junction or a link would list, and lose, the files of another folder.
  const DWORD own = AttributesOf(WithoutTrailingSeparators(path));
  if (own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  const std::optional<std::vector<std::string>> names = ListDirectory(path);
  if (!names) return false;
  for (const std::string& name : *names) {
    const DWORD attributes = AttributesOf(path + "/" + name);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  }
  for (const std::string& name : *names) {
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

// The system's own name of what the path leads to, whatever spelling led
// there: every directory in the letter case it has on the disk, long names
// for short ones, links followed; "C:/..." or "//server/share/...".
std::optional<std::string> DiskFileSystem::AbsolutePath(const std::string& path) {
  // A device is never opened: opening one may already act.
  if (IsDevicePath(path)) return std::nullopt;
  const std::optional<std::string> full = FullPathOf(path);
  if (!full) return std::nullopt;
  const std::optional<std::wstring> final = FinalPathOf(Utf16Of(*full));
  if (!final) return std::nullopt;
  return WithoutTrailingSeparators(WithForwardSlashes(Utf8Of(*final)));
}

std::optional<std::string> DiskFileSystem::IdentityOf(const std::string& path) {
  if (!IsDirectoryPath(path)) return std::nullopt;
  HANDLE handle = CreateFileW(Utf16Of(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::string identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  if (identity.empty()) return std::nullopt;
  return identity;
}

std::optional<std::string> DiskFileSystem::PathTooLong(const std::string& path, FileKind kind) {
  // Without long paths a path holds at most MAX_PATH characters with its
  // NUL, and a directory's leaves room for a short file name in it.
  constexpr std::size_t kLongest = 32767 - 1;
  constexpr std::size_t kShortest = MAX_PATH - 1;
  const bool longPaths = LongPathsTaken();
  const std::size_t longest = longPaths ? kLongest : kind == FileKind::kDirectory ? kShortest - 12 : kShortest;
  const std::size_t length = Utf16Of(path).size();
  if (length <= longest) return std::nullopt;
  return std::to_string(length) + " characters long, beyond the " + std::to_string(longest) + " Windows takes" +
         (longPaths ? "" : " while long paths are not enabled");
}

std::optional<FileAccess> DiskFileSystem::AccessOf(const std::string& path) {
  HANDLE handle = OpenItself(path, READ_CONTROL);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const SecurityDescriptor descriptor = DescriptorOf(handle);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  LPWSTR text = nullptr;
  if (!known || !descriptor ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.get(), SDDL_REVISION_1,
          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return std::nullopt;
  }
  FileAccess access{Utf8Of(text) + AttributeWords(information.dwFileAttributes)};
  LocalFree(text);
  return access;
}

bool DiskFileSystem::SetAccess(const std::string& path, const FileAccess& access) {
  const std::size_t words = access.text.find(kAttributesWord);
  const std::string sddl = access.text.substr(0, words);
  const SecurityDescriptor given = sddl.empty() ? nullptr : DescriptorOf(Utf16Of(sddl));
  PSECURITY_DESCRIPTOR descriptor = sddl.empty() ? PrivateDescriptor().get() : given.get();
  if (descriptor == nullptr) return false;
  HANDLE handle = OpenItself(path, READ_CONTROL | WRITE_DAC);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool set = GiveDescriptor(handle, path, descriptor);
  CloseHandle(handle);
  // The private access of the store's own files leaves their attributes as
  // they are; any other gives the kept ones as it names them. After the
  // descriptor: wine keeps the read-only attribute in the permission bits
  // it keeps the DACL in, and a descriptor given later takes it away.
  if (!set || access.text.empty()) return set;
  return GiveAttributes(path, words == std::string::npos ? "" : access.text.substr(words));
}

bool DiskFileSystem::OpenToOthers(const std::string& path) {
  HANDLE handle = OpenItself(path, READ_CONTROL);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const SecurityDescriptor descriptor = DescriptorOf(handle);
  CloseHandle(handle);
  return descriptor && LetsOthersIn(descriptor.get());
}

}  // namespace rollshear
