#include "platform/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <string_view>

#include "platform/memory_hints.h"
#include "platform/record_buffer.h"
#include "platform/run_error.h"
#include "platform/side_work.h"

namespace rollshear {
namespace {

// Room for the file to grow within its mapping: the window spans twice the
// file's length at the open, and at least this much beyond it. Only address
// space is taken.
constexpr std::uint64_t kMinimumGrowthRoom = std::uint64_t{64} << 20;

std::uint64_t RoundUpToPages(std::uint64_t bytes, std::uint64_t pageSize) {
  return (bytes + pageSize - 1) / pageSize * pageSize;
}

// The file's pages, shared with the file: a store is in the file at once.
// Empty when the file cannot be mapped; the record file then reads and
// writes everything with pread and pwrite.
class SharedMapping {
 public:
  SharedMapping(int fd, std::optional<std::int64_t> length) {
    if (!length || *length < 0) return;
    const auto bytes = static_cast<std::uint64_t>(*length);
    const std::uint64_t pageSize = PageSize();
    // Far beyond any data set; keeps the sums below from overflowing.
    if (bytes > std::numeric_limits<std::size_t>::max() / 4) return;
    const std::uint64_t window = RoundUpToPages(std::max(2 * bytes, bytes + kMinimumGrowthRoom), pageSize);
    if (window > std::numeric_limits<std::size_t>::max()) return;
    void* address = mmap(nullptr, static_cast<std::size_t>(window), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return;
    bytes_ = static_cast<std::uint8_t*>(address);
    size_ = static_cast<std::size_t>(window);
  }
  ~SharedMapping() { Unmap(); }

  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  std::uint8_t* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }

  // Makes the pages of [offset, offset + length) writable at once, as if
  // each was written to (holding what it holds): one call instead of a page
  // fault per page when the records are then written. The range must lie
  // within the file.
  void PrepareWriting(std::uint64_t offset, std::uint64_t length) const {
#if defined(MADV_POPULATE_WRITE)
    const std::uint64_t pageSize = PageSize();
    const std::uint64_t first = offset / pageSize * pageSize;
    const std::uint64_t end = std::min<std::uint64_t>(RoundUpToPages(offset + length, pageSize), size_);
    // A kernel without it refuses: the writes then fault page by page.
    if (bytes_ != nullptr && end > first) madvise(bytes_ + first, end - first, MADV_POPULATE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
  }

  // Hands the stores into the first |length| bytes to the disk.
  bool Flush(std::size_t length) const {
    if (bytes_ == nullptr || length == 0) return true;
    const auto rounded = static_cast<std::size_t>(RoundUpToPages(length, PageSize()));
    return msync(bytes_, std::min(rounded, size_), MS_SYNC) == 0;
  }

  void Unmap() {
    if (bytes_ != nullptr) munmap(bytes_, size_);
    bytes_ = nullptr;
    size_ = 0;
  }

 private:
  static std::uint64_t PageSize() { return static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }

  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// Moves all of |buffer| from |offset| on by |transfer| (pread, pwrite or
// write), again after a short count or an interruption; false on an error
// or an end of file before it is done.
template <typename Byte, typename Transfer>
bool TransferWhole(std::span<Byte> buffer, off_t offset, Transfer transfer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t count = transfer(buffer.data() + done, buffer.size() - done, offset + static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

bool ReadWhole(int fd, std::span<std::uint8_t> buffer, off_t offset) {
  return TransferWhole(buffer, offset,
                       [fd](void* at, std::size_t size, off_t from) { return pread(fd, at, size, from); });
}

bool WriteWhole(int fd, std::span<const std::uint8_t> buffer, off_t offset) {
  return TransferWhole(buffer, offset,
                       [fd](const void* at, std::size_t size, off_t from) { return pwrite(fd, at, size, from); });
}

bool SyncRetrying(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// What tells a file from every other, as RecordFile::identity gives it.
std::string IdentityText(const struct stat& status) {
  return "device " + std::to_string(status.st_dev) + " inode " + std::to_string(status.st_ino);
}

std::string IdentityOfDescriptor(int fd) {
  struct stat status {};
  return fd >= 0 && fstat(fd, &status) == 0 ? IdentityText(status) : std::string();
}

// Whether |path| itself (a link not followed) is the file |fd| is open on.
bool NamesTheFileOf(const std::string& path, int fd) {
  struct stat named {};
  struct stat open {};
  return lstat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// A record within both the file's known length and the mapping's window is
// copied through the mapping, without a system call; any other, and a block
// of records read at once, goes through pread or pwrite. The known length is the file's at the open, raised by the
// writes made here: a mapped page past the file's end must never be touched
// (a fault, SIGBUS), and a write past the end is what makes the file longer.
class DiskRecordFile : public RecordFile {
 public:
  DiskRecordFile(int fd, std::size_t recordSize, std::string displayName)
      : DiskRecordFile(fd, recordSize, std::move(displayName), RegularFileLength(fd)) {}

  ~DiskRecordFile() override {
    mapping_.Unmap();
    if (fd_ >= 0) close(fd_);
  }

  DiskRecordFile(const DiskRecordFile&) = delete;
  DiskRecordFile& operator=(const DiskRecordFile&) = delete;

  void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) override {
    std::optional<off_t> offset = RecordOffset(record, buffer.size());
    if (!offset || !Read(buffer, *offset)) {
      throw RunError(ErrorCode::kReadFailed, "read failed", displayName_, record);
    }
  }

  // One system call for the block, not the mapping: pages only read never
  // become part of the program's memory.
  void ReadRecords(std::int64_t first, std::span<std::uint8_t> buffer) override {
    RequireWholeRecords(buffer.size(), recordSize_);
    std::optional<off_t> offset = RecordOffset(first, recordSize_);
    if (!offset || !ReadWhole(fd_, buffer, *offset)) {
      throw RunError(ErrorCode::kReadFailed, "read failed", displayName_, first);
    }
  }

  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    std::optional<off_t> offset = RecordOffset(record, buffer.size());
    if (!offset || !Write(buffer, *offset)) {
      throw RunError(ErrorCode::kWriteFailed, "write failed", displayName_, record);
    }
  }

  void GrowTo(std::int64_t bytes) override {
    const std::int64_t length = LengthInBytes();
    if (bytes <= length) return;
    int error;
    do {
      error = posix_fallocate(fd_, static_cast<off_t>(length), static_cast<off_t>(bytes - length));
    } while (error == EINTR);
    if (error != 0) {
      throw RunError(ErrorCode::kWriteFailed, "write failed", displayName_,
                     length / static_cast<std::int64_t>(recordSize_));
    }
    knownLength_ = std::max(knownLength_, bytes);
    // The caller grows the file to write it.
    const auto mapped = static_cast<std::int64_t>(MappedLength());
    if (mapped > length) {
      mapping_.PrepareWriting(static_cast<std::uint64_t>(length), static_cast<std::uint64_t>(mapped - length));
    }
  }

  // What the disk says, not the known length: another program may have
  // made the file longer.
  std::int64_t LengthInBytes() override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) throw RunError(ErrorCode::kSizeFailed, "size failed", displayName_);
    return static_cast<std::int64_t>(status.st_size);
  }

  // Errors are left to Sync, which reports them.
  void StartWriting(std::int64_t first, std::int64_t count) override {
#ifdef __linux__
    const auto size = static_cast<std::int64_t>(recordSize_);
    if (first < 0 || count <= 0 || first > std::numeric_limits<off_t>::max() / size - count) return;
    sync_file_range(fd_, static_cast<off_t>(first * size), static_cast<off_t>(count * size), SYNC_FILE_RANGE_WRITE);
#else
    (void)first;
    (void)count;
#endif
  }

  // Only records within the mapped part of the file are made ready.
  void PrepareWriting(std::int64_t first, std::int64_t count) override {
    if (first < 0 || count <= 0) return;
    const std::uint64_t size = recordSize_;
    const std::uint64_t mappedRecords = MappedLength() / size;
    const auto firstRecord = static_cast<std::uint64_t>(first);
    if (firstRecord >= mappedRecords) return;
    const std::uint64_t records = std::min(static_cast<std::uint64_t>(count), mappedRecords - firstRecord);
    mapping_.PrepareWriting(firstRecord * size, records * size);
  }

  void Sync() override {
    if (!mapping_.Flush(MappedLength()) || !SyncRetrying(fd_)) {
      throw RunError(ErrorCode::kFlushFailed, "flush failed", displayName_);
    }
  }

  void Close() override {
    if (fd_ < 0) return;
    // The stores are in the file's pages already: unmapping loses none.
    mapping_.Unmap();
    int fd = fd_;
    // The descriptor is released even when close reports an error, so it is
    // never closed twice.
    fd_ = -1;
    if (close(fd) != 0) throw RunError(ErrorCode::kCloseFailed, "close failed", displayName_);
  }

  std::string identity() override { return IdentityOfDescriptor(fd_); }

  std::size_t recordSize() const override { return recordSize_; }
  const std::string& displayName() const override { return displayName_; }

 private:
  // Without a length (not a regular file, or fstat failed), nothing is
  // mapped.
  DiskRecordFile(int fd, std::size_t recordSize, std::string displayName, std::optional<std::int64_t> length)
      : fd_(fd),
        recordSize_(recordSize),
        lastRecord_(std::numeric_limits<off_t>::max() / static_cast<std::int64_t>(recordSize) - 1),
        displayName_(std::move(displayName)),
        knownLength_(length.value_or(0)),
        mapping_(fd, length) {}

  static std::optional<std::int64_t> RegularFileLength(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
  }

  // Null for a negative record or one beyond what the file system can
  // address.
  std::optional<off_t> RecordOffset(std::int64_t record, std::size_t bufferSize) const {
    RequireOneRecord(bufferSize, recordSize_);
    if (record < 0 || record > lastRecord_) return std::nullopt;
    return static_cast<off_t>(record * static_cast<std::int64_t>(recordSize_));
  }

  // The part of the file both mapped and known to exist.
  std::size_t MappedLength() const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(knownLength_), mapping_.size()));
  }

  bool IsMapped(off_t offset, std::size_t size) const {
    const auto start = static_cast<std::uint64_t>(offset);
    const std::size_t mapped = MappedLength();
    return start <= mapped && size <= mapped - start;
  }

  bool Read(std::span<std::uint8_t> buffer, off_t offset) const {
    if (!IsMapped(offset, buffer.size())) return ReadWhole(fd_, buffer, offset);
    std::memcpy(buffer.data(), mapping_.bytes() + offset, buffer.size());
    return true;
  }

  bool Write(std::span<const std::uint8_t> buffer, off_t offset) {
    if (IsMapped(offset, buffer.size())) {
      std::memcpy(mapping_.bytes() + offset, buffer.data(), buffer.size());
      return true;
    }
    if (!WriteWhole(fd_, buffer, offset)) return false;
    knownLength_ = std::max<std::int64_t>(knownLength_, offset + static_cast<off_t>(buffer.size()));
    return true;
  }

  int fd_;
  std::size_t recordSize_;
  // The last record whose offset an off_t holds.
  std::int64_t lastRecord_;
  std::string displayName_;
  std::int64_t knownLength_;
  SharedMapping mapping_;
};

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct OpenedFile {
  int fd = -1;    // -1 when the open was refused
  int error = 0;  // the error number then
};

// 0 when the descriptor leads to a regular file; else the error number of an
// open refused for what it leads to. A directory opened for writing never
// gets here: open refuses it with EISDIR.
int NotRegularFileError(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  return S_ISREG(status.st_mode) ? 0 : kNotRegularFileError;
}

bool ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens a regular file, links followed, and lets anything else go at once:
// the open neither waits for the other end of a FIFO or for a device
// (O_NONBLOCK) nor makes a terminal the controlling one (O_NOCTTY). What it
// opened is told from the descriptor, so that a name changed meanwhile
// cannot slip another kind of file in. A regular file then blocks as usual.
OpenedFile OpenRegularFile(const std::string& path, int access) {
  const int fd = OpenRetrying(path, access | O_NONBLOCK | O_NOCTTY);
  // A socket, or a device without its driver, refuses to open at all.
  if (fd < 0) return {-1, errno == ENXIO ? kNotRegularFileError : errno};
  int error = NotRegularFileError(fd);
  if (error == 0 && !ClearNonBlocking(fd)) error = errno;
  if (error == 0) return {fd, 0};
  close(fd);
  return {-1, error};
}

// What an existing name leads to, from its stat.
FileStatus StatusFrom(const struct stat& status, bool symbolicLink) {
  if (S_ISREG(status.st_mode)) {
    return {FileKind::kRegular, symbolicLink, static_cast<std::uint64_t>(status.st_size),
            static_cast<std::uint64_t>(status.st_nlink)};
  }
  if (S_ISDIR(status.st_mode)) return {FileKind::kDirectory, symbolicLink, 0};
  return {FileKind::kSpecial, symbolicLink, 0};
}

// What a symbolic link holds; empty when it cannot be read.
std::string LinkText(const std::string& path) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = readlink(path.c_str(), text.data(), text.size());
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

// A name leads nowhere when there is no such entry or a file lies on its
// path; any other error leaves open what is there.
bool LeadsNowhere(int error) { return error == ENOENT || error == ENOTDIR; }

// The names a directory stream gives, without "." and "..", in byte order;
// nothing when reading it fails part way.
std::optional<std::vector<std::string>> ReadNames(DIR* stream) {
  std::vector<std::string> names;
  for (;;) {
    // readdir tells its end from an error only through errno.
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) return std::nullopt;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What a descriptor held open stands for (a lock, a hold on a file),
// given back by closing it at the end, or by the end of the process.
template <class Held>
class HeldDescriptor : public Held {
 public:
  explicit HeldDescriptor(int fd) : fd_(fd) {}
  ~HeldDescriptor() override { close(fd_); }

  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;

 private:
  int fd_;
};

// A flock held through the descriptor it was taken with: closing the
// descriptor releases it.
using FlockedDirectory = HeldDescriptor<DirectoryLock>;

// 0 when the lock was taken, else the error number (EWOULDBLOCK: another
// holds a lock that excludes it).
int FlockWithoutWaiting(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// All of |bytes| at the descriptor's offset.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  return TransferWhole(bytes, 0, [fd](const void* at, std::size_t size, off_t) { return write(fd, at, size); });
}

// From how many bytes a file is read in parts side by side, and in how
// many: copying the bytes out of the disk's cache is most of a read.
constexpr std::size_t kReadInPartsFrom = std::size_t{4} << 20;
constexpr std::size_t kReadParts = 4;

// Fills |bytes| from the start of the file in kReadParts parts, read side
// by side; false when a part is not read whole (an error, a file cut short
// meanwhile, or no thread to read on).
bool ReadInParts(int fd, std::span<std::uint8_t> bytes) {
  const std::size_t part = (bytes.size() + kReadParts - 1) / kReadParts;
  const auto partAt = [&bytes, part](std::size_t index) {
    const std::size_t start = std::min(index * part, bytes.size());
    return bytes.subspan(start, std::min(part, bytes.size() - start));
  };
  try {
    std::array<std::future<bool>, kReadParts - 1> others;
    for (std::size_t index = 1; index < kReadParts; ++index) {
      others[index - 1] = StartSideWork(SideWork::kOnThread, [fd, &partAt, index, part] {
        return ReadWhole(fd, partAt(index), static_cast<off_t>(index * part));
      });
    }
    bool whole = ReadWhole(fd, partAt(0), 0);
    for (std::future<bool>& other : others) whole = other.get() && whole;
    return whole;
  } catch (const RunError&) {
    // No thread to read on: the caller reads the file on its own, from the
    // start, once the parts begun are done.
    return false;
  }
}

std::optional<FileSystem::Bytes> ReadAll(int fd) {
  // Read straight into a buffer of the file's size, a large one in parts
  // side by side; a file that grows meanwhile is read on to its end.
  struct stat status {};
  const bool sized = fstat(fd, &status) == 0 && status.st_size > 0;
  const std::size_t expected = sized ? static_cast<std::size_t>(status.st_size) : 0;
  FileSystem::Bytes bytes;
  ReserveLarge(bytes, std::max<std::size_t>(expected + 1, 65536));
  bytes.resize(bytes.capacity());
  std::size_t done = 0;
  if (expected >= kReadInPartsFrom && ReadInParts(fd, std::span(bytes).first(expected))) done = expected;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t count = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  bytes.resize(done);
  return bytes;
}

// |path| without the "/" at its end, which would make lstat follow a link.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The directory a path not made yet would be written in: "." for a bare
// name, "/" at the top.
std::string ParentPath(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return trimmed.substr(0, slash);
}

// The modes of what the backup store keeps, and of a file a run creates
// until it is given the access it is to have: its user's alone.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirectoryMode = 0700;
// A lock file tells every user who holds the data set, and holds nothing
// else.
constexpr mode_t kLockFileMode = 0644;

// Creates |path| for |access|, its user's alone whatever the umask. O_EXCL
// refuses a name that exists in any form and never follows a link, nor
// does O_NOFOLLOW: nothing but the new file is ever written.
int CreateExclusively(const std::string& path, int access) {
  const int fd = OpenRetrying(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, kPrivateFileMode);
  if (fd < 0) return -1;
  // The umask may have taken the owner's own bits.
  if (fchmod(fd, kPrivateFileMode) == 0) return fd;
  const int error = errno;
  close(fd);
  unlink(path.c_str());
  errno = error;
  return -1;
}

// Who owns a file and what its permission bits are, as an access's text
// holds them.
struct Ownership {
  mode_t mode;
  uid_t owner;
  gid_t group;
};

std::optional<Ownership> OwnershipOf(const std::string& text) {
  unsigned mode = 0;
  unsigned long long owner = 0;
  unsigned long long group = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%o %llu %llu%c", &mode, &owner, &group, &end) != 3 || mode > 0777) {
    return std::nullopt;
  }
  return Ownership{static_cast<mode_t>(mode), static_cast<uid_t>(owner), static_cast<gid_t>(group)};
}

std::string TextOf(const Ownership& ownership) {
  char text[64];
  std::snprintf(text, sizeof text, "%04o %llu %llu", static_cast<unsigned>(ownership.mode),
                static_cast<unsigned long long>(ownership.owner), static_cast<unsigned long long>(ownership.group));
  return text;
}

// Gives what |fd| is open on (a regular file or a directory) the access,
// flushed; true at once when it has it already.
bool GiveAccess(int fd, const FileAccess& access) {
  struct stat now {};
  if (fstat(fd, &now) != 0 || !(S_ISREG(now.st_mode) || S_ISDIR(now.st_mode))) return false;
  const mode_t own = S_ISDIR(now.st_mode) ? kPrivateDirectoryMode : kPrivateFileMode;
  const std::optional<Ownership> wanted =
      access.text.empty() ? Ownership{own, now.st_uid, now.st_gid} : OwnershipOf(access.text);
  if (!wanted) return false;
  bool changed = false;
  if (now.st_uid != wanted->owner || now.st_gid != wanted->group) {
    // Only root gives a file away; a member of the group may give it that
    // group. What the process may not set stays as it is.
    if (fchown(fd, wanted->owner, wanted->group) != 0) fchown(fd, static_cast<uid_t>(-1), wanted->group);
    if (fstat(fd, &now) != 0) return false;
    changed = true;
  }
  mode_t mode = wanted->mode;
  if (now.st_gid != wanted->group) mode &= ~static_cast<mode_t>(S_IRWXG);
  if ((now.st_mode & 07777) != mode) {
    if (fchmod(fd, mode) != 0) return false;
    changed = true;
  }
  return !changed || SyncRetrying(fd);
}

// The nearest directory of |path| that exists: where a new name would be
// made, and whose file system's limits it meets.
std::string NearestExistingDirectory(const std::string& path) {
  std::string existing = ParentPath(path);
  struct stat status {};
  while (stat(existing.c_str(), &status) != 0 && existing != "/" && existing != ".") existing = ParentPath(existing);
  return existing;
}

// A limit of the file system |directory| is on, or the system's own where
// it tells none.
long LimitOf(const std::string& directory, int name, long fallback) {
  const long limit = pathconf(directory.c_str(), name);
  return limit > 0 ? limit : fallback;
}

// A data file held open for a run.
using HeldFile = HeldDescriptor<FileHold>;

// Why an open of |path| for writing failed with |error|, as a refusal.
UseRefusal RefusalOf(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return UseRefusal::kMissing;
    case EACCES: {
      // Without a write permission for anyone the file is read-only; with
      // one, it is another's to write.
      struct stat status {};
      const bool writable = stat(path.c_str(), &status) == 0 && (status.st_mode & 0222) != 0;
      return writable ? UseRefusal::kNoPermission : UseRefusal::kReadOnly;
    }
    // Linux refuses a write open of an immutable or append-only file so,
    // root's too.
    case EPERM:
      return UseRefusal::kImmutable;
    case EROFS:
      return UseRefusal::kReadOnlyPlace;
    case ETXTBSY:
      return UseRefusal::kInUse;
    default:
      return UseRefusal::kOther;
  }
}

// The lock file this program made, erased when it is let go while its name
// still leads to the file made.
class HeldLockFile : public LockFile {
 public:
  HeldLockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~HeldLockFile() override {
    if (NamesTheFileOf(path_, fd_)) unlink(path_.c_str());
    close(fd_);
  }

  HeldLockFile(const HeldLockFile&) = delete;
  HeldLockFile& operator=(const HeldLockFile&) = delete;

 private:
  int fd_;
  std::string path_;
};

// The lock file's bytes in a file of no name in its directory, flushed, and
// then linked to its name, which fails when that is taken: whoever finds
// the name finds the whole of it. Linux alone makes such files, on most of
// its local file systems; -1 with errno EOPNOTSUPP where it cannot.
int LinkedLockFile(const std::string& path, std::span<const std::uint8_t> bytes) {
#ifdef O_TMPFILE
  const int fd = OpenRetrying(ParentPath(path), O_TMPFILE | O_RDWR, kLockFileMode);
  if (fd < 0) {
    // EISDIR or EOPNOTSUPP from a kernel or file system without them.
    if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) errno = EOPNOTSUPP;
    return -1;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (fchmod(fd, kLockFileMode) == 0 && WriteAll(fd, bytes) && SyncRetrying(fd) &&
      linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return fd;
  }
  // Without /proc the link cannot be made so.
  const int error = errno == ENOENT && access("/proc/self/fd", F_OK) != 0 ? EOPNOTSUPP : errno;
  close(fd);
  errno = error;
  return -1;
#else
  (void)path;
  (void)bytes;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// The lock file made under its name and then written, flushed: a program
// that stops between the two leaves it empty.
int CreatedLockFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, kLockFileMode);
  if (fd < 0) return -1;
  if (fchmod(fd, kLockFileMode) == 0 && WriteAll(fd, bytes) && SyncRetrying(fd)) return fd;
  const int error = errno;
  unlink(path.c_str());
  close(fd);
  errno = error;
  return -1;
}

}  // namespace

OpenResult DiskFileSystem::OpenRecordFile(const std::string& path, std::size_t recordSize,
                                          const std::string& displayName) {
  const OpenedFile opened = OpenRegularFile(path, O_RDWR);
  if (opened.fd < 0) return {nullptr, opened.error};
  return {std::make_unique<DiskRecordFile>(opened.fd, recordSize, displayName), 0};
}

OpenResult DiskFileSystem::CreateRecordFile(const std::string& path, std::size_t recordSize,
                                            const std::string& displayName) {
  const int fd = CreateExclusively(path, O_RDWR);
  if (fd < 0) return {nullptr, errno};
  return {std::make_unique<DiskRecordFile>(fd, recordSize, displayName), 0};
}

bool DiskFileSystem::CreateEmptyFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return close(fd) == 0;
}

HoldResult DiskFileSystem::HoldForChange(const std::string& path) {
  const OpenedFile opened = OpenRegularFile(path, O_RDWR);
  if (opened.fd < 0) {
    const UseRefusal refusal = RefusalOf(opened.error, path);
    return {nullptr, refusal, opened.error};
  }
  return {std::make_unique<HeldFile>(opened.fd), UseRefusal::kNone, 0};
}

bool DiskFileSystem::Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

bool DiskFileSystem::Erase(const std::string& path) { return unlink(path.c_str()) == 0; }

OwnFileErase DiskFileSystem::EraseOwnFile(const std::string& path, const std::string& identity) {
  struct stat named {};
  if (identity.empty() || lstat(path.c_str(), &named) != 0 || IdentityText(named) != identity) {
    return OwnFileErase::kNotOwn;
  }
  return unlink(path.c_str()) == 0 ? OwnFileErase::kErased : OwnFileErase::kFailed;
}

std::optional<FileStatus> DiskFileSystem::StatusOf(const std::string& path) {
  struct stat own {};
  if (lstat(path.c_str(), &own) != 0) {
    if (LeadsNowhere(errno)) return FileStatus{};
    return std::nullopt;
  }
  if (!S_ISLNK(own.st_mode)) return StatusFrom(own, false);
  struct stat target {};
  if (stat(path.c_str(), &target) == 0) {
    FileStatus status = StatusFrom(target, true);
    status.linkTarget = AbsolutePath(path).value_or("");
    return status;
  }
  // Links that lead round in a loop lead nowhere too.
  if (LeadsNowhere(errno) || errno == ELOOP) return FileStatus{FileKind::kMissing, true, 0, 1, LinkText(path)};
  return std::nullopt;
}

std::optional<std::vector<std::string>> DiskFileSystem::ListDirectory(const std::string& directory) {
  DIR* stream = opendir(directory.c_str());
  if (stream == nullptr) return std::nullopt;
  std::optional<std::vector<std::string>> names = ReadNames(stream);
  closedir(stream);
  return names;
}

LockResult DiskFileSystem::LockDirectory(const std::string& directory) {
  const int fd = OpenRetrying(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return {nullptr, false, errno};
  const int error = FlockWithoutWaiting(fd, LOCK_EX);
  if (error == 0) return {std::make_unique<FlockedDirectory>(fd), false, 0};
  close(fd);
  return {nullptr, error == EWOULDBLOCK, error == EWOULDBLOCK ? 0 : error};
}

// A shared lock, given back at once: only the exclusive lock of a holder
// keeps it out, and two who look at the same moment do not see each other.
bool DiskFileSystem::DirectoryLockHeld(const std::string& directory) {
  const int fd = OpenRetrying(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool held = FlockWithoutWaiting(fd, LOCK_SH) == EWOULDBLOCK;
  close(fd);
  return held;
}

LockFileResult DiskFileSystem::MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  int fd = LinkedLockFile(path, bytes);
  if (fd < 0 && errno == EOPNOTSUPP) fd = CreatedLockFile(path, bytes);
  if (fd < 0) return {nullptr, errno};
  return {std::make_unique<HeldLockFile>(fd, path), 0};
}

bool DiskFileSystem::LockFileInUse(const std::string&) { return false; }

bool DiskFileSystem::EraseHolding(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const std::optional<Bytes> held = NotRegularFileError(fd) == 0 ? ReadAll(fd) : std::nullopt;
  const bool erased = held && std::equal(held->begin(), held->end(), bytes.begin(), bytes.end()) &&
                      NamesTheFileOf(path, fd) && unlink(path.c_str()) == 0;
  close(fd);
  return erased;
}

std::optional<FileSystem::Bytes> DiskFileSystem::ReadWholeFile(const std::string& path) {
  const OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  if (opened.fd < 0) return std::nullopt;
  std::optional<Bytes> bytes = ReadAll(opened.fd);
  close(opened.fd);
  return bytes;
}

bool DiskFileSystem::WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Fails for a directory; the exclusive create then refuses its name.
  unlink(path.c_str());
  const int fd = CreateExclusively(path, O_WRONLY);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && SyncRetrying(fd);
  // Not repeated on EINTR: the descriptor is released all the same.
  const bool closed = close(fd) == 0;
  if (written && closed) return true;
  unlink(path.c_str());
  return false;
}

bool DiskFileSystem::MakeDirectories(const std::string& path) {
  // Each mkdir may fail because the directory is there already; whether the
  // whole path became a directory is what counts.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
  }
  mkdir(path.c_str(), 0777);
  return IsDirectory(path);
}

bool DiskFileSystem::MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), kPrivateDirectoryMode) != 0) return false;
  // The umask may have taken the owner's own bits; the new directory is
  // opened by its name again, never through a link put in its place.
  const int fd = OpenRetrying(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool set = fchmod(fd, kPrivateDirectoryMode) == 0;
  close(fd);
  return set;
}

bool DiskFileSystem::IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool DiskFileSystem::RemoveDirectoryWithFiles(const std::string& path) {
  // Through a link the files of another directory would go.
  struct stat own {};
  if (lstat(WithoutTrailingSlashes(path).c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return false;
  const std::optional<std::vector<std::string>> names = ListDirectory(path);
  if (!names) return false;
  for (const std::string& name : *names) {
    struct stat status {};
    if (lstat((path + "/" + name).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  }
  for (const std::string& name : *names) {
    if (unlink((path + "/" + name).c_str()) != 0) return false;
  }
  return rmdir(path.c_str()) == 0;
}

bool DiskFileSystem::SyncDirectory(const std::string& path) {
  int fd = OpenRetrying(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool synced = SyncRetrying(fd);
  return close(fd) == 0 && synced;
}

bool DiskFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

std::optional<SpaceInfo> DiskFileSystem::SpaceAt(const std::string& path) {
  std::string existing = path;
  struct stat status {};
  while (stat(existing.c_str(), &status) != 0) {
    const int error = errno;
    std::string parent = ParentPath(existing);
    if (error != ENOENT || parent == existing) return std::nullopt;
    existing = std::move(parent);
  }
  struct statvfs space {};
  if (statvfs(existing.c_str(), &space) != 0) return std::nullopt;
  return SpaceInfo{static_cast<std::uint64_t>(space.f_bavail) * static_cast<std::uint64_t>(space.f_frsize),
                   static_cast<std::uint64_t>(status.st_dev)};
}

std::optional<std::string> DiskFileSystem::AbsolutePath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string absolute = resolved;
  std::free(resolved);
  return absolute;
}

std::optional<std::string> DiskFileSystem::IdentityOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityText(status);
}

std::optional<std::string> DiskFileSystem::PathTooLong(const std::string& path, FileKind) {
  const std::string directory = NearestExistingDirectory(path);
  // The limit counts the terminating NUL.
  const long longestPath = LimitOf(directory, _PC_PATH_MAX, PATH_MAX) - 1;
  if (static_cast<long>(path.size()) > longestPath) {
    return std::to_string(path.size()) + " bytes long, beyond the " + std::to_string(longestPath) +
           " the system takes";
  }
  const long longestName = LimitOf(directory, _PC_NAME_MAX, NAME_MAX);
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (static_cast<long>(slash - start) > longestName) {
      return "holds a name " + std::to_string(slash - start) + " bytes long, beyond the " +
             std::to_string(longestName) + " the system takes";
    }
    start = slash + 1;
  }
  return std::nullopt;
}

std::optional<FileAccess> DiskFileSystem::AccessOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
    return std::nullopt;
  }
  return FileAccess{TextOf({static_cast<mode_t>(status.st_mode & 0777), status.st_uid, status.st_gid})};
}

bool DiskFileSystem::SetAccess(const std::string& path, const FileAccess& access) {
  // Opened without waiting on a FIFO or a device put in the file's place,
  // and refused for them.
  const int fd = OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool given = GiveAccess(fd, access);
  close(fd);
  return given;
}

bool DiskFileSystem::OpenToOthers(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) &&
         (status.st_mode & 077) != 0;
}

}  // namespace rollshear
