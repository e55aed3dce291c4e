// File services: record files of fixed-size records, and the few directory
// operations the run needs. One interface with two implementations, on disk
// and in memory, so that the walk and its tests run the very same code.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rollshear {

// A file of fixed-size records without a header: record n occupies bytes
// n * size to n * size + size - 1. Every operation is guarded: a failure
// throws RunError naming the file (and the record).
class RecordFile {
 public:
  virtual ~RecordFile() = default;

  // Fails unless the record lies wholly within the file.
  virtual void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) = 0;
  // Reads consecutive whole records from |first| on, as many as |buffer|
  // holds; fails unless they all lie within the file.
  virtual void ReadRecords(std::int64_t first, std::span<std::uint8_t> buffer) = 0;
  // Handed to the operating system at once.
  virtual void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) = 0;
  // Makes a shorter file |bytes| long, as writes of zero bytes at its end
  // would, with the disk space taken at once; a file at least that long is
  // left as it is. A file known to grow can so be written in place.
  virtual void GrowTo(std::int64_t bytes) = 0;
  virtual std::int64_t LengthInBytes() = 0;
  // Flushes the file's data to the disk.
  virtual void Sync() = 0;
  // A hint that |count| records from |first| on are written for good: the
  // file may start putting them on the disk, so that Sync has less left to
  // do. Sync still waits for them; a file may do nothing here.
  virtual void StartWriting(std::int64_t /*first*/, std::int64_t /*count*/) {}
  // A hint that |count| records from |first| on are about to be written:
  // the file may make their room ready at once, so that each write costs
  // less. What the records hold is not changed; a file may do nothing here.
  virtual void PrepareWriting(std::int64_t /*first*/, std::int64_t /*count*/) {}
  virtual void Close() = 0;
  // What tells the file open here from every other file of its disk while
  // it is open (POSIX: its device and inode; Windows: its volume's serial
  // number and file index), for FileSystem::EraseOwnFile; empty where that
  // cannot be told.
  virtual std::string identity() { return {}; }

  std::int64_t SizeInRecords() { return LengthInBytes() / static_cast<std::int64_t>(recordSize()); }
  virtual std::size_t recordSize() const = 0;
  // The file's name in reports ("NAME2.DAT").
  virtual const std::string& displayName() const = 0;
};

// A record file that hands every call to another one, for wrappers that
// change a few calls and leave the rest alone. The target is not owned and
// must outlive the wrapper.
class RecordFileWrapper : public RecordFile {
 public:
  explicit RecordFileWrapper(RecordFile& target) : target_(target) {}

  void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) override { target_.ReadRecord(record, buffer); }
  void ReadRecords(std::int64_t first, std::span<std::uint8_t> buffer) override {
    target_.ReadRecords(first, buffer);
  }
  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    target_.WriteRecord(record, buffer);
  }
  void GrowTo(std::int64_t bytes) override { target_.GrowTo(bytes); }
  std::int64_t LengthInBytes() override { return target_.LengthInBytes(); }
  void Sync() override { target_.Sync(); }
  void StartWriting(std::int64_t first, std::int64_t count) override { target_.StartWriting(first, count); }
  void PrepareWriting(std::int64_t first, std::int64_t count) override { target_.PrepareWriting(first, count); }
  void Close() override { target_.Close(); }
  std::string identity() override { return target_.identity(); }
  std::size_t recordSize() const override { return target_.recordSize(); }
  const std::string& displayName() const override { return target_.displayName(); }

 private:
  RecordFile& target_;
};

// Free space where a file would be written, and the file system it is on.
struct SpaceInfo {
  std::uint64_t availableBytes;  // for an unprivileged writer
  std::uint64_t device;          // equal for two paths on one file system
};

struct OpenResult {
  std::unique_ptr<RecordFile> file;  // null when the open failed
  int osError = 0;                   // the operating system's error number then
};

// The error number of an open refused because the name leads to something
// other than a regular file or a directory: a FIFO, a device or a socket.
inline constexpr int kNotRegularFileError = ENODEV;

// What a name leads to.
enum class FileKind {
  kMissing,    // nothing, or a symbolic link that leads nowhere
  kRegular,    // a regular file
  kDirectory,
  kSpecial,    // a FIFO, a device or a socket
};

struct FileStatus {
  FileKind kind = FileKind::kMissing;  // what the name leads to, links followed
  bool symbolicLink = false;           // the name itself is a symbolic link (a junction on Windows too)
  std::uint64_t size = 0;              // in bytes, for a regular file
  std::uint64_t names = 1;             // of a regular file: more than one when it has hard links
  // Of a symbolic link: the absolute path of what it leads to in the end, or
  // its own text when it leads nowhere; empty where that cannot be told.
  std::string linkTarget = {};
};

// Who owns a file and who may read and write it, as the host keeps it, in
// a text that a manifest can hold and SetAccess takes back: on POSIX
// "MODE UID GID" (the permission bits in octal, the owner and the group),
// on Windows the owner, group and DACL of its security descriptor in the
// system's text form (SDDL), followed by " attributes " and the letters of
// its hidden, system and read-only attributes (H, S, R) where it has any.
// The empty text is the access of what the backup store keeps: its user's
// alone.
struct FileAccess {
  std::string text;
  bool operator==(const FileAccess&) const = default;
};

// Why a file cannot be used as a run changes it, as the host tells it.
enum class UseRefusal {
  kNone,
  kMissing,        // there is no such file
  kInUse,          // another program has it open (on Windows, in any way at all)
  kReadOnly,       // marked read-only: the read-only attribute, or on POSIX no write permission for anyone
  kNoPermission,   // its permissions let others, not this user, write or delete it
  kImmutable,      // marked immutable or append-only (POSIX: chattr +i or +a)
  kReadOnlyPlace,  // on a file system, a mount or a medium that cannot be written
  kOther,          // another failure; the error number says which
};

// What became of a file a program made, when it was to be erased.
enum class OwnFileErase {
  kErased,
  kNotOwn,  // the name is free, or leads to another file, which stays
  kFailed,  // the file is the one made, and could not be erased
};

// A file held open for a run: while it lasts the file stays open, and on
// Windows no other program may open it then but one that shares writing
// and deleting with the run.
class FileHold {
 public:
  virtual ~FileHold() = default;
};

struct HoldResult {
  std::unique_ptr<FileHold> hold;  // null when the file is refused
  UseRefusal refusal = UseRefusal::kNone;
  int osError = 0;  // the operating system's error number, for kOther
};

// The lock file a program made and holds, erased when it is let go, and
// only while it is still the file made then: one that another program put
// in its place stays. A process that ends in another way leaves it (on
// Windows the system erases it then); its words tell who left it.
class LockFile {
 public:
  virtual ~LockFile() = default;
};

struct LockFileResult {
  std::unique_ptr<LockFile> file;  // null when it was not made
  int osError = 0;                 // EEXIST when the name is taken
};

// The platform's own exclusive lock on a directory, held until it is
// destroyed; the operating system releases it when the process ends,
// however it ends.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

struct LockResult {
  std::unique_ptr<DirectoryLock> lock;  // null when the lock was not taken
  bool heldElsewhere = false;           // another holder has it
  int osError = 0;                      // else why it could not be taken
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading and writing, following a
  // symbolic link. Anything else is refused at once, without waiting on a
  // FIFO or a device: EISDIR for a directory, kNotRegularFileError for the
  // rest.
  virtual OpenResult OpenRecordFile(const std::string& path, std::size_t recordSize,
                                    const std::string& displayName) = 0;
  // Creates a new file, its user's alone until SetAccess gives it more,
  // and opens it for reading and writing. Fails with EEXIST when the name
  // exists in any form, a symbolic link included, so that nothing but the
  // new file is ever written through it.
  virtual OpenResult CreateRecordFile(const std::string& path, std::size_t recordSize,
                                      const std::string& displayName) = 0;
  // Creates an empty file (emptying one that exists); false on failure.
  virtual bool CreateEmptyFile(const std::string& path) = 0;
  // Opens the existing regular file |path| for reading, writing and
  // deleting, as a run rewrites a data file in place or replaces it, and
  // keeps it open while the hold lasts; a refusal says why. On Windows the
  // open first shares nothing, so that a file another program has open in
  // any way is refused (kInUse), and the hold then shares all, so that the
  // run's own opens work while a program that opens the file later without
  // sharing writing and deleting is refused by the system. POSIX lets a
  // file be opened whoever else has it open: there the hold shows only
  // what refuses a change. Never waits on a FIFO or a device.
  virtual HoldResult HoldForChange(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual bool Erase(const std::string& path) = 0;
  // Erases |path| only while the name leads to the very file of which an
  // open record file gave |identity| (RecordFile::identity): a file another
  // program made there, or put in its place, stays (kNotOwn, also when the
  // name is free).
  virtual OwnFileErase EraseOwnFile(const std::string& path, const std::string& identity) = 0;
  // What |path| leads to; nothing when that cannot be told (a directory on
  // the way that cannot be searched, an I/O error).
  virtual std::optional<FileStatus> StatusOf(const std::string& path) = 0;
  // The names of the entries of a directory, in byte order; nothing when it
  // cannot be listed, a missing directory included.
  virtual std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) = 0;
  // Takes the platform's lock on the directory at once, or says why not;
  // never waits for another holder.
  virtual LockResult LockDirectory(const std::string& directory) = 0;
  // Whether the platform's lock on the directory is held now, by anyone.
  // Takes nothing that lasts and writes nothing, for a look that must leave
  // the disk as it is.
  virtual bool DirectoryLockHeld(const std::string& directory) = 0;
  // Makes the lock file |path| anew holding |bytes|, flushed, and holds it
  // while the result's file lasts. Where the host allows, the name shows
  // only once the bytes are in the file. Others may read it; on Windows it
  // is shared for reading alone, so that LockFileInUse tells it. EEXIST
  // when the name is taken in any form; a link is never followed.
  virtual LockFileResult MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
  // Whether a program has the lock file |path| open for writing now, as its
  // holder has: Windows tells; POSIX shows no open, and there it is false.
  virtual bool LockFileInUse(const std::string& path) = 0;
  // Erases |path| only while it holds exactly |bytes| (a lock file read
  // before and found left behind), so that one made again meanwhile stays.
  // False when it holds anything else or cannot be erased.
  virtual bool EraseHolding(const std::string& path, std::span<const std::uint8_t> bytes) = 0;

  // Services of the backup and of the rehearsal on in-memory copies.
  using Bytes = std::vector<std::uint8_t>;
  // The whole of a regular file (a symbolic link followed); nothing when it
  // cannot be read or is anything else, which is refused at once, without
  // waiting on a FIFO or a device.
  virtual std::optional<Bytes> ReadWholeFile(const std::string& path) = 0;
  // Writes the file anew, its user's alone, and flushes it to the disk.
  // Whatever had the name (a file left by a write cut short, or a link, a
  // FIFO or a device put there) is removed first, never followed or
  // opened, and the name is then taken only if it is free: nothing but the
  // new file is ever written. A directory of the name stays, and the write
  // fails.
  virtual bool WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
  // Creates the directory and every missing one above it.
  virtual bool MakeDirectories(const std::string& path) = 0;
  // Creates one new directory, its user's alone; fails when the name exists
  // in any form, a symbolic link included. Its name is not flushed.
  virtual bool MakeDirectory(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // Removes a directory together with the files in it; a symbolic link (a
  // reparse point on Windows) in the directory's place is refused, and what
  // it leads to never touched.
  virtual bool RemoveDirectoryWithFiles(const std::string& path) = 0;
  // Flushes a directory's entries (new, renamed and removed names) to the disk.
  virtual bool SyncDirectory(const std::string& path) = 0;
  // Renames in one atomic step, replacing a file or empty directory of the
  // new name: there is no moment without one of the two.
  virtual bool RenameReplacing(const std::string& from, const std::string& to) = 0;
  virtual std::optional<SpaceInfo> SpaceAt(const std::string& path) = 0;
  // The absolute path of an existing file or directory, links resolved, in
  // one form however the path was spelled (on Windows: letter case, "/" or
  // "\", a trailing separator, a drive-relative or a short 8.3 name), so
  // that two paths of one directory compare equal as texts.
  virtual std::optional<std::string> AbsolutePath(const std::string& path) = 0;
  // What tells the existing directory |path| from every other on the host
  // beside its path (on POSIX its device and inode, on Windows its volume's
  // serial number and its file index), as a text; nothing when that cannot
  // be told.
  virtual std::optional<std::string> IdentityOf(const std::string& path) = 0;
  // Why the system would refuse |path| as the name of a new file or
  // directory (|kind|): the path, or a name in it, longer than it takes, in
  // words ("4100 bytes long, beyond the 4095 the system takes"); nothing
  // when it takes it.
  virtual std::optional<std::string> PathTooLong(const std::string& path, FileKind kind) = 0;

  // The access of the regular file or directory |path| itself, a symbolic
  // link not followed; nothing when it cannot be told.
  virtual std::optional<FileAccess> AccessOf(const std::string& path) = 0;
  // Gives the regular file or directory |path| (never through a link) the
  // access, on the disk before it returns: the permissions always, the owner
  // and the group where the process may set them. Where the group cannot be
  // set, the group's permissions are dropped, so that no one may read the
  // file who could not read the one whose access it takes. The empty access
  // makes it its user's alone. Nothing is written when it has the access
  // already.
  virtual bool SetAccess(const std::string& path, const FileAccess& access) = 0;
  // Whether anyone but the file's owner (and the system's administrators)
  // may read or write the regular file or directory |path|, or enter the
  // directory; false when that cannot be told.
  virtual bool OpenToOthers(const std::string& path) = 0;
};

}  // namespace rollshear
