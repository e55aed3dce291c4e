#include "app/record_walk.h"

#include <algorithm>
#include <array>
#include <vector>

namespace rollshear {
namespace {

// How many records ahead of it the walk makes ready to be written, and
// behind it hands to the disk, at once.
constexpr std::int64_t kRecordsWrittenAtOnce = 4096;

void TellRecord(RecordKind kind, WalkProgress& progress, std::int64_t number) {
  if (kind == kMarriage) {
    progress.AtMarriage(number);
  } else {
    progress.AtIndividual(number);
  }
}

void TellRecords(RecordKind kind, WalkProgress& progress, std::int64_t first, std::int64_t count) {
  if (kind == kMarriage) {
    progress.AtMarriages(first, count);
  } else {
    progress.AtIndividuals(first, count);
  }
}

// Every record of |file| from record 1 on, its number told to |progress|.
void WalkRecords(RecordKind kind, RecordFile& file, WalkProgress& progress, RecordRewriter& rewriter) {
  std::array<std::uint8_t, kIndividualRecordSize> buffer;
  const std::span<std::uint8_t> record(buffer.data(), RecordSize(kind));
  const auto size = static_cast<std::int64_t>(record.size());
  // The end test: the walk ends where the next record would begin at or
  // beyond the end of the file.
  for (std::int64_t number = 1; number * size < file.LengthInBytes(); ++number) {
    TellRecord(kind, progress, number);
    // The records behind the walk are final: the disk may take them meanwhile.
    if (number % kRecordsWrittenAtOnce == 0) file.StartWriting(number - kRecordsWrittenAtOnce, kRecordsWrittenAtOnce);
    if (number % kRecordsWrittenAtOnce == 1) file.PrepareWriting(number, kRecordsWrittenAtOnce);
    file.ReadRecord(number, record);
    if (IsDeleted(kind, record)) continue;
    rewriter.Rewrite(kind, number, record);
    file.WriteRecord(number, record);
  }
}

// Every record of |file| from record 1 on, in blocks of as many records as
// the walk above hands to the disk at once.
void WalkBlocks(RecordKind kind, RecordFile& file, WalkProgress& progress, BlockRewriter& rewriter) {
  const auto size = static_cast<std::int64_t>(RecordSize(kind));
  std::vector<std::uint8_t> block;
  for (std::int64_t first = 1; first * size < file.LengthInBytes(); first += kRecordsWrittenAtOnce) {
    // The records that begin before the end of the file: a last one cut
    // short fails its read, as in the walk above.
    const std::int64_t count = std::min(kRecordsWrittenAtOnce, (file.LengthInBytes() - 1) / size - first + 1);
    TellRecords(kind, progress, first, count);
    block.resize(static_cast<std::size_t>(count * size));
    file.ReadRecords(first, block);
    file.PrepareWriting(first, count);
    rewriter.RewriteBlock(kind, file, first, block);
    file.StartWriting(first, count);
  }
}

// Both walks, each by |walk| (kind, file); MARR2.DAT only when it holds two
// records or more.
template <typename Walk>
void WalkBoth(RecordFile& individuals, RecordFile& marriages, WalkProgress& progress, Walk walk) {
  progress.IndividualWalkBegins();
  walk(kIndividual, individuals);
  if (marriages.SizeInRecords() < 2) return;
  progress.MarriageWalkBegins();
  walk(kMarriage, marriages);
}

}  // namespace

void WalkRecordFilesByBlocks(RecordFile& individuals, RecordFile& marriages, WalkProgress& progress,
                             BlockRewriter& rewriter) {
  WalkBoth(individuals, marriages, progress,
           [&](RecordKind kind, RecordFile& file) { WalkBlocks(kind, file, progress, rewriter); });
}

void WalkRecordFiles(RecordFile& individuals, RecordFile& marriages, WalkProgress& progress,
                     RecordRewriter& rewriter) {
  WalkBoth(individuals, marriages, progress,
           [&](RecordKind kind, RecordFile& file) { WalkRecords(kind, file, progress, rewriter); });
}

}  // namespace rollshear
