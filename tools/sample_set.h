// A small synthetic PAF data set for trying the program out and for tests:
// individuals with names and four places, marriages with a marriage place,
// deleted records, names no record uses, names that differ only in letter
// case, accented names in code page 437, and places whose counties and
// states are written in many of the ways people type them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace rollshear {

inline constexpr std::uint32_t kDefaultSampleSeed = 19941205;

struct SampleOptions {
  // The same seed and sizes always give the same bytes.
  std::uint32_t seed = kDefaultSampleSeed;
  int individuals = 40;
  int marriages = 15;
};

// Writes INDIV2.DAT, MARR2.DAT, NAME2.DAT and ALPHA.DAT (in lower case) into
// the directory |directoryPrefix| ("dir/"), replacing files of those names.
// The name file is a proper tree over all its texts, as PAF leaves it.
// A failed write throws RunError.
void WriteSampleDataSet(FileSystem& fs, const std::string& directoryPrefix, const SampleOptions& options);

}  // namespace rollshear
