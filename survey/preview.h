// What a run would do, found without writing anything: the rebuild is made
// on in-memory copies of the data files by the very code of the real run
// (RebuildNameFile), with the same choices, and the walk is followed slot by
// slot. A text change is what the county or the state edit did to one
// slot's text; a USA change is a slot whose pointer the USA edit replaced
// after the walk had placed its text; a merge is a record of the new name
// file that slots reach with texts spelled otherwise than the record keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "app/rebuild.h"
#include "paf/name_text.h"
#include "places/edit_selection.h"
#include "survey/level_evidence.h"
#include "platform/file_system.h"

namespace rollshear {

struct TextChange {
  NameText from;  // empty: the slot had no text
  NameText to;    // empty: the slot is left without a text
  std::int64_t slots = 0;
  bool operator==(const TextChange&) const = default;
};

// A text as the new name file would store it (its first 16 characters,
// NUL after them), and the live slots that carry it after the run.
struct Spelling {
  NameText text;
  std::int64_t slots = 0;
  bool operator==(const Spelling&) const = default;
};

// Texts that differ at most in letter case share one record of the new
// name file, which keeps the spelling placed first (or a seed's, "NAME" or
// "USA"): every slot that had another spelling carries the kept one after
// the run.
struct Merge {
  Spelling kept;                 // 0 slots for a seed that no slot spelled alike
  std::vector<Spelling> others;  // the most slots first, then on the texts' bytes
  bool operator==(const Merge&) const = default;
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
  // The records that keep one spelling for others, those whose other
  // spellings have the most slots first, then ordered on the kept texts.
  std::vector<Merge> merges;
};

// The slots of the other spellings: those whose spelling the merges change.
std::int64_t ChangedSlots(const Merge& merge);

// A stop the run would meet is thrown as the rehearsal words it. With
// |levelWarnings|, the level answers of |selection| that the places of the
// set clearly contradict are put there, judged on the files as the run
// reads them, before the walks (and so also when the run would stop).
RunPreview PreviewRun(FileSystem& disk, const DataFiles& files, const EditSelection& selection,
                      std::vector<LevelWarning>* levelWarnings = nullptr);

// The summary's words for the sizes: "deleted 3 records from" or "added 0
// records to".
std::string SummaryWords(const RebuildSizes& sizes);

// The sizes as JSON, each a number: {"recordsBefore": 83, "recordsAfter":
// 75, "deletedRecords": 8, "addedRecords": 0}, what the summary says in
// its words.
std::string NameFileJson(const RebuildSizes& sizes);

}  // namespace rollshear
