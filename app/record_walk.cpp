#include "app/record_walk.h"

#include <array>

namespace rollshear {
namespace {

// How many records ahead of it the walk makes ready to be written, and
// behind it hands to the disk, at once.
constexpr std::int64_t kRecordsWrittenAtOnce = 4096;

// Every record of |file| from record 1 on, its number told to |progress|.
void WalkRecords(RecordKind kind, RecordFile& file, WalkProgress& progress, RecordRewriter& rewriter) {
  std::array<std::uint8_t, kIndividualRecordSize> buffer;
  const std::span<std::uint8_t> record(buffer.data(), RecordSize(kind));
  const auto size = static_cast<std::int64_t>(record.size());
  // The end test: the walk ends where the next record would begin at or
  // beyond the end of the file.
  for (std::int64_t number = 1; number * size < file.LengthInBytes(); ++number) {
    if (kind == kMarriage) {
      progress.AtMarriage(number);
    } else {
      progress.AtIndividual(number);
    }
    // The records behind the walk are final: the disk may take them meanwhile.
    if (number % kRecordsWrittenAtOnce == 0) file.StartWriting(number - kRecordsWrittenAtOnce, kRecordsWrittenAtOnce);
    if (number % kRecordsWrittenAtOnce == 1) file.PrepareWriting(number, kRecordsWrittenAtOnce);
    file.ReadRecord(number, record);
    if (IsDeleted(kind, record)) continue;
    rewriter.Rewrite(kind, number, record);
    file.WriteRecord(number, record);
  }
}

}  // namespace

void WalkRecordFiles(RecordFile& individuals, RecordFile& marriages, WalkProgress& progress,
                     RecordRewriter& rewriter) {
  progress.IndividualWalkBegins();
  WalkRecords(kIndividual, individuals, progress, rewriter);
  if (marriages.SizeInRecords() < 2) return;
  progress.MarriageWalkBegins();
  WalkRecords(kMarriage, marriages, progress, rewriter);
}

}  // namespace rollshear
