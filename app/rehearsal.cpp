#include "app/rehearsal.h"

#include <array>
#include <string>

#include "app/record_walk.h"
#include "app/run_stops.h"
#include "paf/name_file.h"
#include "platform/memory_file_system.h"
#include "platform/memory_hints.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// A stop in the words of the data that causes it.
std::string Explain(const RunError& error) {
  const bool recordFile = error.file() == "INDIV2.DAT" || error.file() == "MARR2.DAT";
  if (error.code() == ErrorCode::kReadFailed && recordFile && error.record()) {
    return error.file() + " ends with a partial record after record " + std::to_string(*error.record() - 1);
  }
  if (error.code() == kNameFileFull) return "the new name file would need more than 65536 records";
  return error.what();
}

// Puts a copy of the file at |path| into |memory|. A directory stays a
// directory; a file that cannot be read fails as its open would.
void CopyFile(FileSystem& disk, MemoryFileSystem& memory, const FilesAsRead& asRead, const std::string& path,
              const char* displayName) {
  if (const FileSystem::Bytes* bytes = asRead.Find(path)) {
    FileSystem::Bytes copy;
    ReserveLarge(copy, bytes->size());
    copy.assign(bytes->begin(), bytes->end());
    memory.SetFile(path, std::move(copy));
  } else if (disk.IsDirectory(path)) {
    memory.AddDirectory(path);
  } else if (disk.Exists(path)) {
    throw RunError(ErrorCode::kAccessDenied, std::string("open failed, ") + displayName + kNothingChanged);
  }
}

// The data set's files, with their bytes as read, copied into |memory| as
// the run would find them: a missing file stays missing and a directory a
// directory, so that the rebuild meets them as the real one would. No run
// starts over a NAME2.TMP (it stops, or removes one that a run left before
// it wrote a record): the copies hold none either.
void CopyIntoMemory(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead, MemoryFileSystem& memory) {
  CopyFile(disk, memory, asRead, files.names, kOldNameFileName);
  CopyFile(disk, memory, asRead, files.individuals, "INDIV2.DAT");
  CopyFile(disk, memory, asRead, files.marriages, "MARR2.DAT");
}

RebuildSizes RehearseOnCopies(FileSystem& disk, const DataFiles& files, const EditSelection& selection,
                              const RebuildChoices& choices, Rehearsal& rehearsal) {
  CopyIntoMemory(disk, files, rehearsal.asRead, rehearsal.copies);
  NoProgress unseen;
  OpenDataSet open;
  try {
    return RebuildNameFile(rehearsal.copies, files, selection, unseen, open, choices);
  } catch (const RunError& error) {
    throw RunError(error.code(), Explain(error) + kNothingChanged);
  }
}

}  // namespace

std::unique_ptr<Rehearsal> Rehearse(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                                    const EditSelection& selection) {
  auto rehearsal = std::make_unique<Rehearsal>();
  rehearsal->asRead = asRead;
  RebuildChoices choices;
  choices.journal = &rehearsal->journal;
  rehearsal->newSize = RehearseOnCopies(disk, files, selection, choices, *rehearsal).newSize;
  return rehearsal;
}

RebuildSizes RehearseFollowed(FileSystem& disk, const DataFiles& files, const FilesAsRead& asRead,
                              const EditSelection& selection, WalkObserver& observer, Rehearsal& rehearsal) {
  rehearsal.asRead = asRead;
  RebuildChoices choices;
  choices.memory = WalkMemory::kPlain;
  choices.observer = &observer;
  return RehearseOnCopies(disk, files, selection, choices, rehearsal);
}

}  // namespace rollshear
