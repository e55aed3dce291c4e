/*
 * Maps each data file to its name and back through one upper-case table, indexed by the value of
 * DataFile. Lower-case names are derived from it, and a lookup folds the given name to upper case
 * first.
 */
#include "paf/data_file_names.h"

#include "paf/name_text.h"

namespace rollshear {
namespace {

// In the order of DataFile. Upper case: the lower-case names follow from
// these.
constexpr std::array<std::string_view, kDataFiles.size()> kUpperCaseNames = {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT",
                                                                              "ALPHA.DAT", "NAME2.TMP"};

std::string LowerCased(std::string_view text) {
  std::string lower(text);
  // Only ASCII letters change, so digits and the point stay as they are.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string DataFileName(DataFile file, LetterCase letterCase) {
  const std::string_view upper = kUpperCaseNames[static_cast<std::size_t>(file)];
  return letterCase == LetterCase::kUpper ? std::string(upper) : LowerCased(upper);
}

std::optional<DataFile> DataFileCalled(std::string_view name) {
  const std::string upper = UpperCased(name);
  for (DataFile file : kDataFiles) {
    // The whole name must match, so a trailing blank or extra suffix finds nothing.
    if (upper == kUpperCaseNames[static_cast<std::size_t>(file)]) return file;
  }
  return std::nullopt;
}

}  // namespace rollshear
