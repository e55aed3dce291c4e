// The in-memory disk as a power cut leaves it, after the model of SQLite's
// crash-test file system. Once armed it keeps, beside the files as the
// program sees them, what the disk holds for good: a file's bytes as of its
// last flush (its own Sync, or a WriteFileDurably), and a directory's
// entries (files created, renamed and erased in it, directories made and
// removed in it) as of its last SyncDirectory. Every change made since is
// kept in order. At a chosen operation the power goes: that operation and
// every later one that would change the disk throws PowerCut, which the
// program does not catch, so that it stops there as it would with the
// machine. The disk then comes
// back with each change that was not flushed dropped or kept, as a test
// asks: all dropped (the power cut itself), all kept (a kill: every change
// had reached the operating system), or a seeded choice per change.
//
// The operations counted are those that change the disk or flush it; a
// WriteFileDurably counts twice (its write, then its flush) and removing a
// directory once per file in it and once more for the directory, as on a
// disk, so that the power can go between any two of them. Paths are
// absolute. One thread only: a run under test makes no side threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory_file_system.h"

namespace rollshear::testing {

// What the power cut throws: no type the program catches.
struct PowerCut {};

// The files and directories of a disk, by absolute path, and the access of
// those given one other than their user's alone.
struct DiskImage {
  std::set<std::string> directories;
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::string, FileAccess> access;
  bool operator==(const DiskImage&) const = default;
};

// What becomes of the changes that were not flushed when the power went.
struct UnflushedChanges {
  enum class Fate { kDropped, kKept, kSeeded };
  Fate fate = Fate::kDropped;
  std::uint32_t seed = 0;  // for kSeeded: each change kept or dropped by a draw
};

// The disk as it is now: every directory and file under "/".
DiskImage ImageOf(MemoryFileSystem& fs);
// Puts the image's directories and files in place.
void LoadImage(MemoryFileSystem& fs, const DiskImage& image);

class PowerCutFileSystem : public MemoryFileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // From now on everything on the disk counts as flushed, and the
  // operations are counted from 1. Set up the files before.
  void Arm();
  // The |operation|-th counted operation from the arming throws PowerCut,
  // and so does every operation after it.
  void CutPowerAt(std::int64_t operation) { cutAt_ = operation; }
  // The counted operations since the arming, the one the power cut stopped
  // included.
  std::int64_t operations() const { return operations_; }
  bool powerCut() const { return cut_; }
  // The changes made since the arming that no flush has made durable.
  std::size_t unflushedChanges() const { return pending_.size(); }
  // The disk as it comes back after the power cut, or now.
  DiskImage DiskAfterPowerCut(const UnflushedChanges& fate) const;
  // The cut was a kill of the program, not of the machine: the files are
  // as the program left them, what it had not flushed is still not
  // flushed, and operations are counted from 1 again for the next one.
  void ProgramKilled() {
    cut_ = false;
    cutAt_.reset();
    operations_ = 0;
  }

  // What changes or flushes the disk is noted, and counted. A look changes
  // nothing, and once the power has gone no code of the program runs but
  // what unwinds it: looks are the file system's in memory, unchanged.
  OpenResult OpenRecordFile(const std::string& path, std::size_t recordSize,
                            const std::string& displayName) override;
  OpenResult CreateRecordFile(const std::string& path, std::size_t recordSize,
                              const std::string& displayName) override;
  bool CreateEmptyFile(const std::string& path) override;
  bool Erase(const std::string& path) override;
  // One step, its bytes on the disk as soon as its name is (a file of no
  // name linked once flushed); its erase, when it is let go, is Erase's.
  LockFileResult MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) override;
  bool WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) override;
  bool MakeDirectories(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  // A change of the file's own record, on the disk before it returns:
  // counted when it changes anything, and never lost.
  bool SetAccess(const std::string& path, const FileAccess& access) override;
  bool RemoveDirectoryWithFiles(const std::string& path) override;
  bool SyncDirectory(const std::string& path) override;
  bool RenameReplacing(const std::string& from, const std::string& to) override;

 private:
  // The record files it opens tell it of their writes and flushes.
  friend class PowerCutRecordFile;
  using NodeId = std::uint64_t;
  struct Node {
    bool directory = false;
    NodeId id = 0;
  };
  using Entries = std::map<std::string, Node>;
  // Directories by id, their entries by name; files' bytes by id. The root
  // "/" is directory 0.
  struct Tree {
    std::map<NodeId, Entries> directories;
    std::map<NodeId, Bytes> contents;
    std::map<NodeId, FileAccess> access;  // of those given one
  };
  struct Change {
    enum class Kind { kWrite, kResize, kCreate, kRemove, kRename };
    Kind kind;
    NodeId file = 0;  // kWrite, kResize
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    Bytes bytes{};
    NodeId directory = 0;  // kCreate, kRemove, kRename: where the entry was
    std::string name{};
    Node node{};             // kCreate: the new entry; kRename: the one moved
    NodeId toDirectory = 0;  // kRename
    std::string toName{};
  };

  static void Apply(const Change& change, Tree& tree);
  // Counts an operation that changes or flushes the disk; throws PowerCut
  // at the chosen one and after it.
  void Operation();

  void Wrote(NodeId file, std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void Resized(NodeId file, std::uint64_t size);
  void FlushFile(NodeId file);
  bool armed() const { return armed_; }
  std::optional<Node> LiveNode(const std::string& normalPath) const;
  // The directory an entry of |normalPath| lies in, and its name there.
  std::optional<std::pair<NodeId, std::string>> Place(const std::string& normalPath) const;
  Node NewNode(bool directory);
  void Record(Change change);
  void Created(const std::string& normalPath, Node node);
  void Removed(const std::string& normalPath);
  void FlushDirectory(NodeId directory);
  void MoveLive(const std::string& from, const std::string& to);
  OpenResult Tracked(OpenResult opened, const std::string& normalPath);

  bool armed_ = false;
  bool cut_ = false;
  std::int64_t operations_ = 0;
  std::optional<std::int64_t> cutAt_;
  NodeId nextId_ = 1;
  // What the program sees: every path under "/" and its node.
  std::map<std::string, Node> live_;
  Tree durable_;
  std::vector<Change> pending_;
};

}  // namespace rollshear::testing
