// Small data sets for tests in memory, spelled out byte by byte with the
// record builder: nothing here uses the program's own record layouts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/data_files.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"
#include "tests/support/record_builder.h"

namespace rollshear::testing {

// The builder's layout of the records of |kind|.
inline const RecordLayout& LayoutOf(RecordKind kind) {
  return kind == kMarriage ? kMarriageLayout : kIndividualLayout;
}

// The slots of a record that hold a text: slot, pointer.
using Slots = std::vector<std::pair<int, std::uint16_t>>;

// A record file of |kind|: record 0 of bytes that mean nothing, then one
// live record per entry, every byte the slots leave alone filled, so that a
// byte the walk should carry through but changes shows.
inline Bytes RecordFileOf(RecordKind kind, const std::vector<Slots>& records) {
  std::vector<RecordSlots> planned;
  for (const Slots& slots : records) planned.push_back({slots});
  return RecordFileOf(LayoutOf(kind), planned);
}

// A record file of |kind| whose record 1 has these slots.
inline Bytes RecordFileWith(RecordKind kind, const Slots& slotsOfRecord1) {
  return RecordFileOf(kind, {slotsOfRecord1});
}

// A name file: a header of blanks, then a record for each text, NUL
// padded, its links 0 (no tree).
inline Bytes NameFileWith(const std::vector<std::string>& texts) { return UnlinkedNameFile(texts, 0); }

// A data set in /d/ of a file system of its own.
struct SmallDataSet {
  SmallDataSet(const Bytes& names, const Bytes& individuals, const Bytes& marriages) {
    fs.SetFile("/d/name2.dat", names);
    fs.SetFile("/d/indiv2.dat", individuals);
    fs.SetFile("/d/marr2.dat", marriages);
    files = LocateDataFiles(fs, "/d/");
  }
  std::map<std::string, Bytes> Now() const { return fs.FilesUnder("/d/"); }

  MemoryFileSystem fs;
  DataFiles files;
};

}  // namespace rollshear::testing
