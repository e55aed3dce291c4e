#include "app/data_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <optional>
#include <vector>

#include "app/run_stops.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// The entries of the data directory, sorted; none when it does not exist,
// whose files then open by no name.
std::vector<std::string> DataDirectoryEntries(FileSystem& fs, const std::string& prefix) {
  // An empty prefix means the current directory. Only the listing uses "."; the paths built later
  // stay free of "./".
  const std::string directory = prefix.empty() ? "." : prefix;
  std::optional<std::vector<std::string>> entries = fs.ListDirectory(directory);
  if (entries) {
    // Both binary searches below rely on this order, as does taking the first match.
    std::sort(entries->begin(), entries->end());
    return *entries;
  }
  // A directory that exists but cannot be listed must not pass for an empty one: its files would
  // seem to be missing.
  if (!fs.IsDirectory(directory)) return {};
  throw RunError(ErrorCode::kAccessDenied, "the data directory " + directory + " cannot be listed");
}

// The listing decides, not an open of the lower-case name: on a host whose
// file names ignore case that open would also find "INDIV2.DAT", and the
// set's own spelling would be lost. Several entries can match where names
// differ in case; the first in byte order is taken, so that every run
// picks the same one.
std::string FindDataFile(const std::vector<std::string>& entries, const std::string& prefix, DataFile file) {
  const std::string lowerName = DataFileName(file, LetterCase::kLower);
  if (std::binary_search(entries.begin(), entries.end(), lowerName)) return prefix + lowerName;
  for (const std::string& entry : entries) {
    if (DataFileCalled(entry) == file) return prefix + entry;
  }
  return prefix + lowerName;
}

}  // namespace

std::string LocateDataFile(FileSystem& fs, const std::string& prefix, DataFile file) {
  return FindDataFile(DataDirectoryEntries(fs, prefix), prefix, file);
}

DataFiles LocateDataFiles(FileSystem& fs, const std::string& prefix) {
  const std::vector<std::string> entries = DataDirectoryEntries(fs, prefix);
  DataFiles files;
  files.individuals = FindDataFile(entries, prefix, DataFile::kIndividuals);
  files.marriages = FindDataFile(entries, prefix, DataFile::kMarriages);
  files.names = FindDataFile(entries, prefix, DataFile::kNames);
  files.alpha = FindDataFile(entries, prefix, DataFile::kAlpha);
  files.newNames = FindDataFile(entries, prefix, DataFile::kNewNames);
  if (!std::binary_search(entries.begin(), entries.end(), FileNameOf(files.newNames)) &&
      FileNameOf(files.individuals) == DataFileName(DataFile::kIndividuals, LetterCase::kUpper)) {
    files.newNames = prefix + DataFileName(DataFile::kNewNames, LetterCase::kUpper);
  }
  return files;
}

const std::string& DataFiles::PathOf(DataFile file) const {
  switch (file) {
    case DataFile::kIndividuals:
      return individuals;
    case DataFile::kMarriages:
      return marriages;
    case DataFile::kNames:
      return names;
    case DataFile::kAlpha:
      return alpha;
    case DataFile::kNewNames:
      return newNames;
  }
  return newNames;
}

namespace {

// What a name leads to that is not a regular file, in the words of a
// report.
const char* KindWords(FileKind kind) {
  return kind == FileKind::kDirectory ? "a directory" : "a FIFO, a device or a socket";
}

// What a run needs of every data file: it changes the files where they
// are, records in place and the name file by a rename in the data
// directory, so a file reached through a symbolic link, or one with a second
// name elsewhere, would leave part of the set changed in one place and the
// rest in another.
constexpr const char* kFilesOfTheirOwn = "; a run changes the data files where they are, so each must be a file "
                                         "of its own in the data directory: copy the real files into one directory";

// Why the data file called |name| at |path| cannot be taken; nothing when
// it can (a missing file is for the open to report).
std::optional<std::string> Refusal(FileSystem& fs, const std::string& path, const std::string& name,
                                   std::uint64_t& bytes) {
  const std::optional<FileStatus> status = fs.StatusOf(path);
  if (!status) return std::nullopt;
  if (status->kind == FileKind::kDirectory || status->kind == FileKind::kSpecial) {
    return name + (status->symbolicLink ? " is a symbolic link to " : " is ") + KindWords(status->kind) +
           ", not a regular file";
  }
  if (status->symbolicLink) {
    const std::string target = status->linkTarget.empty() ? "a place that cannot be told" : status->linkTarget;
    const char* missing = status->kind == FileKind::kMissing ? ", which is not there" : "";
    return name + " is a symbolic link to " + target + missing + kFilesOfTheirOwn;
  }
  if (status->names > 1) return name + " has another name (a hard link)" + kFilesOfTheirOwn;
  bytes += status->size;
  return std::nullopt;
}

}  // namespace

void RequireRegularDataFiles(FileSystem& fs, const DataFiles& files) {
  std::uint64_t bytes = 0;
  for (DataFile file : kDataFiles) {
    if (std::optional<std::string> why = Refusal(fs, files.PathOf(file), DataFileName(file), bytes)) {
      throw RunError(ErrorCode::kAccessDenied, *why);
    }
  }
  if (bytes > kMaxDataSetBytes) {
    throw RunError(ErrorCode::kDataSetTooLarge, "the data files hold " + std::to_string(bytes) +
                                                    " bytes, more than the " + std::to_string(kMaxDataSetBytes) +
                                                    " a data set may hold");
  }
}

std::string RefusalWords(const std::string& name, UseRefusal refusal, int osError) {
  switch (refusal) {
    case UseRefusal::kNone:
    case UseRefusal::kMissing:
      return name + " is not there";
    case UseRefusal::kInUse:
      return name + " is in use by another program (close PAF and try again)";
    case UseRefusal::kReadOnly:
      return name + " is read-only";
    case UseRefusal::kNoPermission:
      return name + " cannot be written or replaced: your permissions do not allow it";
    case UseRefusal::kImmutable:
      return name + " is marked immutable or append-only, and cannot be changed";
    case UseRefusal::kReadOnlyPlace:
      return name + " is on a read-only disk, share or mount";
    case UseRefusal::kOther:
      break;
  }
  return name + " cannot be opened for the change: " + std::strerror(osError);
}

namespace {

// Each of |named| (a path and the name a report gives it) held, or a
// RunError for the first that is refused.
FileHolds HoldNamed(FileSystem& fs, const std::vector<std::pair<std::string, std::string>>& named) {
  FileHolds holds;
  for (const auto& [path, name] : named) {
    HoldResult held = fs.HoldForChange(path);
    if (held.hold) {
      holds.push_back(std::move(held.hold));
    } else if (held.refusal != UseRefusal::kMissing) {
      throw RunError(ErrorCode::kAccessDenied, RefusalWords(name, held.refusal, held.osError));
    }
  }
  return holds;
}

std::vector<std::pair<std::string, std::string>> Named(const DataFiles& files, std::span<const DataFile> which) {
  std::vector<std::pair<std::string, std::string>> named;
  for (DataFile file : which) named.emplace_back(files.PathOf(file), DataFileName(file));
  return named;
}

}  // namespace

FileHolds HoldDataFiles(FileSystem& fs, const DataFiles& files, const std::vector<std::string>& more) {
  std::vector<std::pair<std::string, std::string>> named = Named(files, kDataFiles);
  for (const std::string& path : more) named.emplace_back(path, FileNameOf(path));
  return HoldNamed(fs, named);
}

FileHolds HoldExchangedFiles(FileSystem& fs, const DataFiles& files) {
  constexpr std::array<DataFile, 3> kExchanged = {DataFile::kNewNames, DataFile::kNames, DataFile::kAlpha};
  return HoldNamed(fs, Named(files, kExchanged));
}

// "/d/NAME2.DAT" gives "NAME2.DAT", a path without '/' comes back whole, and one ending in '/'
// gives an empty name.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<LockedDataSet> LockForChange(FileSystem& fs, HostEnvironment& environment,
                                           const std::string& directory, std::vector<std::string>& lines) {
  LockedDataSet set;
  try {
    set.lock = LockDataSet(fs, environment, directory);
  } catch (const RunError& error) {
    lines.push_back(std::string(error.what()) + ". Nothing was changed.");
    if (!error.advice().empty()) lines.push_back(error.advice());
    return std::nullopt;
  }
  try {
    set.files = LocateDataFiles(fs, directory);
    RequireRegularDataFiles(fs, set.files);
  } catch (const RunError& error) {
    throw NothingChanged(error);
  }
  return set;
}

std::vector<std::string> AllDataFilePaths(const DataFiles& files) {
  std::vector<std::string> paths;
  for (DataFile file : kDataFiles) paths.push_back(files.PathOf(file));
  return paths;
}

FilesAsRead FilesAsRead::Read(FileSystem& fs, const std::vector<std::string>& paths, SideWork policy) {
  std::vector<std::future<std::optional<Bytes>>> reads;
  for (const std::string& path : paths) {
    reads.push_back(StartSideWork(policy, [&fs, &path] { return fs.ReadWholeFile(path); }));
  }
  FilesAsRead read;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (std::optional<Bytes> bytes = reads[i].get()) {
      read.bytes_[paths[i]] = std::make_shared<const Bytes>(std::move(*bytes));
    }
  }
  return read;
}

// |path| must be spelled as it was given to Read. An empty file gives a pointer to empty bytes,
// not null; the pointer is good only while the shared bytes live.
const FilesAsRead::Bytes* FilesAsRead::Find(const std::string& path) const {
  const auto found = bytes_.find(path);
  return found == bytes_.end() ? nullptr : found->second.get();
}

}  // namespace rollshear
