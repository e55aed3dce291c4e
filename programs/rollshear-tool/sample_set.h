// A small synthetic PAF data set for trying the program out and for tests:
// individuals with names and four places, marriages with a marriage place,
// deleted records, names no record uses, names that differ only in letter
// case, accented names in code page 437, and places whose counties and
// states are written in many of the ways people type them.
#pragma once

#include <cstdint>
#include <string>

#include "paf/data_file_names.h"
#include "platform/file_system.h"

namespace rollshear {

inline constexpr std::uint32_t kDefaultSampleSeed = 19941205;

// A name file holds at most 65536 records: the header, "NAME" and these.
inline constexpr int kMaxSampleNames = 65534;

// The order in which the walk first meets the texts. Sorted (and reverse,
// from the last key to the first) puts every text the rebuild places on one
// long branch: the new tree is as deep as it is large, the worst case for
// placing a text.
enum class TextOrder { kRandom, kSorted, kReverse };

struct SampleOptions {
  // The same options always give the same bytes.
  std::uint32_t seed = kDefaultSampleSeed;
  int individuals = 40;
  int marriages = 15;
  // Distinct texts in the name file besides "NAME", at most kMaxSampleNames.
  // Beyond those of the built-in tables, made-up surnames are used in turn
  // by slot 23, then slot 24, of the individuals, and the rest by no one.
  // 0: the built-in tables alone.
  int names = 0;
  LetterCase fileNameCase = LetterCase::kLower;
  TextOrder order = TextOrder::kRandom;
};

// Writes INDIV2.DAT, MARR2.DAT, NAME2.DAT and ALPHA.DAT (in the letter case
// asked for) into the directory |directoryPrefix| ("dir/"), replacing files
// of those names.
// The name file is a proper tree over all its texts, as PAF leaves it.
// A failed write throws RunError.
void WriteSampleDataSet(FileSystem& fs, const std::string& directoryPrefix, const SampleOptions& options);

}  // namespace rollshear
