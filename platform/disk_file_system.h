// The file services on the host's POSIX file system. A record file is mapped
// shared over a window well beyond its length, so that it can grow within
// it: a record inside both the file and the window is copied to or from the
// file's pages with no system call, which is what makes a walk over a large
// file fast. Every other record is one pread or pwrite at its offset. Either
// way a write is in the file at once (a store into a shared mapping lands in
// the same pages a pwrite writes; a process killed after it leaves it in the
// file), and both reach the disk at Sync. A file that cannot be mapped is
// read and written with pread and pwrite alone. A mapped file truncated by
// another program, or an I/O error on its disk, raises SIGBUS instead of a
// failed read or write. Calls the OS may cut short with EINTR are repeated.
// Every call is system calls on its own arguments: nothing is shared, and
// two threads may call at once.
// Only regular files are opened as record files or read whole: a FIFO or a
// device is opened without waiting (O_NONBLOCK, O_NOCTTY) and let go at once.
// The platform's lock on a directory is a flock on the directory itself;
// it belongs to the open descriptor, so a second lock of the same process
// is refused as another's is, and a process made by fork while it is held
// shares it. A lock file is made, on Linux, as a file of no name linked to
// its name once written and flushed, so that its name never shows an empty
// file; elsewhere it is created, written and flushed.
// The POSIX build implements it in platform/posix, the Windows build in
// platform/win32 through Win32 handles. There a directory cannot be
// locked, and the platform's lock is always taken: the lock file stands in
// for it, hidden, held open with write access and shared for reading
// alone, and deleted by the system when it is closed (at the end of the
// process, however it ends), so that only a crash of the system leaves it.
// A data file is held with read, write and delete access, after an open
// that shares nothing has found no other program holding it.
#pragma once

#include "platform/file_system.h"

namespace rollshear {

class DiskFileSystem : public FileSystem {
 public:
  OpenResult OpenRecordFile(const std::string& path, std::size_t recordSize,
                            const std::string& displayName) override;
  // A new file is its user's alone whatever the umask (CreateEmptyFile's
  // take the umask).
  OpenResult CreateRecordFile(const std::string& path, std::size_t recordSize,
                              const std::string& displayName) override;
  bool CreateEmptyFile(const std::string& path) override;
  HoldResult HoldForChange(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Erase(const std::string& path) override;
  OwnFileErase EraseOwnFile(const std::string& path, const std::string& identity) override;
  std::optional<FileStatus> StatusOf(const std::string& path) override;
  // In byte order of the names, so that a search over them is repeatable;
  // a listing cut short by an error is no listing.
  std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) override;
  LockResult LockDirectory(const std::string& directory) override;
  // Takes a shared lock for the look, so a LockDirectory at that very
  // moment may be refused; false on Windows.
  bool DirectoryLockHeld(const std::string& directory) override;
  LockFileResult MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) override;
  bool LockFileInUse(const std::string& path) override;
  bool EraseHolding(const std::string& path, std::span<const std::uint8_t> bytes) override;

  std::optional<Bytes> ReadWholeFile(const std::string& path) override;
  // A write that fails leaves no regular file of that name behind (one that
  // was there had already been emptied), so that a partly written file never
  // passes for a whole one. The directory entry is not flushed: SyncDirectory
  // does that, after the caller's rename of the new file into place.
  bool WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) override;
  // Each new directory takes the umask.
  bool MakeDirectories(const std::string& path) override;
  // Whatever the umask.
  bool MakeDirectory(const std::string& path) override;
  // Follows links.
  bool IsDirectory(const std::string& path) override;
  // Refuses, removing nothing, when the directory holds a directory; stops
  // at the first file that cannot be removed.
  bool RemoveDirectoryWithFiles(const std::string& path) override;
  bool SyncDirectory(const std::string& path) override;
  bool RenameReplacing(const std::string& from, const std::string& to) override;
  // For a path not made yet, the space of its nearest existing directory:
  // where it would be written.
  std::optional<SpaceInfo> SpaceAt(const std::string& path) override;
  std::optional<std::string> AbsolutePath(const std::string& path) override;
  std::optional<std::string> IdentityOf(const std::string& path) override;
  // The limits of the file system the path's nearest existing directory is
  // on (POSIX), or of Windows: 259 characters to a path, 247 to a
  // directory's, unless long paths are enabled.
  std::optional<std::string> PathTooLong(const std::string& path, FileKind kind) override;
  std::optional<FileAccess> AccessOf(const std::string& path) override;
  bool SetAccess(const std::string& path, const FileAccess& access) override;
  bool OpenToOthers(const std::string& path) override;
};

}  // namespace rollshear
