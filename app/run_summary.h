// The sizes a run ends with, and the summary's words for them: the same
// words on rollshear's last screen and in what preview and rebuild print.
#pragma once

#include <cstdint>
#include <string>

namespace rollshear {

// The sizes the summary compares, taken after the walks.
struct RebuildSizes {
  std::int64_t oldSize;  // NAME2.DAT in records
  std::int64_t newSize;  // NAME2.TMP in records
};

// What the summary says: "deleted" 3 "from", or "added" 0 "to" when the
// name file did not shrink.
struct SummaryCount {
  const char* verb;
  std::int64_t count;
  const char* preposition;
};
SummaryCount SummaryOf(const RebuildSizes& sizes);

// The summary's words for the sizes: "deleted 3 records from" or "added 0
// records to".
std::string SummaryWords(const RebuildSizes& sizes);

// The sizes as JSON, each a number: {"recordsBefore": 83, "recordsAfter":
// 75, "deletedRecords": 8, "addedRecords": 0}, what the summary says in
// its words.
std::string NameFileJson(const RebuildSizes& sizes);

}  // namespace rollshear
