#include "app/run_summary.h"

namespace rollshear {

SummaryCount SummaryOf(const RebuildSizes& sizes) {
  const std::int64_t difference = sizes.oldSize - sizes.newSize;
  if (difference >= 1) return {"deleted", difference, "from"};
  return {"added", -difference, "to"};
}

std::string SummaryWords(const RebuildSizes& sizes) {
  const SummaryCount summary = SummaryOf(sizes);
  return std::string(summary.verb) + " " + std::to_string(summary.count) + " records " + summary.preposition;
}

}  // namespace rollshear
