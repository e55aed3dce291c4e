// The files of a PAF data set by the names PAF gives them. Reports name a
// file in upper case, as DOS shows it; on a disk a set's names are spelled
// in one letter case or the other (upper on sets copied from DOS disks).
// This is the one statement of the names: code that names a data file, in
// a report or on a disk, takes the name from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "paf/records.h"

namespace rollshear {

enum class DataFile : std::uint8_t {
  kIndividuals,  // INDIV2.DAT
  kMarriages,    // MARR2.DAT
  kNames,        // NAME2.DAT, the name file the run reads
  kAlpha,        // ALPHA.DAT, the alphabetical index PAF rebuilds
  kNewNames,     // NAME2.TMP, the name file a run builds
};

// Every data file, in the order a run reads and backs them up.
inline constexpr std::array<DataFile, 5> kDataFiles = {DataFile::kIndividuals, DataFile::kMarriages,
                                                       DataFile::kNames, DataFile::kAlpha, DataFile::kNewNames};

enum class LetterCase : std::uint8_t { kUpper, kLower };

// |file|'s name in |letterCase|: "INDIV2.DAT" or "indiv2.dat".
std::string DataFileName(DataFile file, LetterCase letterCase = LetterCase::kUpper);

// The data file called |name| in any letter case; none for another name.
std::optional<DataFile> DataFileCalled(std::string_view name);

// The file that holds the records of |kind|: INDIV2.DAT or MARR2.DAT.
constexpr DataFile DataFileOf(RecordKind kind) {
  return kind == kMarriage ? DataFile::kMarriages : DataFile::kIndividuals;
}

}  // namespace rollshear
