#include "app/record_walk.h"

#include <array>
#include <string>

namespace rollshear {
namespace {

constexpr int kRecordNumberColumn = 47;
constexpr int kIndividualProgressRow = 5;
constexpr int kMarriageProgressRow = 9;
// How many records ahead of it the walk makes ready to be written, and
// behind it hands to the disk, at once.
constexpr std::int64_t kRecordsWrittenAtOnce = 4096;

// Every record of |file| from record 1 on, its number shown on |progressRow|.
void WalkRecords(RecordKind kind, RecordFile& file, int progressRow, Console& screen, RecordRewriter& rewriter) {
  std::array<std::uint8_t, kIndividualRecordSize> buffer;
  const std::span<std::uint8_t> record(buffer.data(), RecordSize(kind));
  const auto size = static_cast<std::int64_t>(record.size());
  // The end test: the walk ends where the next record would begin at or
  // beyond the end of the file.
  for (std::int64_t number = 1; number * size < file.LengthInBytes(); ++number) {
    WriteLineAt(screen, kRecordNumberColumn, progressRow, std::to_string(number));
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

void WalkRecordFiles(RecordFile& individuals, RecordFile& marriages, Console& screen, RecordRewriter& rewriter) {
  screen.ClearScreen();
  WriteLineAt(screen, 25, 2, "***    STANDBY   ***");
  WriteLineAt(screen, 25, 4, "Processing names in ");
  WriteLineAt(screen, 20, 5, "Individual record  RIN # ");
  WalkRecords(kIndividual, individuals, kIndividualProgressRow, screen, rewriter);
  if (marriages.SizeInRecords() < 2) return;
  WriteLineAt(screen, 25, 8, "Processing names in ");
  WriteLineAt(screen, 21, 9, "Marriage record MRIN # ");
  WalkRecords(kMarriage, marriages, kMarriageProgressRow, screen, rewriter);
}

}  // namespace rollshear
