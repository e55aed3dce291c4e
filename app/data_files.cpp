#include "app/data_files.h"

#include <algorithm>
#include <optional>

#include "paf/name_text.h"

namespace rollshear {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && UpperCased(a) == UpperCased(b);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string LocateDataFile(FileSystem& fs, const std::string& prefix, const std::string& lowerName) {
  // The listing decides, not an open of the lower-case name: on a host whose
  // file names ignore case that open would also find "INDIV2.DAT", and the
  // set's own spelling would be lost. Several entries can match where names
  // differ in case; the first in byte order is taken, so that every run
  // picks the same one.
  std::vector<std::string> entries = fs.ListDirectory(prefix.empty() ? "." : prefix);
  std::sort(entries.begin(), entries.end());
  if (std::find(entries.begin(), entries.end(), lowerName) != entries.end()) return prefix + lowerName;
  for (const std::string& entry : entries) {
    if (EqualIgnoringCase(entry, lowerName)) return prefix + entry;
  }
  return prefix + lowerName;
}

DataFiles LocateDataFiles(FileSystem& fs, const std::string& prefix) {
  DataFiles files;
  files.individuals = LocateDataFile(fs, prefix, "indiv2.dat");
  files.marriages = LocateDataFile(fs, prefix, "marr2.dat");
  files.names = LocateDataFile(fs, prefix, "name2.dat");
  files.alpha = LocateDataFile(fs, prefix, "alpha.dat");
  files.newNames = LocateDataFile(fs, prefix, "name2.tmp");
  if (!fs.Exists(files.newNames) && BaseName(files.individuals) == "INDIV2.DAT") {
    files.newNames = prefix + "NAME2.TMP";
  }
  return files;
}

std::vector<std::string> AllDataFilePaths(const DataFiles& files) {
  return {files.individuals, files.marriages, files.names, files.alpha, files.newNames};
}

FilesAsRead FilesAsRead::Read(FileSystem& fs, const std::vector<std::string>& paths) {
  FilesAsRead read;
  for (const std::string& path : paths) {
    if (std::optional<Bytes> bytes = fs.ReadWholeFile(path)) {
      read.bytes_[path] = std::make_shared<const Bytes>(std::move(*bytes));
    }
  }
  return read;
}

const FilesAsRead::Bytes* FilesAsRead::Find(const std::string& path) const {
  const auto found = bytes_.find(path);
  return found == bytes_.end() ? nullptr : found->second.get();
}

}  // namespace rollshear
