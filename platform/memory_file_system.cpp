/*
 * Keeps a tree of files and directories in memory: a map from normalised path to shared bytes, a
 * set of directory paths, and side tables for access, identities and locks. Public calls normalise
 * their path first and then look it up in these tables. Record files share the bytes object
 * itself, not the path, so a rename or an erase leaves an open handle working. Replacing a file
 * therefore means a new bytes object, while emptying it in place is seen by its open handles.
 * Locks refer back to the file system's sets, which must still exist when the locks are destroyed.
 */
#include "platform/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <numeric>

#include "platform/record_buffer.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// The fake's disk is full beyond this size, so that a wild record number
// gives a failed write rather than an attempt to allocate it.
constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 30;

// "" is the current directory, the parent of a bare name.
std::string ParentOf(const std::string& normalPath) {
  std::size_t slash = normalPath.rfind('/');
  if (slash == std::string::npos) return "";
  // The parent of "/a" is "/" and that of "/" is "", which ends the loops that climb with
  // ParentOf.
  if (slash == 0) return normalPath == "/" ? "" : "/";
  return normalPath.substr(0, slash);
}

std::string NameOf(const std::string& normalPath) {
  std::size_t slash = normalPath.rfind('/');
  return slash == std::string::npos ? normalPath : normalPath.substr(slash + 1);
}

// SpaceAt gives this id for any path, so two paths never seem to lie on different devices.
constexpr std::uint64_t kDeviceId = 1;

// Whether the path is the directory or lies within it.
bool IsWithin(const std::string& normalPath, const std::string& directory) {
  // The character after the prefix must be "/", or "/data2" would count as lying within "/data".
  return normalPath.starts_with(directory) &&
         (normalPath.size() == directory.size() || normalPath[directory.size()] == '/');
}

// Gives the keys that lie within |source| the same place within |target|.
template <typename Container, typename KeyOf>
void MoveWithin(Container& entries, const std::string& source, const std::string& target, KeyOf keyOf) {
  // The paths are copied out before anything moves: changing keys during the walk would disturb
  // the iteration, and a moved key could be met again.
  std::vector<std::string> moving;
  for (const auto& entry : entries) {
    if (IsWithin(keyOf(entry), source)) moving.push_back(keyOf(entry));
  }
  for (const std::string& path : moving) {
    auto node = entries.extract(path);
    // A map's node offers its key as key(), a set's as value(), and the choice is made at compile
    // time. Moving the node keeps the mapped value, so a file's bytes object, and with it the open
    // handles, stays the same.
    if constexpr (requires { node.key(); }) {
      // With source "/a" and target "/b", "/a/x" becomes "/b" plus "/x", and "/a" itself becomes
      // "/b".
      node.key() = target + path.substr(source.size());
    } else {
      node.value() = target + path.substr(source.size());
    }
    entries.insert(std::move(node));
  }
}

// Reads and writes fixed-size records in bytes it shares with the file system's map and with other
// handles. Its own share keeps the bytes alive after the file is erased or replaced. Close drops
// that share, and from then on reads, writes, LengthInBytes and Sync throw. The record size must
// not be zero, since the constructor divides by it.
class MemoryRecordFile : public RecordFile {
 public:
  MemoryRecordFile(MemoryFileSystem& fileSystem, std::shared_ptr<MemoryFileSystem::Bytes> bytes,
                   std::size_t recordSize, std::string displayName)
      : fileSystem_(fileSystem),
        bytes_(std::move(bytes)),
        recordSize_(recordSize),
        maxRecords_(kMaxFileBytes / static_cast<std::int64_t>(recordSize)),
        displayName_(std::move(displayName)) {}

  void ReadRecord(std::int64_t record, std::span<std::uint8_t> buffer) override {
    RequireOneRecord(buffer.size(), recordSize_);
    if (!bytes_ || record < 0 || !RecordFits(record, bytes_->size())) {
      throw RunError(ErrorCode::kReadFailed, "read failed", displayName_, record);
    }
    std::copy_n(bytes_->begin() + Offset(record), recordSize_, buffer.begin());
  }

  void ReadRecords(std::int64_t first, std::span<std::uint8_t> buffer) override {
    RequireWholeRecords(buffer.size(), recordSize_);
    const auto count = static_cast<std::int64_t>(buffer.size() / recordSize_);
    // The last record asked for decides for the whole run, because the earlier ones end before it:
    // three records from 5 need only record 7 to fit. Nothing is copied when it does not.
    if (!bytes_ || first < 0 || !RecordFits(first + count - 1, bytes_->size())) {
      throw RunError(ErrorCode::kReadFailed, "read failed", displayName_, first);
    }
    std::copy_n(bytes_->begin() + Offset(first), buffer.size(), buffer.begin());
  }

  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    RequireOneRecord(buffer.size(), recordSize_);
    // The limit is tested before GrowthFor, which multiplies the record number by the record size
    // and so gets only numbers whose offsets stay within kMaxFileBytes.
    if (!bytes_ || record < 0 ||
        record >= maxRecords_ ||
        !fileSystem_.HasRoomFor(GrowthFor(record))) {
      throw RunError(ErrorCode::kWriteFailed, "write failed", displayName_, record);
    }
    // A write past the end fills the gap with zero bytes, as on disk.
    const std::size_t end = Offset(record) + recordSize_;
    // With 100-byte records, writing record 3 to a file of 100 bytes grows it to 400, and bytes
    // 100 to 299 become zero. The resize may move the storage, so the iterator for the copy is
    // taken after it.
    if (bytes_->size() < end) bytes_->resize(end, 0);
    std::copy(buffer.begin(), buffer.end(), bytes_->begin() + Offset(record));
  }

  void GrowTo(std::int64_t bytes) override {
    // This only lengthens: a size at or below the present one, or a closed file, is left alone
    // without an error.
    if (!bytes_ || bytes <= static_cast<std::int64_t>(bytes_->size())) return;
    const auto end = static_cast<std::size_t>(bytes);
    // Both limits are tested before the resize, so a refused growth leaves the file as it was. The
    // error names the record after the last whole one: 250 bytes of 100-byte records give record
    // 2.
    if (bytes > kMaxFileBytes || !fileSystem_.HasRoomFor(end - bytes_->size())) {
      throw RunError(ErrorCode::kWriteFailed, "write failed", displayName_,
                     static_cast<std::int64_t>(bytes_->size() / recordSize_));
    }
    bytes_->resize(end, 0);
  }

  std::int64_t LengthInBytes() override {
    if (!bytes_) throw RunError(ErrorCode::kSizeFailed, "size failed", displayName_);
    return static_cast<std::int64_t>(bytes_->size());
  }

  void Sync() override {
    if (!bytes_) throw RunError(ErrorCode::kFlushFailed, "flush failed", displayName_);
  }

  void Close() override { bytes_.reset(); }

  // The identity follows the bytes object, so it survives a rename and can be handed to
  // EraseOwnFile; a closed file has none.
  std::string identity() override { return bytes_ ? MemoryFileSystem::IdentityOfBytes(bytes_.get()) : ""; }

  std::size_t recordSize() const override { return recordSize_; }
  const std::string& displayName() const override { return displayName_; }

 private:
  std::size_t Offset(std::int64_t record) const { return static_cast<std::size_t>(record) * recordSize_; }
  std::uint64_t GrowthFor(std::int64_t record) const {
    const std::size_t end = Offset(record) + recordSize_;
    return end > bytes_->size() ? end - bytes_->size() : 0;
  }
  // Whether the record lies wholly within |length| bytes; below maxRecords_
  // without a division, as every record of a walk is.
  bool RecordFits(std::int64_t record, std::size_t length) const {
    if (record < 0) return false;
    // With 100-byte records in 250 bytes, record 1 ends at 200 and fits, while record 2 would end
    // at 300 and does not. Beyond maxRecords_ the product might overflow, so the next line divides
    // instead.
    if (record < maxRecords_) return Offset(record) + recordSize_ <= length;
    return static_cast<std::uint64_t>(record) < length / recordSize_;
  }

  MemoryFileSystem& fileSystem_;
  std::shared_ptr<MemoryFileSystem::Bytes> bytes_;  // null once closed
  std::size_t recordSize_;
  // The records a file of kMaxFileBytes holds.
  std::int64_t maxRecords_;
  std::string displayName_;
};

}  // namespace

std::string MemoryFileSystem::NormalPath(const std::string& path) {
  std::string normal;
  for (char c : path) {
    // "//a//b/" becomes "/a/b": only the first "/" of a run is kept.
    if (c == '/' && !normal.empty() && normal.back() == '/') continue;
    normal.push_back(c);
  }
  // The size test keeps "/" itself from becoming "".
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

void MemoryFileSystem::AddDirectory(const std::string& path) {
  // "/a/b" adds "/a/b" and then "/a". "/" and "" are not stored; HasDirectory and
  // HasParentDirectory answer for them.
  for (std::string directory = NormalPath(path); !directory.empty() && directory != "/";
       directory = ParentOf(directory)) {
    directories_.insert(directory);
  }
}

// The free-space limit is not asked here, so the files may come to hold more than capacity_;
// FreeBytes then gives 0.
void MemoryFileSystem::SetFile(const std::string& path, Bytes bytes) {
  const std::string normal = NormalPath(path);
  AddDirectory(ParentOf(normal));
  NewFileAt(normal, std::move(bytes));
}

std::shared_ptr<MemoryFileSystem::Bytes>& MemoryFileSystem::NewFileAt(const std::string& normal, Bytes bytes) {
  // A new file takes none of the access of one it replaces.
  access_.erase(normal);
  std::shared_ptr<Bytes>& file = files_[normal];
  // The map entry gets a new bytes object instead of new contents, so handles on the old file keep
  // its bytes and its identity no longer matches this path. The returned reference is to the map
  // entry and holds until that entry is erased.
  file = std::make_shared<Bytes>(std::move(bytes));
  return file;
}

std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::GetFile(const std::string& path) const {
  auto file = files_.find(NormalPath(path));
  if (file == files_.end()) return std::nullopt;
  // Returns a copy, which later writes do not change; PeekFile gives the live bytes.
  return *file->second;
}

const MemoryFileSystem::Bytes* MemoryFileSystem::PeekFile(const std::string& path) const {
  auto file = files_.find(NormalPath(path));
  return file == files_.end() ? nullptr : file->second.get();
}

std::vector<std::string> MemoryFileSystem::FilePaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : files_) paths.push_back(path);
  return paths;
}

std::map<std::string, MemoryFileSystem::Bytes> MemoryFileSystem::FilesUnder(const std::string& prefix) const {
  std::map<std::string, Bytes> files;
  for (const auto& [path, bytes] : files_) {
    // A plain text prefix, not a directory test: "/data" also takes in "/data2/x", while "/data/"
    // does not.
    if (path.starts_with(prefix)) files[path] = *bytes;
  }
  return files;
}

bool MemoryFileSystem::HasDirectory(const std::string& normalPath) const {
  return normalPath == "/" || directories_.contains(normalPath);
}

bool MemoryFileSystem::HasParentDirectory(const std::string& normalPath) const {
  const std::string parent = ParentOf(normalPath);
  // A bare name has "" as its parent, the current directory, which is in no table and so is
  // accepted here.
  return parent.empty() || HasDirectory(parent);
}

OpenResult MemoryFileSystem::OpenRecordFile(const std::string& path, std::size_t recordSize,
                                            const std::string& displayName) {
  const std::string normal = NormalPath(path);
  // Directories are looked up first, so that opening one gives EISDIR and not ENOENT.
  if (HasDirectory(normal)) return {nullptr, EISDIR};
  auto file = files_.find(normal);
  if (file == files_.end()) return {nullptr, ENOENT};
  // The handle shares the map's bytes object, so a write through one handle is seen by the others
  // and by GetFile.
  return {std::make_unique<MemoryRecordFile>(*this, file->second, recordSize, displayName), 0};
}

OpenResult MemoryFileSystem::CreateRecordFile(const std::string& path, std::size_t recordSize,
                                              const std::string& displayName) {
  const std::string normal = NormalPath(path);
  // "/" counts as existing, so it is refused here; an empty path passes this test and is refused
  // by the next.
  if (Exists(normal)) return {nullptr, EEXIST};
  if (normal.empty() || !HasParentDirectory(normal)) return {nullptr, ENOENT};
  return {std::make_unique<MemoryRecordFile>(*this, NewFileAt(normal, {}), recordSize, displayName), 0};
}

bool MemoryFileSystem::CreateEmptyFile(const std::string& path) {
  const std::string normal = NormalPath(path);
  if (normal.empty() || HasDirectory(normal) || !HasParentDirectory(normal)) return false;
  auto file = files_.find(normal);
  // Emptied in place: handles open on it see the empty file, as with O_TRUNC.
  if (file != files_.end()) {
    // The file keeps its access entry here, whereas NewFileAt drops the one of a file it replaces.
    file->second->clear();
  } else {
    NewFileAt(normal, {});
  }
  return true;
}

namespace {

// A file in memory stays as it is, held or not.
class MemoryFileHold : public FileHold {};

}  // namespace

HoldResult MemoryFileSystem::HoldForChange(const std::string& path) {
  const std::string normal = NormalPath(path);
  if (HasDirectory(normal)) return {nullptr, UseRefusal::kOther, EISDIR};
  if (!files_.contains(normal)) return {nullptr, UseRefusal::kMissing, ENOENT};
  return {std::make_unique<MemoryFileHold>(), UseRefusal::kNone, 0};
}

std::string MemoryFileSystem::IdentityOfBytes(const Bytes* bytes) {
  // The address tells bytes objects apart only while they live; after one is freed, a new one may
  // get the same address.
  return "memory " + std::to_string(reinterpret_cast<std::uintptr_t>(bytes));
}

bool MemoryFileSystem::Exists(const std::string& path) {
  const std::string normal = NormalPath(path);
  return files_.contains(normal) || HasDirectory(normal);
}

bool MemoryFileSystem::Erase(const std::string& path) {
  const std::string normal = NormalPath(path);
  // The access goes with the file, so a later file of this name does not inherit it. Open handles
  // still hold their share of the bytes.
  access_.erase(normal);
  return files_.erase(normal) == 1;
}

OwnFileErase MemoryFileSystem::EraseOwnFile(const std::string& path, const std::string& identity) {
  const auto file = files_.find(NormalPath(path));
  // The identity is compared, not just the name: a file that has since replaced the caller's own
  // under this path is left in place.
  if (file == files_.end() || IdentityOfBytes(file->second.get()) != identity) return OwnFileErase::kNotOwn;
  return Erase(path) ? OwnFileErase::kErased : OwnFileErase::kFailed;
}

std::optional<FileStatus> MemoryFileSystem::StatusOf(const std::string& path) {
  const std::string normal = NormalPath(path);
  if (HasDirectory(normal)) return FileStatus{FileKind::kDirectory, false, 0};
  auto file = files_.find(normal);
  // A missing path yields a default FileStatus, not an empty optional.
  if (file == files_.end()) return FileStatus{};
  return FileStatus{FileKind::kRegular, false, file->second->size()};
}

std::vector<std::string> MemoryFileSystem::EntriesOf(const std::string& normalPath) const {
  // The set sorts the names and merges duplicates. Only direct children match: for "/a", "/a/b"
  // gives "b" and "/a/b/c" gives nothing.
  std::set<std::string> names;
  for (const auto& [path, bytes] : files_) {
    if (ParentOf(path) == normalPath) names.insert(NameOf(path));
  }
  for (const std::string& path : directories_) {
    if (ParentOf(path) == normalPath) names.insert(NameOf(path));
  }
  return std::vector<std::string>(names.begin(), names.end());
}

std::optional<std::vector<std::string>> MemoryFileSystem::ListDirectory(const std::string& directory) {
  const std::string normal = NormalPath(directory);
  if (!HasDirectory(normal)) return std::nullopt;
  return EntriesOf(normal);
}

namespace {

// Holding the object is holding the lock: LockDirectory enters the path in the set and the
// destructor takes it out. The reference to the set is why the lock must go before the file system
// does.
class MemoryDirectoryLock : public DirectoryLock {
 public:
  MemoryDirectoryLock(std::set<std::string>& locked, std::string directory)
      : locked_(locked), directory_(std::move(directory)) {}
  ~MemoryDirectoryLock() override { locked_.erase(directory_); }

 private:
  std::set<std::string>& locked_;
  std::string directory_;
};

}  // namespace

LockResult MemoryFileSystem::LockDirectory(const std::string& directory) {
  const std::string normal = NormalPath(directory);
  if (!HasDirectory(normal)) return {nullptr, false, ENOENT};
  // The insert tests and claims in one step. A second lock on the same directory, from this
  // program too, gets no object, the flag true and error 0.
  if (!lockedDirectories_.insert(normal).second) return {nullptr, true, 0};
  return {std::make_unique<MemoryDirectoryLock>(lockedDirectories_, normal), false, 0};
}

bool MemoryFileSystem::DirectoryLockHeld(const std::string& directory) {
  return lockedDirectories_.contains(NormalPath(directory));
}

namespace {

// Erased when let go, through the file system's own Erase, while the name
// still holds the bytes made; a failed erase leaves it, as a process that
// cannot erase it does.
class MemoryLockFile : public LockFile {
 public:
  // The bytes are kept, so that no other file takes their place in memory
  // while the lock is held.
  MemoryLockFile(MemoryFileSystem& fs, std::set<const MemoryFileSystem::Bytes*>& held, std::string path,
                 std::shared_ptr<const MemoryFileSystem::Bytes> bytes)
      : fs_(fs), held_(held), path_(std::move(path)), bytes_(std::move(bytes)) {}
  ~MemoryLockFile() override {
    // Taken off the held set first, so that the lock counts as let go even when the Erase below
    // throws.
    held_.erase(bytes_.get());
    try {
      // Compares the address and not the contents: if the file was replaced under this name, even
      // by equal bytes, the newcomer stays.
      if (fs_.PeekFile(path_) == bytes_.get()) fs_.Erase(path_);
    } catch (...) {
      // A file system of the tests that stops the program (a power cut)
      // stops this erase too: the lock file stays, as after a kill.
    }
  }

 private:
  MemoryFileSystem& fs_;
  std::set<const MemoryFileSystem::Bytes*>& held_;
  std::string path_;
  std::shared_ptr<const MemoryFileSystem::Bytes> bytes_;
};

}  // namespace

LockFileResult MemoryFileSystem::MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string normal = NormalPath(path);
  // The refusals come before any change, so a failed call leaves neither a file nor an entry in
  // heldLockFiles_.
  if (Exists(normal)) return {nullptr, EEXIST};
  if (normal.empty() || !HasParentDirectory(normal)) return {nullptr, ENOENT};
  if (!HasRoomFor(bytes.size())) return {nullptr, ENOSPC};
  const std::shared_ptr<Bytes>& file = NewFileAt(normal, Bytes(bytes.begin(), bytes.end()));
  // The set holds the bare address; the lock's share of the bytes keeps that address from being
  // reused while it is listed.
  heldLockFiles_.insert(file.get());
  return {std::make_unique<MemoryLockFile>(*this, heldLockFiles_, normal, file), 0};
}

bool MemoryFileSystem::LockFileInUse(const std::string& path) {
  const Bytes* bytes = PeekFile(path);
  // In use follows the bytes and not the name: a held lock file that is renamed is in use at its
  // new path, and a file written over the old one is not.
  return bytes != nullptr && heldLockFiles_.contains(bytes);
}

bool MemoryFileSystem::EraseHolding(const std::string& path, std::span<const std::uint8_t> bytes) {
  const Bytes* held = PeekFile(path);
  // The four-iterator equal also compares lengths, so a file that merely begins with |bytes| does
  // not match. Erase runs last, only on an exact match.
  return held != nullptr && std::equal(held->begin(), held->end(), bytes.begin(), bytes.end()) && Erase(path);
}

bool MemoryFileSystem::IsDirectory(const std::string& path) { return HasDirectory(NormalPath(path)); }

std::uint64_t MemoryFileSystem::UsedBytes() const {
  return std::accumulate(files_.begin(), files_.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const auto& file) { return sum + file.second->size(); });
}

std::uint64_t MemoryFileSystem::FreeBytes() const {
  const std::uint64_t used = UsedBytes();
  // The subtraction is unsigned and would wrap to a huge value if the files held more than
  // capacity_.
  return capacity_ > used ? capacity_ - used : 0;
}

std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::ReadWholeFile(const std::string& path) {
  return GetFile(path);
}

bool MemoryFileSystem::WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string normal = NormalPath(path);
  if (normal.empty() || HasDirectory(normal) || !HasParentDirectory(normal)) return false;
  auto file = files_.find(normal);
  const std::uint64_t oldSize = file == files_.end() ? 0 : file->second->size();
  // Only the growth needs room: replacing 300 bytes with 500 asks for 200, and a replacement no
  // larger than the old file succeeds on a full disk.
  if (bytes.size() > oldSize && !HasRoomFor(bytes.size() - oldSize)) return false;
  // A new file in the old one's place: handles open on that keep its bytes.
  NewFileAt(normal, Bytes(bytes.begin(), bytes.end()));
  return true;
}

bool MemoryFileSystem::MakeDirectories(const std::string& path) {
  const std::string normal = NormalPath(path);
  if (normal.empty()) return false;
  // The whole chain is checked before AddDirectory runs, so a file in the way leaves no half-made
  // path. For "/a/b" it looks at "/a/b", "/a" and "/".
  for (std::string directory = normal; !directory.empty(); directory = ParentOf(directory)) {
    if (files_.contains(directory)) return false;
  }
  AddDirectory(normal);
  return true;
}

bool MemoryFileSystem::MakeDirectory(const std::string& path) {
  const std::string normal = NormalPath(path);
  // Stricter than MakeDirectories: the parent must be there already, and a directory that already
  // exists is a failure.
  if (normal.empty() || Exists(normal) || !HasParentDirectory(normal)) return false;
  directories_.insert(normal);
  access_.erase(normal);
  return true;
}

bool MemoryFileSystem::RemoveDirectoryWithFiles(const std::string& path) {
  const std::string normal = NormalPath(path);
  // "/" is not stored in directories_, so it cannot be removed.
  if (!directories_.contains(normal)) return false;
  for (const std::string& directory : directories_) {
    if (ParentOf(directory) == normal) return false;
  }
  // With no directory inside, the files whose parent is this one are all its contents; the check
  // above must therefore come first. IsWithin then clears the directory's own access entry along
  // with theirs.
  std::erase_if(files_, [&normal](const auto& file) { return ParentOf(file.first) == normal; });
  std::erase_if(access_, [&normal](const auto& entry) { return IsWithin(entry.first, normal); });
  directories_.erase(normal);
  return true;
}

bool MemoryFileSystem::SyncDirectory(const std::string& path) {
  return IsDirectory(path);
}

bool MemoryFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  const std::string source = NormalPath(from);
  const std::string target = NormalPath(to);
  // The target's parent must exist for both kinds of rename, and nothing has changed when this
  // refuses.
  if (target.empty() || !HasParentDirectory(target)) return false;
  if (files_.contains(source)) return RenameFileReplacing(source, target);
  return directories_.contains(source) && RenameDirectoryReplacing(source, target);
}

bool MemoryFileSystem::RenameFileReplacing(const std::string& source, const std::string& target) {
  if (HasDirectory(target)) return false;
  // This share keeps the bytes alive between the two map changes and makes a rename onto the same
  // name harmless: the entry is removed and put back.
  std::shared_ptr<Bytes> bytes = files_.at(source);
  files_.erase(source);
  files_[target] = std::move(bytes);
  // The source's access is taken out before the target's is erased, so it survives when both names
  // are the same. If the source had none, the target's old access must still go.
  auto access = access_.extract(source);
  access_.erase(target);
  if (access) {
    access.key() = target;
    access_.insert(std::move(access));
  }
  return true;
}

bool MemoryFileSystem::RenameDirectoryReplacing(const std::string& source, const std::string& target) {
  // Has to precede the IsWithin test, which counts a directory as within itself and would refuse.
  if (source == target) return true;
  // Moving "/a" to "/a/b" would put the directory inside itself.
  if (files_.contains(target) || IsWithin(target, source)) return false;
  if (HasDirectory(target) && !EntriesOf(target).empty()) return false;
  // The empty target's own entries go first. A node inserted under a key already present is not
  // taken in, so the old target's access would stay and the moved one would be lost.
  directories_.erase(target);
  access_.erase(target);
  MoveWithin(access_, source, target, [](const auto& entry) -> const std::string& { return entry.first; });
  MoveWithin(files_, source, target, [](const auto& file) -> const std::string& { return file.first; });
  MoveWithin(directories_, source, target, [](const std::string& directory) -> const std::string& { return directory; });
  return true;
}

std::optional<SpaceInfo> MemoryFileSystem::SpaceAt(const std::string&) { return SpaceInfo{FreeBytes(), kDeviceId}; }

std::optional<std::string> MemoryFileSystem::AbsolutePath(const std::string& path) {
  if (!Exists(path)) return std::nullopt;
  const std::string normal = NormalPath(path);
  // A bare "x" becomes "/x" in the result only; in the tables "x" and "/x" remain two different
  // paths.
  return normal.starts_with('/') ? normal : "/" + normal;
}

std::optional<std::string> MemoryFileSystem::IdentityOf(const std::string& path) {
  const std::string normal = NormalPath(path);
  // Only directories have an identity here; a file's comes from its record handle. One given by
  // SetIdentity wins over the path.
  if (!HasDirectory(normal)) return std::nullopt;
  const auto given = identities_.find(normal);
  return given != identities_.end() ? given->second : "memory " + normal;
}

std::optional<std::string> MemoryFileSystem::PathTooLong(const std::string& path, FileKind) {
  // The length is that of the path as passed, before normalising, and a path of exactly the limit
  // is accepted.
  if (!longestPath_ || path.size() <= *longestPath_) return std::nullopt;
  return std::to_string(path.size()) + " bytes long, beyond the " + std::to_string(*longestPath_) +
         " the system takes";
}

std::optional<FileAccess> MemoryFileSystem::AccessOf(const std::string& path) {
  const std::string normal = NormalPath(path);
  if (!Exists(normal)) return std::nullopt;
  const auto given = access_.find(normal);
  // An existing path without an entry has the default access; an empty optional means that the
  // path does not exist.
  return given != access_.end() ? given->second : FileAccess{};
}

bool MemoryFileSystem::SetAccess(const std::string& path, const FileAccess& access) {
  const std::string normal = NormalPath(path);
  if (!Exists(normal)) return false;
  // An empty text is the default and is stored as no entry, so access_ holds only what differs
  // from it.
  if (access.text.empty()) {
    access_.erase(normal);
  } else {
    access_[normal] = access;
  }
  return true;
}

bool MemoryFileSystem::OpenToOthers(const std::string& path) {
  const std::optional<FileAccess> access = AccessOf(path);
  if (!access || access->text.empty()) return false;
  // Without a space, find gives npos and the whole text is the mode.
  const std::string mode = access->text.substr(0, access->text.find(' '));
  const unsigned long bits = std::strtoul(mode.c_str(), nullptr, 8);
  // The low six bits are the group's and the others': "750" leaves 050 and counts as open, "700"
  // leaves 0 and does not.
  return (bits & 077) != 0;
}

}  // namespace rollshear
