#include "app/replay.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/exchange.h"
#include "app/record_walk.h"
#include "paf/data_file_names.h"
#include "paf/name_file.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// The stop of a run whose data files are not those the rehearsal walked.
[[noreturn]] void ThrowChangedSinceRehearsal(const std::string& file, std::optional<std::int64_t> record = {}) {
  throw RunError(ErrorCode::kChangedDuringRun, "the data files changed after the check before writing", file, record);
}

// The bytes of INDIV2.DAT and MARR2.DAT as the rehearsal read them, and
// its copies of the two files as its walks left them.
struct RehearsedRecordFiles {
  std::span<const std::uint8_t> individualsAsRead;
  std::span<const std::uint8_t> marriagesAsRead;
  std::span<const std::uint8_t> individuals;
  std::span<const std::uint8_t> marriages;
};

// Makes the journal's writes during a walk by blocks over the disk's record
// files: each block read must be, byte for byte, what the rehearsal read at
// that place, or the data files changed since the rehearsal and the walk
// stops before its first write for the block. Then each record the
// rehearsal wrote back in the block is written, in order, after the name
// writes made for it: the name writes go to |newNames|, and the record's
// bytes come from the rehearsal's copy of its file.
class JournalReplay : public BlockRewriter {
 public:
  JournalReplay(const WalkJournal& journal, RehearsedRecordFiles rehearsed, RecordFile& newNames);

  void RewriteBlock(RecordKind kind, RecordFile& file, std::int64_t first,
                    std::span<const std::uint8_t> records) override;

  // Fails unless every write of the journal was made.
  void RequireComplete() const;

 private:
  // Whether every record of |kind| the journal holds was written back.
  bool AllWritten(RecordKind kind) const;

  const WalkJournal& journal_;
  RehearsedRecordFiles rehearsed_;
  RecordFile& newNames_;
  std::array<std::size_t, 2> nextRecordWrite_{};
  std::size_t nextNameWrite_ = 0;
};

JournalReplay::JournalReplay(const WalkJournal& journal, RehearsedRecordFiles rehearsed, RecordFile& newNames)
    : journal_(journal), rehearsed_(rehearsed), newNames_(newNames) {}

void JournalReplay::RewriteBlock(RecordKind kind, RecordFile& file, std::int64_t first,
                                 std::span<const std::uint8_t> records) {
  const std::size_t size = RecordSize(kind);
  const std::span<const std::uint8_t> fileAsRead =
      kind == kMarriage ? rehearsed_.marriagesAsRead : rehearsed_.individualsAsRead;
  const std::size_t offset = static_cast<std::size_t>(first) * size;
  const std::span<const std::uint8_t> asRead = fileAsRead.subspan(std::min(offset, fileAsRead.size()));
  if (asRead.size() < records.size() || std::memcmp(records.data(), asRead.data(), records.size()) != 0) {
    const auto differs = std::mismatch(records.begin(), records.end(), asRead.begin(), asRead.end()).first;
    const auto byte = static_cast<std::int64_t>(differs - records.begin());
    ThrowChangedSinceRehearsal(DataFileName(DataFileOf(kind)), first + byte / static_cast<std::int64_t>(size));
  }
  // The block as the rehearsal left it; its walks changed no file's length.
  const std::span<const std::uint8_t> rehearsedFile =
      kind == kMarriage ? rehearsed_.marriages : rehearsed_.individuals;
  if (rehearsedFile.size() < offset + records.size()) {
    ThrowChangedSinceRehearsal(DataFileName(DataFileOf(kind)), first);
  }
  const std::span<const std::uint8_t> rehearsedBlock = rehearsedFile.subspan(offset, records.size());
  const std::int64_t end = first + static_cast<std::int64_t>(records.size() / size);
  const std::span<const WalkJournal::RecordWrite> writes = journal_.recordWrites(kind);
  const std::span<const WalkJournal::NameWrite> nameWrites = journal_.nameWrites();
  std::size_t& next = nextRecordWrite_[WalkJournal::IndexOf(kind)];
  for (; next < writes.size() && writes[next].number < end; ++next) {
    const WalkJournal::RecordWrite& write = writes[next];
    for (; nextNameWrite_ < write.nameWritesEnd; ++nextNameWrite_) {
      newNames_.WriteRecord(nameWrites[nextNameWrite_].record, nameWrites[nextNameWrite_].bytes);
    }
    const auto at = static_cast<std::size_t>(write.number - first) * size;
    file.WriteRecord(write.number, rehearsedBlock.subspan(at, size));
  }
}

void JournalReplay::RequireComplete() const {
  if (!AllWritten(kIndividual) || !AllWritten(kMarriage) || nextNameWrite_ != journal_.nameWrites().size()) {
    ThrowChangedSinceRehearsal(DataFileName(DataFile::kNewNames));
  }
}

bool JournalReplay::AllWritten(RecordKind kind) const {
  return nextRecordWrite_[WalkJournal::IndexOf(kind)] == journal_.recordWrites(kind).size();
}

// The bytes of the file at |path| as read.
std::span<const std::uint8_t> AsRead(const FilesAsRead& asRead, const std::string& path) {
  const FileSystem::Bytes* bytes = asRead.Find(path);
  return bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>();
}

// The rehearsal's copy of |file|, as its walks left it.
const FileSystem::Bytes& CopyAsRehearsed(const Rehearsal& rehearsal, const DataFiles& files, DataFile file) {
  const FileSystem::Bytes* bytes = rehearsal.copies.PeekFile(files.PathOf(file));
  if (!bytes) ThrowChangedSinceRehearsal(DataFileName(file));
  return *bytes;
}

// What the replay of the rehearsal's walks does not compare record by
// record must be as the rehearsal found it: the old name file, whose texts
// the walks placed, and the length of each record file, which says where
// the walks end.
void RequireUnchangedSinceRehearsal(FileSystem& fs, const DataFiles& files, const FilesAsRead& asRead,
                                    OpenDataSet& open) {
  const FileSystem::Bytes* names = asRead.Find(files.names);
  if (!names || fs.ReadWholeFile(files.names) != *names) ThrowChangedSinceRehearsal(DataFileName(DataFile::kNames));
  const auto requireLength = [&](RecordFile& opened, DataFile file) {
    const auto length = static_cast<std::int64_t>(AsRead(asRead, files.PathOf(file)).size());
    if (opened.LengthInBytes() != length) ThrowChangedSinceRehearsal(DataFileName(file));
  };
  requireLength(*open.individuals, DataFile::kIndividuals);
  requireLength(*open.marriages, DataFile::kMarriages);
}

// A file the run expects to find holding exactly |bytes|.
struct ExpectedFile {
  DataFile file;
  const FileSystem::Bytes* bytes;  // null: the run made or read no such file
};

// How much of a file is read and compared at a time: the comparison holds
// no second copy of the data set.
constexpr std::size_t kComparedAtOnce = std::size_t{1} << 20;

// Whether |file.file| holds |file.bytes| and nothing more, read through
// |piece| a part at a time.
bool HoldsExactly(FileSystem& fs, const DataFiles& files, const ExpectedFile& file,
                  std::vector<std::uint8_t>& piece) {
  if (!file.bytes) return false;
  OpenResult opened = fs.OpenRecordFile(files.PathOf(file.file), 1, DataFileName(file.file));
  if (!opened.file) return false;
  try {
    const std::span<const std::uint8_t> expected(*file.bytes);
    if (opened.file->LengthInBytes() != static_cast<std::int64_t>(expected.size())) return false;
    for (std::size_t at = 0; at < expected.size(); at += piece.size()) {
      const std::span<std::uint8_t> read(piece.data(), std::min(piece.size(), expected.size() - at));
      opened.file->ReadRecords(static_cast<std::int64_t>(at), read);
      if (!std::equal(read.begin(), read.end(), expected.begin() + static_cast<std::ptrdiff_t>(at))) return false;
    }
    opened.file->Close();
  } catch (const RunError&) {
    return false;
  }
  return true;
}

// NAME2.TMP made anew, seeded and grown to |grownSize| records. The
// rehearsal walked no NAME2.TMP: one that is there, however it came, is
// another program's, and is never written into.
void CreateNewNames(FileSystem& fs, const DataFiles& files, const EditSelection& selection, OpenDataSet& open,
                    std::int64_t grownSize) {
  const std::string name = DataFileName(DataFile::kNewNames);
  OpenResult created = fs.CreateRecordFile(files.newNames, kNameRecordSize, name);
  if (!created.file && created.osError == EEXIST) ThrowChangedSinceRehearsal(name);
  if (!created.file) throw RunError(ErrorCode::kOpenFailed, "create failed", name);
  open.newNames = std::move(created.file);
  std::int32_t nextFreeRecord = 0;
  SeedNewNameFile(*open.newNames, selection.UsaOption == kPutUsaAtLevelFour, nextFreeRecord);
  open.newNames->GrowTo(grownSize * static_cast<std::int64_t>(kNameRecordSize));
}

}  // namespace

void SyncForExchange(OpenDataSet& open, SideWork policy) {
  // Each file is flushed through its own handle, so that on threads the
  // disk writes them together; of several failures the first in this order
  // is reported.
  std::array<std::future<void>, 3> flushes;
  const std::array<RecordFile*, 3> files = {open.newNames.get(), open.individuals.get(), open.marriages.get()};
  for (std::size_t i = 0; i < files.size(); ++i) {
    flushes[i] = StartSideWork(policy, [file = files[i]] { file->Sync(); });
  }
  for (std::future<void>& flush : flushes) flush.get();
}

void StartReplay(FileSystem& fs, const DataFiles& files, const EditSelection& selection, OpenDataSet& open,
                 const Rehearsal& rehearsal) {
  OpenRecordFiles(fs, files, open);
  RequireUnchangedSinceRehearsal(fs, files, rehearsal.asRead, open);
  CreateNewNames(fs, files, selection, open, rehearsal.newSize);
  GiveNameFileAccess(fs, files);
}

RebuildSizes Replay(const DataFiles& files, WalkProgress& progress, OpenDataSet& open, Rehearsal& rehearsal) {
  // The records come straight from the rehearsal's copies.
  const RehearsedRecordFiles recordFiles{AsRead(rehearsal.asRead, files.individuals),
                                       AsRead(rehearsal.asRead, files.marriages),
                                       CopyAsRehearsed(rehearsal, files, DataFile::kIndividuals),
                                       CopyAsRehearsed(rehearsal, files, DataFile::kMarriages)};
  JournalReplay replay(rehearsal.journal, recordFiles, *open.newNames);
  WalkRecordFilesByBlocks(*open.individuals, *open.marriages, progress, replay);
  replay.RequireComplete();
  if (open.newNames->SizeInRecords() != rehearsal.newSize) {
    ThrowChangedSinceRehearsal(DataFileName(DataFile::kNewNames));
  }
  return FinishNewNames(open);
}

void RequireFilesAsReplayed(FileSystem& fs, const DataFiles& files, const Rehearsal& rehearsal) {
  const std::array<ExpectedFile, 4> expected = {{
      {DataFile::kNames, rehearsal.asRead.Find(files.names)},
      {DataFile::kIndividuals, rehearsal.copies.PeekFile(files.individuals)},
      {DataFile::kMarriages, rehearsal.copies.PeekFile(files.marriages)},
      {DataFile::kNewNames, rehearsal.copies.PeekFile(files.newNames)},
  }};
  std::vector<std::uint8_t> piece(kComparedAtOnce);
  for (const ExpectedFile& file : expected) {
    if (!HoldsExactly(fs, files, file, piece)) {
      throw RunError(ErrorCode::kChangedDuringRun, "another program changed the data files during the run",
                     DataFileName(file.file));
    }
  }
}

std::vector<FileState> StatesAfterTheRun(const DataFiles& files, const Rehearsal& rehearsal) {
  // NAME2.TMP's bytes are NAME2.DAT's then.
  const auto stateOf = [&](DataFile file, DataFile fileAfter) {
    return StateOf(files.PathOf(fileAfter), CopyAsRehearsed(rehearsal, files, file));
  };
  return {stateOf(DataFile::kIndividuals, DataFile::kIndividuals), stateOf(DataFile::kMarriages, DataFile::kMarriages),
          stateOf(DataFile::kNewNames, DataFile::kNames)};
}

}  // namespace rollshear
