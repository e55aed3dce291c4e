// What a run would do, found without writing anything: the rebuild is made
// on in-memory copies of the data files by the very code of the real run
// (RebuildNameFile), with the same choices, and the walk is followed slot by
// slot. A text change is what the county or the state edit did to one
// slot's text; a USA change is a slot whose pointer the USA edit replaced
// after the walk had placed its text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "app/rebuild.h"
#include "paf/name_text.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"

namespace rollshear {

struct TextChange {
  NameText from;  // empty: the slot had no text
  NameText to;    // empty: the slot is left without a text
  std::int64_t slots = 0;
  bool operator==(const TextChange&) const = default;
};

struct RunPreview {
  // The sizes the run would end with.
  RebuildSizes sizes{};
  // Each list holds every distinct change once, the most slots first, then
  // ordered on the texts' bytes.
  std::vector<TextChange> county;
  std::vector<TextChange> state;
  // Level-four texts: from the text the walk placed (in the letter case the
  // new name file keeps) to "USA" or to no text.
  std::vector<TextChange> usa;
};

// A stop the run would meet is thrown as the rehearsal words it.
RunPreview PreviewRun(FileSystem& disk, const DataFiles& files, const EditSelection& selection);

// The summary's words for the sizes: "deleted 3 records from" or "added 0
// records to".
std::string SummaryWords(const RebuildSizes& sizes);

}  // namespace rollshear
