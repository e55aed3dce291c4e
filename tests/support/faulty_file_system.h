// The in-memory disk with faults planted where a test asks: a record write,
// a durable write or a directory flush that fails by its number, erases,
// renames, listings, flushes of a file and accesses given that fail by
// path, files another program holds, and what another program does after a
// rename or before a create. Everything else is the MemoryFileSystem's own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"

namespace rollshear::testing {

class FaultyFileSystem : public MemoryFileSystem {
 public:
  // The k-th WriteRecord from now (1 = the next one), counted over all
  // files, throws the write error and changes nothing.
  void FailWriteNumber(std::int64_t k) { failingWrite_ = writeCount_ + k; }
  // The WriteRecord calls so far, the failed ones included.
  std::int64_t writeCount() const { return writeCount_; }
  // The k-th WriteFileDurably from now (1 = the next one) fails and writes
  // nothing: a file of that name keeps its bytes.
  void FailDurableWriteNumber(std::int64_t k) { failingDurableWrite_ = durableWriteCount_ + k; }
  // The WriteFileDurably calls so far, the failed ones included.
  std::int64_t durableWriteCount() const { return durableWriteCount_; }
  // The k-th SyncDirectory from now (1 = the next one) fails.
  void FailDirectorySyncNumber(std::int64_t k) { failingDirectorySync_ = directorySyncCount_ + k; }
  // The SyncDirectory calls so far, the failed ones included.
  std::int64_t directorySyncCount() const { return directorySyncCount_; }
  // The planted write failures above throw std::bad_alloc instead, as when
  // memory runs out: a failure no code of the run throws on purpose.
  void FailAsOutOfMemory() { outOfMemory_ = true; }
  // Erasing this path fails.
  void FailErase(const std::string& path) { failingErases_.insert(NormalPath(path)); }
  // A rename from or to this path fails.
  void FailRename(const std::string& path) { failingRenames_.insert(NormalPath(path)); }
  // Closing a record file of this path that was written through fails, as
  // a close that reports a write the disk lost would.
  void FailCloseAfterWrites(const std::string& path) { failingCloses_.insert(NormalPath(path)); }
  // Listing this directory fails.
  void FailListing(const std::string& path) { failingListings_.insert(NormalPath(path)); }
  // Flushing the file opened by this path fails.
  void FailSyncOf(const std::string& path) { failingSyncs_.insert(NormalPath(path)); }
  // Giving this path an access fails.
  void FailSetAccess(const std::string& path) { failingAccess_.insert(NormalPath(path)); }
  // Another program holds this path so that it is refused for a change
  // with |refusal|. One that has it open sharing nothing (kInUse, unless it
  // |sharesAll|) keeps out every read, write, rename and erase of it too,
  // as on Windows.
  void HoldByAnother(const std::string& path, UseRefusal refusal, bool sharesAll = false) {
    holders_[NormalPath(path)] = {refusal, sharesAll};
  }
  // Every erase, rename, listing and flush works again, and every holder
  // has let go, as after a mended cause.
  void MendFailures() {
    holders_.clear();
    failingErases_.clear();
    failingRenames_.clear();
    failingListings_.clear();
    failingSyncs_.clear();
    failingAccess_.clear();
    failingDirectorySync_.reset();
  }
  // Called after each rename that succeeded, with the old path: what another
  // program does at that moment.
  void AfterEachRename(std::function<void(const std::string& from)> hook) { afterRename_ = std::move(hook); }
  // Called before each CreateRecordFile, with the path: what another
  // program does just before the create.
  void BeforeEachCreate(std::function<void(const std::string& path)> hook) { beforeCreate_ = std::move(hook); }
  // Called once, before the k-th WriteRecord from now (1 = the next one):
  // what another program does at that moment.
  void BeforeWriteNumber(std::int64_t k, std::function<void()> hook) {
    hookedWrite_ = writeCount_ + k;
    beforeWrite_ = std::move(hook);
  }
  // Called after each lock file made: what another program does once the
  // lock is taken.
  void AfterEachLock(std::function<void()> hook) { afterLock_ = std::move(hook); }

  OpenResult OpenRecordFile(const std::string& path, std::size_t recordSize,
                            const std::string& displayName) override {
    if (HeldOpen(path)) return {nullptr, EACCES};
    return Counted(MemoryFileSystem::OpenRecordFile(path, recordSize, displayName), path);
  }
  OpenResult CreateRecordFile(const std::string& path, std::size_t recordSize,
                              const std::string& displayName) override {
    if (beforeCreate_) beforeCreate_(NormalPath(path));
    return Counted(MemoryFileSystem::CreateRecordFile(path, recordSize, displayName), path);
  }
  LockFileResult MakeLockFile(const std::string& path, std::span<const std::uint8_t> bytes) override {
    LockFileResult made = MemoryFileSystem::MakeLockFile(path, bytes);
    if (made.file && afterLock_) afterLock_();
    return made;
  }
  HoldResult HoldForChange(const std::string& path) override {
    const auto holder = holders_.find(NormalPath(path));
    if (holder == holders_.end() || !MemoryFileSystem::Exists(path)) return MemoryFileSystem::HoldForChange(path);
    return {nullptr, holder->second.refusal, EACCES};
  }
  std::optional<Bytes> ReadWholeFile(const std::string& path) override {
    if (HeldOpen(path)) return std::nullopt;
    return MemoryFileSystem::ReadWholeFile(path);
  }
  bool Erase(const std::string& path) override {
    return !failingErases_.contains(NormalPath(path)) && !HeldOpen(path) && MemoryFileSystem::Erase(path);
  }
  std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) override {
    if (failingListings_.contains(NormalPath(directory))) return std::nullopt;
    return MemoryFileSystem::ListDirectory(directory);
  }
  bool WriteFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) override {
    if (++durableWriteCount_ != failingDurableWrite_) return MemoryFileSystem::WriteFileDurably(path, bytes);
    if (outOfMemory_) throw std::bad_alloc();
    return false;
  }
  bool SetAccess(const std::string& path, const FileAccess& access) override {
    return !failingAccess_.contains(NormalPath(path)) && MemoryFileSystem::SetAccess(path, access);
  }
  bool SyncDirectory(const std::string& path) override {
    return ++directorySyncCount_ != failingDirectorySync_ && MemoryFileSystem::SyncDirectory(path);
  }
  bool RenameReplacing(const std::string& from, const std::string& to) override {
    if (failingRenames_.contains(NormalPath(from)) || failingRenames_.contains(NormalPath(to))) return false;
    if (HeldOpen(from) || HeldOpen(to)) return false;
    const bool renamed = MemoryFileSystem::RenameReplacing(from, to);
    if (renamed && afterRename_) afterRename_(NormalPath(from));
    return renamed;
  }

 private:
  // A record file whose writes are counted, the chosen one failing, and
  // whose close fails once it was written to, and whose flush fails, where
  // the test asks.
  class CountedRecordFile : public RecordFileWrapper {
   public:
    CountedRecordFile(std::unique_ptr<RecordFile> file, FaultyFileSystem& fs, std::string path)
        : RecordFileWrapper(*file), file_(std::move(file)), fs_(fs), path_(std::move(path)) {}
    void WriteRecord(std::int64_t record, std::span<const std::uint8_t> buffer) override {
      if (fs_.writeCount_ + 1 == fs_.hookedWrite_ && fs_.beforeWrite_) std::exchange(fs_.beforeWrite_, nullptr)();
      if (++fs_.writeCount_ == fs_.failingWrite_) {
        if (fs_.outOfMemory_) throw std::bad_alloc();
        throw RunError(ErrorCode::kWriteFailed, "write failed", displayName(), record);
      }
      RecordFileWrapper::WriteRecord(record, buffer);
      written_ = true;
    }
    void Close() override {
      RecordFileWrapper::Close();
      if (written_ && fs_.failingCloses_.contains(path_)) {
        throw RunError(ErrorCode::kCloseFailed, "close failed", displayName());
      }
    }
    void Sync() override {
      if (fs_.failingSyncs_.contains(path_)) throw RunError(ErrorCode::kFlushFailed, "flush failed", displayName());
      RecordFileWrapper::Sync();
    }

   private:
    std::unique_ptr<RecordFile> file_;
    FaultyFileSystem& fs_;
    std::string path_;
    bool written_ = false;
  };

  // Whether a holder has |path| open sharing nothing, and it is there.
  bool HeldOpen(const std::string& path) {
    const auto holder = holders_.find(NormalPath(path));
    return holder != holders_.end() && holder->second.refusal == UseRefusal::kInUse && !holder->second.sharesAll &&
           MemoryFileSystem::Exists(path);
  }

  OpenResult Counted(OpenResult opened, const std::string& path) {
    if (opened.file) opened.file = std::make_unique<CountedRecordFile>(std::move(opened.file), *this, NormalPath(path));
    return opened;
  }

  bool outOfMemory_ = false;
  std::int64_t writeCount_ = 0;
  std::optional<std::int64_t> failingWrite_;
  std::int64_t durableWriteCount_ = 0;
  std::optional<std::int64_t> failingDurableWrite_;
  std::int64_t directorySyncCount_ = 0;
  std::optional<std::int64_t> failingDirectorySync_;
  std::set<std::string> failingErases_;
  std::set<std::string> failingRenames_;
  std::set<std::string> failingListings_;
  std::set<std::string> failingCloses_;
  std::set<std::string> failingSyncs_;
  std::set<std::string> failingAccess_;
  std::function<void(const std::string&)> afterRename_;
  std::function<void(const std::string&)> beforeCreate_;
  std::optional<std::int64_t> hookedWrite_;
  std::function<void()> beforeWrite_;
  std::function<void()> afterLock_;
  struct Holder {
    UseRefusal refusal;
    bool sharesAll;
  };
  std::map<std::string, Holder> holders_;
};

}  // namespace rollshear::testing
