/*
 * Turns the record counts before and after a run into a phrase or JSON, both from the difference
 * of the two sizes.
 */
#include "app/run_summary.h"

#include <algorithm>

namespace rollshear {

SummaryCount SummaryOf(const RebuildSizes& sizes) {
  const std::int64_t difference = sizes.oldSize - sizes.newSize;
  // Equal sizes fall through to "added" 0; from 2 to 3 the difference is -1, negated to 1.
  if (difference >= 1) return {"deleted", difference, "from"};
  return {"added", -difference, "to"};
}

std::string SummaryWords(const RebuildSizes& sizes) {
  const SummaryCount summary = SummaryOf(sizes);
  return std::string(summary.verb) + " " + std::to_string(summary.count) + " records " + summary.preposition;
}

std::string NameFileJson(const RebuildSizes& sizes) {
  // Clamping at 0 leaves at most one count above zero.
  const std::int64_t deleted = std::max<std::int64_t>(sizes.oldSize - sizes.newSize, 0);
  const std::int64_t added = std::max<std::int64_t>(sizes.newSize - sizes.oldSize, 0);
  return "{\"recordsBefore\": " + std::to_string(sizes.oldSize) + ", \"recordsAfter\": " +
         std::to_string(sizes.newSize) + ", \"deletedRecords\": " + std::to_string(deleted) +
         ", \"addedRecords\": " + std::to_string(added) + "}";
}

}  // namespace rollshear
