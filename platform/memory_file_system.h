// The file services in memory, for the rehearsal and for tests.
// They behave as the disk does: open handles of one path share its bytes
// (and keep them after an erase or a rename), a file's directory must exist
// to create it, and a record not wholly within its file does not read.
// Paths are compared as given, after repeated "/" are merged and a
// trailing "/" dropped; "/" always exists, and a bare name lies in the
// current directory, which exists too. Open files refer to their file
// system, which must outlive them.
// There are no links and no "." or ".." entries: AbsolutePath gives the
// path as compared, with a relative one taken from "/" (bare names and "/"
// otherwise stay apart). All paths lie on one device, whose free space is
// consumed by the files' bytes as they grow and given back as files are
// erased, emptied or replaced (the bytes of an erased file still open no
// longer count).
// A file or directory keeps the access given it, its user's alone until
// then; an access's text whose first word is an octal mode with bits for
// the group or for others is open to others, as on POSIX. A directory's
// identity is its path, unless a test gives it another. Paths have no
// limit of length unless a test sets one. A lock file is in use, as on
// Windows, while the lock file made for it is held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rollshear {

class MemoryFileSystem : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // |path| as paths are compared: repeated "/" merged, a trailing "/"
  // dropped.
  static std::string NormalPath(const std::string& path);

  // Adds the directory and every directory above it.
  void AddDirectory(const std::string& path);
  // Puts a file with these bytes in place, adding its directories.
  void SetFile(const std::string& path, Bytes bytes);
  std::optional<Bytes> GetFile(const std::string& path) const;
  // The bytes of the file, not copied; null when there is none. Valid while
  // the file is there and unchanged.
  const Bytes* PeekFile(const std::string& path) const;
  std::vector<std::string> FilePaths() const;
  // Every file whose path starts with |prefix|, with its bytes.
  std::map<std::string, Bytes> FilesUnder(const std::string& prefix) const;

  // The disk has room for this many bytes more than its files hold now:
  // SpaceAt reports what is left, and a WriteFileDurably or a record write
  // that needs more fails and changes nothing, as on a full disk.
  void SetFreeSpace(std::uint64_t bytes) {
    capacity_ = UsedBytes() + bytes;
    limited_ = true;
  }

  OpenResult OpenRecordFile(const std::string& path, std::size_t recordSize,
                            const std::string& displayName) override;
  OpenResult CreateRecordFile(const std::string& path, std::size_t recordSize,
                              const std::string& displayName) override;
  bool CreateEmptyFile(const std::string& path) override;
  // Every file is held, whoever else reads it.
  HoldResult HoldForChange(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Erase(const std::string& path) override;
  // Through Erase, so that a file system that counts erases counts it.
  OwnFileErase EraseOwnFile(const std::string& path, const std::string& identity) override;
  std::optional<FileStatus> StatusOf(const std::string& path) override;
  std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) override;
  // Held until the lock is destroyed, which must happen before the file
  // system is.
  LockResult LockDirectory(const std::string& directory) override;
  bool DirectoryLockHeld(const std::string& directory) override;
  // The lock file is erased through Erase when it is let go, and must be
  // let go before the file system is destroyed.
  LockFileResult MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) override;
  bool LockFileInUse(const std::string& path) override;
  // Through Erase.
  bool EraseHolding(const std::string& path, std::span<const std::uint8_t> bytes) override;

  std::optional<Bytes> ReadWholeFile(const std::string& path) override;
  bool WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) override;
  // Fails where a file lies on the path.
  bool MakeDirectories(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  // Refuses, removing nothing, when the directory holds a directory.
  bool RemoveDirectoryWithFiles(const std::string& path) override;
  bool SyncDirectory(const std::string& path) override;
  // As rename(2): a file replaces a file, a directory an empty directory,
  // either one a missing name; a directory never moves into itself. Open
  // handles of a replaced file keep its old bytes.
  bool RenameReplacing(const std::string& from, const std::string& to) override;
  std::optional<SpaceInfo> SpaceAt(const std::string& path) override;
  std::optional<std::string> AbsolutePath(const std::string& path) override;
  std::optional<std::string> IdentityOf(const std::string& path) override;
  std::optional<std::string> PathTooLong(const std::string& path, FileKind kind) override;
  std::optional<FileAccess> AccessOf(const std::string& path) override;
  bool SetAccess(const std::string& path, const FileAccess& access) override;
  bool OpenToOthers(const std::string& path) override;

  // The directory at |path| is another one than before, as one put in the
  // place of a directory of that path is.
  void SetIdentity(const std::string& path, std::string identity) { identities_[NormalPath(path)] = std::move(identity); }
  // Paths longer than this many bytes are refused as new names.
  void SetLongestPath(std::size_t bytes) { longestPath_ = bytes; }

  // The identity a record file open on the file holding |bytes| gives.
  static std::string IdentityOfBytes(const Bytes* bytes);

  // Whether the disk has room for a file to grow by this many bytes. Until
  // a test sets the free space, the disk (a tebibyte) holds more than
  // memory can: there is room for any growth, found without summing the
  // files at every one.
  bool HasRoomFor(std::uint64_t growth) const { return growth == 0 || !limited_ || growth <= FreeBytes(); }

 private:
  bool HasDirectory(const std::string& normalPath) const;
  bool HasParentDirectory(const std::string& normalPath) const;
  std::vector<std::string> EntriesOf(const std::string& normalPath) const;
  std::uint64_t UsedBytes() const;
  std::uint64_t FreeBytes() const;
  bool RenameFileReplacing(const std::string& source, const std::string& target);
  bool RenameDirectoryReplacing(const std::string& source, const std::string& target);
  // Puts a new file of |bytes| at |normal|, in place of any that was there.
  std::shared_ptr<Bytes>& NewFileAt(const std::string& normal, Bytes bytes);

  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::set<std::string> directories_;
  std::set<std::string> lockedDirectories_;
  // The bytes of the lock files made here that are held now.
  std::set<const Bytes*> heldLockFiles_;
  // What was given an access other than its user's alone, by path.
  std::map<std::string, FileAccess> access_;
  std::map<std::string, std::string> identities_;
  std::optional<std::size_t> longestPath_;
  std::uint64_t capacity_ = std::uint64_t{1} << 40;
  // Whether SetFreeSpace set capacity_.
  bool limited_ = false;
};

}  // namespace rollshear
