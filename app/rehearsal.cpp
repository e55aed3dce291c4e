#include "app/rehearsal.h"

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "app/record_walk.h"
#include "app/run_stops.h"
#include "paf/data_file_names.h"
#include "platform/memory_file_system.h"
#include "platform/memory_hints.h"
#include "platform/run_error.h"
#include "platform/side_work.h"

namespace rollshear {
namespace {

// A stop in the words of the data that causes it.
std::string Explain(const RunError& error) {
  const std::optional<DataFile> file = DataFileCalled(error.file());
  const bool recordFile = file == DataFile::kIndividuals || file == DataFile::kMarriages;
  if (error.code() == ErrorCode::kReadFailed && recordFile && error.record()) {
    return error.file() + " ends with a partial record after record " + std::to_string(*error.record() - 1);
  }
  if (error.code() == ErrorCode::kNameFileFull) return "the new name file would need more than 65536 records";
  return error.what();
}

// The files the rehearsal walks, in the order a run opens them.
constexpr std::array<DataFile, 3> kRehearsedFiles = {DataFile::kNames, DataFile::kIndividuals, DataFile::kMarriages};

// Puts |file| into |memory|, with the bytes |bytesOf| gives for its path
// (null: it was not read). A directory stays a directory; a file
// that cannot be read fails as its open would.
template <typename BytesOf>
void PutFile(FileSystem& disk, MemoryFileSystem& memory, const DataFiles& files, DataFile file,
             const BytesOf& bytesOf) {
  const std::string& path = files.PathOf(file);
  if (std::optional<FileSystem::Bytes> bytes = bytesOf(path)) {
    memory.SetFile(path, std::move(*bytes));
  } else if (disk.IsDirectory(path)) {
    memory.AddDirectory(path);
  } else if (disk.Exists(path)) {
    throw RunError(ErrorCode::kAccessDenied, "open failed, " + DataFileName(file) + kNothingChanged);
  }
}

// The data set's files put into |memory| as the run would find them: a
// missing file stays missing and a directory a directory, so that the
// rebuild meets them as the real one would. No run starts over a NAME2.TMP
// (it stops, or removes one that a run left before it wrote a record): the
// copies hold none either.
template <typename BytesOf>
void PutIntoMemory(FileSystem& disk, const DataFiles& files, MemoryFileSystem& memory, const BytesOf& bytesOf) {
  for (DataFile file : kRehearsedFiles) PutFile(disk, memory, files, file, bytesOf);
}

// Copies of the files as read, which the run keeps to compare. Each is made
// on a thread of its own: they touch nothing but memory.
void CopyIntoMemory(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead, MemoryFileSystem& memory) {
  std::map<std::string, std::future<FileSystem::Bytes>> copies;
  for (DataFile file : kRehearsedFiles) {
    const std::string& path = files.PathOf(file);
    const FileSystem::Bytes* bytes = asRead.Find(path);
    if (!bytes) continue;
    copies[path] = StartSideWork(SideWork::kOnThread, [bytes] {
      FileSystem::Bytes copy;
      ReserveLarge(copy, bytes->size());
      copy.assign(bytes->begin(), bytes->end());
      return copy;
    });
  }
  PutIntoMemory(disk, files, memory, [&copies](const std::string& path) -> std::optional<FileSystem::Bytes> {
    const auto copy = copies.find(path);
    if (copy == copies.end()) return std::nullopt;
    return copy->second.get();
  });
}

// The walks on the copies, every stop in the words of its data.
RebuildSizes WalkCopies(MemoryFileSystem& copies, const DataFiles& files, const EditSelection& selection,
                        const RebuildChoices& choices) {
  NoProgress unseen;
  OpenDataSet open;
  try {
    return RebuildInMemory(copies, files, selection, unseen, open, choices);
  } catch (const RunError& error) {
    throw RunError(error.code(), Explain(error) + kNothingChanged);
  }
}

}  // namespace

int WalkThreadsFor(const DataFiles& files, const FilesAsRead& asRead, int threads) {
  // Each thread walks a run of at least this many individual records, for
  // which starting it pays.
  constexpr std::size_t kIndividualsPerThread = 8192;
  // Beyond this many, the threads' fresh memory costs more than they save.
  constexpr int kMostThreads = 8;
  if (threads == 0) threads = std::min(static_cast<int>(std::thread::hardware_concurrency()), kMostThreads);
  const FileSystem::Bytes* individuals = asRead.Find(files.individuals);
  const std::size_t records = individuals ? individuals->size() / RecordSize(kIndividual) : 0;
  return static_cast<int>(std::clamp<std::size_t>(records / kIndividualsPerThread, 1,
                                                  static_cast<std::size_t>(std::max(threads, 1))));
}

std::unique_ptr<Rehearsal> Rehearse(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                                    const EditSelection& selection, int threads) {
  auto rehearsal = std::make_unique<Rehearsal>();
  rehearsal->asRead = asRead;
  CopyIntoMemory(disk, files, asRead, rehearsal->copies);
  RebuildChoices choices;
  choices.journal = &rehearsal->journal;
  choices.threads = threads;
  rehearsal->newSize = WalkCopies(rehearsal->copies, files, selection, choices).newSize;
  return rehearsal;
}

RebuildSizes RehearseFollowed(FileSystem& disk, const DataFiles& files, const EditSelection& selection,
                              WalkMemory memory, WalkObserver& observer, MemoryFileSystem& copies,
                              const std::function<void(const MemoryFileSystem&)>& read) {
  // Nothing is compared afterwards: the files are read straight into memory.
  PutIntoMemory(disk, files, copies, [&disk](const std::string& path) { return disk.ReadWholeFile(path); });
  if (read) read(copies);
  RebuildChoices choices;
  choices.memory = memory;
  choices.observer = &observer;
  return WalkCopies(copies, files, selection, choices);
}

}  // namespace rollshear
