// The properties the fuzz targets check, kept apart from libFuzzer so that
// the committed corpus and every past finding also run as regular tests.
// Each check returns a description of the first property that failed, or
// nothing. A RunError is an allowed outcome of a data set (a stop that the
// data itself causes); any other exception escapes as a finding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "places/edit_selection.h"
#include "platform/console.h"

namespace rollshear::fuzz {

using Bytes = std::vector<std::uint8_t>;
using Finding = std::optional<std::string>;

// The checks' own copy of the record layouts, so that a wrong table in the
// program shows: the sets they build and the files they look into are
// spelled out by these.
inline constexpr std::array<std::size_t, 24> kIndividualSlotBytes = {0,  2,  4,  6,  8,  15, 17, 19, 21, 27, 29, 31,
                                                                    33, 39, 41, 43, 45, 51, 53, 55, 57, 62, 67, 72};
inline constexpr std::array<std::size_t, 5> kMarriageSlotBytes = {10, 12, 14, 16, 21};

struct RecordLayout {
  std::size_t size;
  std::size_t flagByte;
  std::span<const std::size_t> slotBytes;
};
inline constexpr RecordLayout kIndividualLayout{92, 10, kIndividualSlotBytes};
inline constexpr RecordLayout kMarriageLayout{28, 27, kMarriageSlotBytes};

// Input: raw 21-byte name records (a shorter tail is ignored). Each text is
// read, every place edit is applied to a copy of it, and the text and all
// edit results are placed in a new tree, once by the descent from the
// root and once through the ordered index.
Finding CheckNameRecords(std::span<const std::uint8_t> input);

// Input: a data set (layout in DataSetInput below), rebuilt in memory with
// the chosen EditSelection.
Finding CheckDataSet(std::span<const std::uint8_t> input);

struct DataSetRun {
  Finding finding;
  std::optional<std::string> stop;  // the report of the RunError that stopped the run
};
DataSetRun RunDataSet(std::span<const std::uint8_t> input);

// Every EditSelection the option menu can leave: each option blank or one of
// its two keys, each triple of level answers blank or fully answered (a
// cleared option keeps its answers), a chosen county or state option always
// with its answers.
inline constexpr unsigned kSelectionCount = 25 * 25 * 3;
EditSelection SelectionNumber(unsigned number);

// How CheckDataSet reads its input:
//   bytes 0-1  selection number, low byte first (taken modulo kSelectionCount)
//   byte 2     flags, below
//   bytes 3-8  lengths of INDIV2.DAT, MARR2.DAT and NAME2.DAT, two bytes each,
//              low byte first (cut to what the input still holds)
//   then the three files' bytes in that order; what is left is NAME2.TMP, a
//   leftover of an earlier run, when kWithLeftover is set.
struct DataSetInput {
  static constexpr std::uint8_t kWithLeftover = 0x01;
  static constexpr std::uint8_t kWithoutNames = 0x02;      // no NAME2.DAT
  static constexpr std::uint8_t kWithoutMarriages = 0x04;  // no MARR2.DAT
  // Every slot pointer is taken modulo NAME2.DAT's size in records, so that
  // most texts exist and the walks get past their first slot.
  static constexpr std::uint8_t kFoldPointers = 0x08;
  // The files carry upper-case names, as copied from DOS disks.
  static constexpr std::uint8_t kUpperCaseNames = 0x10;

  unsigned selectionNumber = 0;
  std::uint8_t flags = 0;
  Bytes individuals;
  Bytes marriages;
  Bytes names;
  Bytes leftover;

  static DataSetInput Parse(std::span<const std::uint8_t> input);
  Bytes Serialise() const;
};

// The tree of a name file's bytes, traversed in order from the root.
struct TreeTraversal {
  std::vector<std::int32_t> inOrder;  // record numbers
  Finding finding;                    // a link out of the file, a cycle, keys out of order
};
TreeTraversal TraverseTree(std::span<const std::uint8_t> nameFile);

}  // namespace rollshear::fuzz
