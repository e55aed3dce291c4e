// The two walks over the record files: every live individual record, then
// every live marriage record, read, rewritten and written back in place, in
// order, with the record numbers shown as the walk goes.
#pragma once

#include <cstdint>
#include <span>

#include "paf/records.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace rollshear {

// What the walks do with a live record between reading it and writing it
// back.
class RecordRewriter {
 public:
  virtual ~RecordRewriter() = default;
  virtual void Rewrite(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record) = 0;
};

// The progress screen and both walks; MARR2.DAT is walked only when it holds
// two records or more. Record 0 is never visited.
void WalkRecordFiles(RecordFile& individuals, RecordFile& marriages, Console& screen, RecordRewriter& rewriter);

}  // namespace rollshear
