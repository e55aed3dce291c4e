// The two walks over the record files: every live individual record, then
// every live marriage record, read, rewritten and written back in place, in
// order, with the record numbers told to the progress screen as the walk
// goes.
#pragma once

#include <cstdint>
#include <span>

#include "paf/records.h"
#include "platform/file_system.h"

namespace rollshear {

// What the walks do with a live record between reading it and writing it
// back.
class RecordRewriter {
 public:
  virtual ~RecordRewriter() = default;
  virtual void Rewrite(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record) = 0;
};

// The progress screen of the walks: each record's number is told, deleted
// or not, before it is read.
class WalkProgress {
 public:
  virtual ~WalkProgress() = default;
  virtual void IndividualWalkBegins() = 0;
  virtual void AtIndividual(std::int64_t recordNumber) = 0;
  // Only when MARR2.DAT holds two records or more.
  virtual void MarriageWalkBegins() = 0;
  virtual void AtMarriage(std::int64_t recordNumber) = 0;
  // The numbers from |first| on, |count| of them, told at once: the walk by
  // blocks tells those of a block before it reads it.
  virtual void AtIndividuals(std::int64_t first, std::int64_t count) {
    for (std::int64_t number = first; number < first + count; ++number) AtIndividual(number);
  }
  virtual void AtMarriages(std::int64_t first, std::int64_t count) {
    for (std::int64_t number = first; number < first + count; ++number) AtMarriage(number);
  }
};

// Progress no one sees: the walks of a rehearsal.
class NoProgress final : public WalkProgress {
 public:
  void IndividualWalkBegins() override {}
  void AtIndividual(std::int64_t) override {}
  void MarriageWalkBegins() override {}
  void AtMarriage(std::int64_t) override {}
};

// Both walks; MARR2.DAT is walked only when it holds two records or more.
// Record 0 is never visited.
void WalkRecordFiles(RecordFile& individuals, RecordFile& marriages, WalkProgress& progress,
                     RecordRewriter& rewriter);

// What a walk by blocks does with each block of records, read at once: it
// writes back those of its records it rewrites, in order.
class BlockRewriter {
 public:
  virtual ~BlockRewriter() = default;
  // |records| holds the file's records from |first| on, as read.
  virtual void RewriteBlock(RecordKind kind, RecordFile& file, std::int64_t first,
                            std::span<const std::uint8_t> records) = 0;
};

// The same two walks a block of records at a time, for a rewriter that
// knows every record's fate beforehand: each record's number is told
// before its block is read, as WalkRecordFiles tells it before the record.
void WalkRecordFilesByBlocks(RecordFile& individuals, RecordFile& marriages, WalkProgress& progress,
                             BlockRewriter& rewriter);

}  // namespace rollshear
