/*
 * Models a disk in two layers over an in-memory file system: live_ maps the paths the program sees
 * to numbered nodes, and durable_ holds what has been flushed, keyed by node so that bytes and
 * entries stay with a file or directory when its name moves. A method that changes the disk counts
 * itself through Operation, lets the base class do the work, and on success notes a Change in
 * pending_. Flushes replay the matching changes into durable_ in the order they were made;
 * DiskAfterPowerCut replays the chosen rest onto a copy and reads off the paths reachable from the
 * root. Arm has to come first, since it builds both layers and turns the noting on.
 */
#include "tests/support/power_cut_file_system.h"

#include <algorithm>
#include <random>
#include <utility>

namespace rollshear::testing {
namespace {

// A normal path's directory ("/" for a name at the top) and its last part.
std::string ParentOf(const std::string& normalPath) {
  const std::size_t slash = normalPath.rfind('/');
  // "/d/A" gives "/d"; for "/d" the plain substr would give an empty string instead of "/". A path
  // with no slash would come back whole, so Place turns such paths away before it asks for the
  // parent.
  return slash == 0 ? "/" : normalPath.substr(0, slash);
}

std::string NameOf(const std::string& normalPath) { return normalPath.substr(normalPath.rfind('/') + 1); }

std::string Child(const std::string& directory, const std::string& name) {
  // The root already ends in a slash: joining "/" and "d" the plain way would give "//d", which
  // matches no key in live_.
  return directory == "/" ? "/" + name : directory + "/" + name;
}

bool IsWithin(const std::string& path, const std::string& directory) {
  // The character after the prefix must be a slash, so "/d/A" lies within "/d" but "/dx" does not.
  return path.starts_with(directory) && (path.size() == directory.size() || path[directory.size()] == '/');
}

void AddToImage(MemoryFileSystem& fs, const std::string& directory, DiskImage& image) {
  for (const std::string& name : fs.ListDirectory(directory).value_or(std::vector<std::string>())) {
    const std::string path = Child(directory, name);
    // An empty access text counts as none given and is left out, just as SetAccess erases it from
    // durable_. An image read here can therefore equal one from DiskAfterPowerCut.
    if (const std::optional<FileAccess> access = fs.AccessOf(path); access && !access->text.empty()) {
      image.access[path] = *access;
    }
    if (fs.IsDirectory(path)) {
      image.directories.insert(path);
      AddToImage(fs, path, image);
    } else if (std::optional<std::vector<std::uint8_t>> bytes = fs.ReadWholeFile(path)) {
      image.files[path] = std::move(*bytes);
    }
  }
}

}  // namespace

DiskImage ImageOf(MemoryFileSystem& fs) {
  DiskImage image;
  AddToImage(fs, "/", image);
  return image;
}

void LoadImage(MemoryFileSystem& fs, const DiskImage& image) {
  // The set is sorted, so a parent such as "/s" is added before "/s/x", and all directories are
  // there before the files. Load before Arm: what is put in place here gets no node and no noted
  // change.
  for (const std::string& directory : image.directories) fs.AddDirectory(directory);
  for (const auto& [path, bytes] : image.files) fs.SetFile(path, bytes);
  // The qualified name skips an override, so loading an image counts no operation.
  for (const auto& [path, access] : image.access) fs.MemoryFileSystem::SetAccess(path, access);
}

// A record file whose writes, growth and flushes the file system notes for
// the file's own node, wherever its name has gone since.
class PowerCutRecordFile : public RecordFileWrapper {
 public:
  // The base is initialised first, while the pointer still holds the record file. Moving the
  // pointer into file_ afterwards leaves the object itself where it was.
  PowerCutRecordFile(std::unique_ptr<RecordFile> file, PowerCutFileSystem& fs, std::uint64_t node)
      : RecordFileWrapper(*file), file_(std::move(file)), fs_(fs), node_(node) {}

  void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
    // Counted before the write, so that when the power goes here the bytes reach neither the
    // program's view nor the pending changes.
    fs_.Operation();
    RecordFileWrapper::WriteRecord(record, buffer);
    // Changes are kept by byte offset, not by record: record 3 of a file with 512-byte records is
    // noted at 1536.
    fs_.Wrote(node_, static_cast<std::uint64_t>(record) * recordSize(), buffer);
  }
  void GrowTo(std::int64_t bytes) override {
    fs_.Operation();
    const std::int64_t before = RecordFileWrapper::LengthInBytes();
    RecordFileWrapper::GrowTo(bytes);
    // Replaying a resize sets the length outright. Noting GrowTo(1) on a file of 2 bytes would cut
    // off its second byte on the durable side, so only real growth is noted.
    if (bytes > before) fs_.Resized(node_, static_cast<std::uint64_t>(bytes));
  }
  void Sync() override {
    fs_.Operation();
    RecordFileWrapper::Sync();
    fs_.FlushFile(node_);
  }

 private:
  std::unique_ptr<RecordFile> file_;
  // Held by reference, so the file system has to outlive every record file it hands out.
  PowerCutFileSystem& fs_;
  std::uint64_t node_;
};

// Rebuilds both layers from the files as they stand and forgets earlier changes. A record file
// opened before this call is not tied to the new nodes, so open it again afterwards for its writes
// to be followed.
void PowerCutFileSystem::Arm() {
  const DiskImage image = ImageOf(*this);
  live_.clear();
  durable_ = Tree();
  pending_.clear();
  // Makes the root's entry list, which is node 0 and has no entry in live_.
  durable_.directories[0];
  for (const std::string& directory : image.directories) {
    const Node node = NewNode(true);
    durable_.directories[node.id];
    if (image.access.contains(directory)) durable_.access[node.id] = image.access.at(directory);
    // Sorted order has put the parent in live_ already. A parent that is not there is the root,
    // hence the fallback to 0.
    durable_.directories[live_.contains(ParentOf(directory)) ? live_[ParentOf(directory)].id : 0][NameOf(directory)] =
        node;
    live_[directory] = node;
  }
  for (const auto& [path, bytes] : image.files) {
    const Node node = NewNode(false);
    durable_.contents[node.id] = bytes;
    if (image.access.contains(path)) durable_.access[node.id] = image.access.at(path);
    durable_.directories[live_.contains(ParentOf(path)) ? live_[ParentOf(path)].id : 0][NameOf(path)] = node;
    live_[path] = node;
  }
  // cutAt_ is left alone, so a cut chosen before the arming still holds.
  armed_ = true;
  cut_ = false;
  operations_ = 0;
}

void PowerCutFileSystem::Operation() {
  if (!armed_) return;
  // Throws without counting, so operations() stays at the number of the cut however often the
  // unwinding code tries again.
  if (cut_) throw PowerCut{};
  // The count goes up first, so the first operation is number 1. With no cut chosen the empty
  // optional equals no number, and nothing is thrown.
  if (++operations_ == cutAt_) {
    cut_ = true;
    throw PowerCut{};
  }
}

// Ids are not used twice, not even after another Arm, so a change that still names an old node
// cannot touch a newer file.
PowerCutFileSystem::Node PowerCutFileSystem::NewNode(bool directory) { return Node{directory, nextId_++}; }

std::optional<PowerCutFileSystem::Node> PowerCutFileSystem::LiveNode(const std::string& normalPath) const {
  if (normalPath == "/") return Node{true, 0};
  const auto found = live_.find(normalPath);
  if (found == live_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::pair<PowerCutFileSystem::NodeId, std::string>> PowerCutFileSystem::Place(
    const std::string& normalPath) const {
  // The root lies in no directory and a relative path has no known parent; neither has a place,
  // and callers then note nothing.
  if (!normalPath.starts_with('/') || normalPath == "/") return std::nullopt;
  const std::optional<Node> parent = LiveNode(ParentOf(normalPath));
  if (!parent || !parent->directory) return std::nullopt;
  return std::make_pair(parent->id, NameOf(normalPath));
}

void PowerCutFileSystem::Record(Change change) {
  if (armed_) pending_.push_back(std::move(change));
}

void PowerCutFileSystem::Created(const std::string& normalPath, Node node) {
  const std::optional<std::pair<NodeId, std::string>> place = Place(normalPath);
  if (!place) return;
  live_[normalPath] = node;
  if (node.directory) {
    // The node gets its empty slot in durable_ at once, but no entry leads to it until the kCreate
    // change is applied. This lets a file's bytes be flushed before its name is.
    durable_.directories[node.id];
  } else {
    durable_.contents[node.id];
  }
  Change change{.kind = Change::Kind::kCreate};
  change.directory = place->first;
  change.name = place->second;
  change.node = node;
  Record(std::move(change));
}

void PowerCutFileSystem::Wrote(NodeId file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  Change change{.kind = Change::Kind::kWrite};
  change.file = file;
  change.offset = offset;
  // Copied, because the change may be replayed long after the caller's buffer is gone.
  change.bytes.assign(bytes.begin(), bytes.end());
  Record(std::move(change));
}

void PowerCutFileSystem::Resized(NodeId file, std::uint64_t size) {
  Change change{.kind = Change::Kind::kResize};
  change.file = file;
  change.size = size;
  Record(std::move(change));
}

void PowerCutFileSystem::Apply(const Change& change, Tree& tree) {
  switch (change.kind) {
    case Change::Kind::kWrite: {
      Bytes& bytes = tree.contents[change.file];
      const std::size_t end = change.offset + change.bytes.size();
      // A write past the end fills the gap with zeros: {1, 1} with {8} written at offset 3 becomes
      // {1, 1, 0, 8}. The gap also arises when an earlier write was dropped and a later one kept.
      if (bytes.size() < end) bytes.resize(end, 0);
      std::copy(change.bytes.begin(), change.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(change.offset));
      return;
    }
    case Change::Kind::kResize:
      tree.contents[change.file].resize(change.size, 0);
      return;
    case Change::Kind::kCreate:
      tree.directories[change.directory][change.name] = change.node;
      return;
    case Change::Kind::kRemove:
      // Erasing a name that is not there does nothing, as happens when the file's creation was
      // dropped and its removal kept.
      tree.directories[change.directory].erase(change.name);
      return;
    case Change::Kind::kRename: {
      Entries& from = tree.directories[change.directory];
      const auto found = from.find(change.name);
      // A rename moves what it named: where that never reached the disk
      // (another lies under the name there, or nothing), nothing moves.
      if (found == from.end() || found->second.id != change.node.id) return;
      // Copied out before the erase, which ends the iterator's life.
      const Node node = found->second;
      from.erase(found);
      tree.directories[change.toDirectory][change.toName] = node;
      return;
    }
  }
}

void PowerCutFileSystem::FlushFile(NodeId file) {
  // Matches only bytes and length. A file's flush does not make its name durable; that takes
  // FlushDirectory on the directory that holds it.
  const auto flushed = [file](const Change& change) {
    return (change.kind == Change::Kind::kWrite || change.kind == Change::Kind::kResize) && change.file == file;
  };
  for (const Change& change : pending_) {
    if (flushed(change)) Apply(change, durable_);
  }
  // Removed only after all were applied, and what stays keeps its order, which later replays
  // depend on.
  std::erase_if(pending_, flushed);
}

// A rename is one step of the file system's journal: a flush of either of
// its directories makes it durable.
void PowerCutFileSystem::FlushDirectory(NodeId directory) {
  // Writes and resizes fall to the default: flushing a directory makes its names last, not the
  // bytes of the files in it.
  const auto flushed = [directory](const Change& change) {
    switch (change.kind) {
      case Change::Kind::kCreate:
      case Change::Kind::kRemove:
        return change.directory == directory;
      case Change::Kind::kRename:
        return change.directory == directory || change.toDirectory == directory;
      default:
        return false;
    }
  };
  for (const Change& change : pending_) {
    if (flushed(change)) Apply(change, durable_);
  }
  std::erase_if(pending_, flushed);
}

DiskImage PowerCutFileSystem::DiskAfterPowerCut(const UnflushedChanges& fate) const {
  // Works on a copy, so a test can ask for many fates of the same moment without changing what
  // comes later.
  Tree tree = durable_;
  // The standard fixes the numbers mt19937 gives for a seed, so a failing seed can be run again
  // with the same outcome.
  std::mt19937 draws(fate.seed);
  for (const Change& change : pending_) {
    // The draw is made only for kSeeded, one per pending change, and its lowest bit decides.
    const bool kept = fate.fate == UnflushedChanges::Fate::kKept ||
                      (fate.fate == UnflushedChanges::Fate::kSeeded && (draws() & 1) != 0);
    if (kept) Apply(change, tree);
  }
  DiskImage image;
  // The tree from the root: what no entry leads to is lost.
  std::vector<std::pair<std::string, NodeId>> directories = {{"/", 0}};
  while (!directories.empty()) {
    // Taken by value, since pop_back destroys the element and the loop below adds to the same
    // vector.
    const auto [path, id] = directories.back();
    directories.pop_back();
    for (const auto& [name, node] : tree.directories[id]) {
      const std::string child = Child(path, name);
      // Access is looked up by node, so it shows under whichever name leads to the file after the
      // replay.
      if (tree.access.contains(node.id)) image.access[child] = tree.access.at(node.id);
      if (node.directory) {
        image.directories.insert(child);
        directories.emplace_back(child, node.id);
      } else {
        image.files[child] = tree.contents[node.id];
      }
    }
  }
  return image;
}

OpenResult PowerCutFileSystem::Tracked(OpenResult opened, const std::string& normalPath) {
  // Before arming, or when the open failed, the result passes through unwrapped.
  if (!armed_ || !opened.file) return opened;
  const std::optional<Node> node = LiveNode(normalPath);
  if (!node || node->directory) return opened;
  // The node is fixed at opening. A later rename, or a new file under the old name, does not
  // redirect this handle's writes.
  opened.file = std::make_unique<PowerCutRecordFile>(std::move(opened.file), *this, node->id);
  return opened;
}

OpenResult PowerCutFileSystem::OpenRecordFile(const std::string& path, std::size_t recordSize,
                                              const std::string& displayName) {
  return Tracked(MemoryFileSystem::OpenRecordFile(path, recordSize, displayName), NormalPath(path));
}

OpenResult PowerCutFileSystem::CreateRecordFile(const std::string& path, std::size_t recordSize,
                                                const std::string& displayName) {
  Operation();
  OpenResult created = MemoryFileSystem::CreateRecordFile(path, recordSize, displayName);
  // Has to come before Tracked, which finds the new node through live_.
  if (created.file) Created(NormalPath(path), NewNode(false));
  return Tracked(std::move(created), NormalPath(path));
}

bool PowerCutFileSystem::CreateEmptyFile(const std::string& path) {
  Operation();
  const std::string normal = NormalPath(path);
  // Looked up before the base call, to tell emptying a file from making one. An emptied file keeps
  // its node, so its own Sync makes the change last; a new one needs its directory flushed.
  const std::optional<Node> existing = LiveNode(normal);
  if (!MemoryFileSystem::CreateEmptyFile(path)) return false;
  if (existing) {
    Resized(existing->id, 0);
  } else {
    Created(normal, NewNode(false));
  }
  return true;
}

void PowerCutFileSystem::Removed(const std::string& normalPath) {
  const std::optional<std::pair<NodeId, std::string>> place = Place(normalPath);
  if (!place) return;
  // Only the live name goes. The node's bytes stay in durable_, because the file comes back if the
  // removal is dropped.
  live_.erase(normalPath);
  Change change{.kind = Change::Kind::kRemove};
  change.directory = place->first;
  change.name = place->second;
  Record(std::move(change));
}

bool PowerCutFileSystem::Erase(const std::string& path) {
  Operation();
  if (!MemoryFileSystem::Erase(path)) return false;
  Removed(NormalPath(path));
  return true;
}

LockFileResult PowerCutFileSystem::MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  Operation();
  LockFileResult made = MemoryFileSystem::MakeLockFile(path, bytes);
  if (!made.file) return made;
  const Node node = NewNode(false);
  Created(NormalPath(path), node);
  Wrote(node.id, 0, bytes);
  // No Operation stands between the write and this flush, so no cut can leave the name on the disk
  // without the bytes.
  FlushFile(node.id);
  return made;
}

bool PowerCutFileSystem::WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
  Operation();
  const std::string normal = NormalPath(path);
  const bool replacing = LiveNode(normal).has_value();
  if (!MemoryFileSystem::WriteFileDurably(path, bytes)) return false;
  // What had the name goes, and a new file takes it: either may reach the
  // disk without the other until the directory is flushed.
  if (replacing) Removed(normal);
  // A new node, so the replaced file keeps its old bytes, and its access does not pass to the new
  // one.
  const Node node = NewNode(false);
  Created(normal, node);
  Wrote(node.id, 0, bytes);
  // The bytes are written; the power may go before they are flushed.
  Operation();
  // When the cut falls on the second count this is not reached: the write stays pending, and the
  // disk may come back with the name but an empty file.
  FlushFile(node.id);
  return true;
}

bool PowerCutFileSystem::MakeDirectories(const std::string& path) {
  const std::string normal = NormalPath(path);
  if (!armed_ || !normal.starts_with('/')) return MemoryFileSystem::MakeDirectories(path);
  // Each directory made is a change of its own, from the top down.
  for (std::size_t slash = normal.find('/', 1);; slash = normal.find('/', slash + 1)) {
    // "/s/x/y" is taken as "/s", "/s/x" and "/s/x/y"; the last round, where no slash is left, uses
    // the whole path.
    const std::string directory = slash == std::string::npos ? normal : normal.substr(0, slash);
    // Levels that exist already are passed over, neither counted nor noted.
    if (!MemoryFileSystem::IsDirectory(directory)) {
      Operation();
      if (!MemoryFileSystem::MakeDirectories(directory)) return false;
      Created(directory, NewNode(true));
    }
    if (slash == std::string::npos) return true;
  }
}

bool PowerCutFileSystem::MakeDirectory(const std::string& path) {
  Operation();
  if (!MemoryFileSystem::MakeDirectory(path)) return false;
  Created(NormalPath(path), NewNode(true));
  return true;
}

bool PowerCutFileSystem::SetAccess(const std::string& path, const FileAccess& access) {
  // Nothing is written when the file has the access already.
  if (MemoryFileSystem::AccessOf(path) != access) Operation();
  if (!MemoryFileSystem::SetAccess(path, access)) return false;
  // Goes straight into durable_ with no Change, so no fate can drop it.
  if (const std::optional<Node> node = LiveNode(NormalPath(path)); armed_ && node) {
    if (access.text.empty()) {
      durable_.access.erase(node->id);
    } else {
      durable_.access[node->id] = access;
    }
  }
  return true;
}

bool PowerCutFileSystem::RemoveDirectoryWithFiles(const std::string& path) {
  const std::string normal = NormalPath(path);
  if (!armed_ || !MemoryFileSystem::IsDirectory(normal)) return MemoryFileSystem::RemoveDirectoryWithFiles(path);
  const std::vector<std::string> names = MemoryFileSystem::ListDirectory(normal).value_or(std::vector<std::string>());
  // All names are checked before the first erase, so a directory holding another directory is
  // refused with its files still in place.
  for (const std::string& name : names) {
    if (MemoryFileSystem::IsDirectory(Child(normal, name))) return false;
  }
  // One file after the other, and then the directory, as a disk does it.
  for (const std::string& name : names) {
    // Each Erase counts and notes itself, so a cut can leave some files gone and others not. With
    // two files the whole removal takes three operations.
    if (!Erase(Child(normal, name))) return false;
  }
  Operation();
  if (!MemoryFileSystem::RemoveDirectoryWithFiles(normal)) return false;
  Removed(normal);
  return true;
}

bool PowerCutFileSystem::SyncDirectory(const std::string& path) {
  Operation();
  if (!MemoryFileSystem::SyncDirectory(path)) return false;
  // LiveNode answers for "/" too, so entries at the top are flushed by syncing the root.
  if (const std::optional<Node> node = LiveNode(NormalPath(path)); node && node->directory) FlushDirectory(node->id);
  return true;
}

void PowerCutFileSystem::MoveLive(const std::string& from, const std::string& to) {
  // Gathered first, because erasing from and adding to live_ while walking it would upset the
  // walk.
  std::vector<std::pair<std::string, Node>> moving;
  for (const auto& [path, node] : live_) {
    if (IsWithin(path, from) || IsWithin(path, to)) moving.emplace_back(path, node);
  }
  // Both sides are cleared before anything is put back. Moving "/s/x" to "/s/z" then turns
  // "/s/x/y" into "/s/z/y", and nothing that lay under "/s/z" survives.
  for (const auto& [path, node] : moving) live_.erase(path);
  for (const auto& [path, node] : moving) {
    // What lay at |to| is replaced.
    if (IsWithin(path, from)) live_[to + path.substr(from.size())] = node;
  }
}

bool PowerCutFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  Operation();
  const std::string source = NormalPath(from);
  const std::string target = NormalPath(to);
  if (!MemoryFileSystem::RenameReplacing(from, to)) return false;
  // A rename onto itself has been counted but is no change to lose.
  if (source == target) return true;
  // Both places and the node are read before MoveLive, which takes the source path out of live_.
  const std::optional<std::pair<NodeId, std::string>> fromPlace = Place(source);
  const std::optional<std::pair<NodeId, std::string>> toPlace = Place(target);
  const std::optional<Node> moved = LiveNode(source);
  MoveLive(source, target);
  if (fromPlace && toPlace && moved) {
    // One change is enough even for a directory: its entries hang on its node id and move with it.
    // The node is noted so that Apply can tell whether the name still leads to the same file.
    Change change{.kind = Change::Kind::kRename};
    change.directory = fromPlace->first;
    change.name = fromPlace->second;
    change.node = *moved;
    change.toDirectory = toPlace->first;
    change.toName = toPlace->second;
    Record(std::move(change));
  }
  return true;
}

}  // namespace rollshear::testing
