#include "app/backup.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace rollshear {
namespace {

constexpr const char* kManifestName = "MANIFEST";
constexpr const char* kManifestHeading = "rollshear backup 1";
constexpr const char* kIncomingPrefix = ".incoming-";

// Table k gives the CRC of a byte followed by k zero bytes, so that eight
// bytes are folded in at once (the slicing-by-8 method).
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

std::uint32_t LittleEndianWord(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

std::uint32_t CrcOfByte(std::uint32_t c, std::uint8_t byte) { return kCrcTables[0][(c ^ byte) & 0xFF] ^ (c >> 8); }

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Hex(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}


std::string FileLine(const char* kind, const FileState& file) {
  return std::string(kind) + " " + file.name + " " + std::to_string(file.size) + " " + Hex(file.crc) + "\n";
}

std::optional<FileState> ParseFileLine(std::istringstream& words) {
  FileState file;
  std::string crc;
  if (!(words >> file.name >> file.size >> crc) || crc.size() != 8) return std::nullopt;
  auto [end, error] = std::from_chars(crc.data(), crc.data() + crc.size(), file.crc, 16);
  if (error != std::errc() || end != crc.data() + crc.size()) return std::nullopt;
  return file;
}

// Writes |bytes| under a scratch name, flushes it and gives it |path|'s
// name in one step.
bool ReplaceDurably(FileSystem& fs, const std::string& directory, const std::string& name,
                    std::span<const std::uint8_t> bytes) {
  const std::string scratch = directory + ".rollshear-" + name;
  return fs.WriteFileDurably(scratch, bytes) && fs.RenameReplacing(scratch, directory + name) &&
         fs.SyncDirectory(directory);
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  std::size_t at = 0;
  const std::uint8_t* data = bytes.data();
  for (; at + 8 <= bytes.size(); at += 8) {
    const std::uint32_t low = c ^ LittleEndianWord(data + at);
    const std::uint32_t high = LittleEndianWord(data + at + 4);
    c = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^ kCrcTables[5][(low >> 16) & 0xFF] ^
        kCrcTables[4][low >> 24] ^ kCrcTables[3][high & 0xFF] ^ kCrcTables[2][(high >> 8) & 0xFF] ^
        kCrcTables[1][(high >> 16) & 0xFF] ^ kCrcTables[0][high >> 24];
  }
  for (; at < bytes.size(); ++at) c = CrcOfByte(c, bytes[at]);
  return c ^ 0xFFFFFFFFu;
}

std::string Manifest::Serialise() const {
  std::string text = std::string(kManifestHeading) + "\n";
  text += "directory " + directory + "\n";
  text += "started " + started + "\n";
  text += std::string("finished ") + (finished ? "yes" : "no") + "\n";
  for (const FileState& file : original) text += FileLine("original", file);
  for (const FileState& file : after) text += FileLine("after", file);
  return text;
}

std::optional<Manifest> Manifest::Parse(std::string_view text) {
  std::istringstream lines{std::string(text)};
  std::string line;
  if (!std::getline(lines, line) || line != kManifestHeading) return std::nullopt;
  Manifest manifest;
  bool sawDirectory = false;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    std::istringstream words(value);
    if (key == "directory") {
      manifest.directory = value;
      sawDirectory = true;
    } else if (key == "started") {
      manifest.started = value;
    } else if (key == "finished") {
      manifest.finished = value == "yes";
    } else if (key == "original" || key == "after") {
      std::optional<FileState> file = ParseFileLine(words);
      if (!file) return std::nullopt;
      (key == "original" ? manifest.original : manifest.after).push_back(*file);
    } else {
      return std::nullopt;
    }
  }
  if (!sawDirectory || manifest.original.empty()) return std::nullopt;
  return manifest;
}

std::string BackupsRoot(FileSystem& fs) { return fs.StateDirectory() + "/rollshear/backups/"; }

std::string BackupFolderName(const std::string& absoluteDirectory) {
  std::string safe;
  for (char c : absoluteDirectory) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.';
    safe += plain ? c : '_';
  }
  while (!safe.empty() && safe.front() == '_') safe.erase(safe.begin());
  while (!safe.empty() && safe.back() == '_') safe.pop_back();
  if (safe.size() > 80) safe = safe.substr(safe.size() - 80);
  return (safe.empty() ? std::string("root") : safe) + "-" + Hex(Crc32(AsBytes(absoluteDirectory)));
}

namespace {

// The states of the files that exist among |paths|, each under its name in
// |names|.
std::vector<FileState> StatesOf(FileSystem& fs, const std::vector<std::string>& paths,
                                const std::vector<std::string>& names) {
  std::vector<FileState> states;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::optional<FileSystem::Bytes> bytes = fs.ReadWholeFile(paths[i]);
    if (!bytes) continue;
    states.push_back({BaseName(names[i]), bytes->size(), Crc32(*bytes)});
  }
  return states;
}

}  // namespace

std::vector<FileState> CurrentFileStates(FileSystem& fs, const DataFiles& files) {
  const std::vector<std::string> paths = AllDataFilePaths(files);
  return StatesOf(fs, paths, paths);
}

std::vector<FileState> StatesAfterExchange(FileSystem& fs, const DataFiles& files) {
  return StatesOf(fs, {files.individuals, files.marriages, files.newNames},
                  {files.individuals, files.marriages, files.names});
}

BackupStore::BackupStore(FileSystem& fs, std::string dataDirectory)
    : fs_(fs), dataDirectory_(std::move(dataDirectory)), folder_(BackupsRoot(fs) + BackupFolderName(dataDirectory_) + "/") {}

std::uint64_t BackupStore::SizeOfBackup(const DataFiles& files) {
  std::uint64_t total = 0;
  for (const std::string& path : AllDataFilePaths(files)) {
    OpenResult opened = fs_.OpenRecordFile(path, 1, BaseName(path));
    if (opened.file) total += static_cast<std::uint64_t>(opened.file->LengthInBytes());
  }
  // The manifest and the file system's own bookkeeping.
  return total + 64 * 1024;
}

std::string BackupStore::NewRunFolderName(const std::string& started) {
  std::string name = started;
  std::replace(name.begin(), name.end(), ':', '-');
  std::string candidate = name;
  for (int n = 2; fs_.Exists(folder_ + candidate); ++n) candidate = name + "-" + std::to_string(n);
  return candidate;
}

std::optional<BackupRun> BackupStore::Make(const DataFiles& files) {
  const std::optional<PendingBackup> pending = Write(files);
  return pending ? Commit(*pending) : std::nullopt;
}

std::optional<PendingBackup> BackupStore::Write(const DataFiles& files) {
  return Write(files, FilesAsRead::Read(fs_, AllDataFilePaths(files)));
}

std::optional<PendingBackup> BackupStore::Write(const DataFiles& files, const FilesAsRead& asRead) {
  // The data directory's folder may be new: its own name must reach the disk too.
  if (!fs_.MakeDirectories(folder_) || !fs_.SyncDirectory(BackupsRoot(fs_))) return std::nullopt;
  for (const std::string& entry : fs_.ListDirectory(folder_)) {
    if (entry.starts_with(kIncomingPrefix)) fs_.RemoveDirectoryWithFiles(folder_ + entry);
  }
  PendingBackup pending;
  BackupRun& run = pending.run;
  run.manifest.directory = dataDirectory_;
  run.manifest.started = fs_.UtcTimestamp();
  const std::string runName = NewRunFolderName(run.manifest.started);
  pending.incoming = folder_ + kIncomingPrefix + runName + "/";
  if (!fs_.MakeDirectories(pending.incoming)) return std::nullopt;
  for (const std::string& path : AllDataFilePaths(files)) {
    const FileSystem::Bytes* bytes = asRead.Find(path);
    if (!bytes) continue;
    if (!fs_.WriteFileDurably(pending.incoming + BaseName(path), *bytes)) return std::nullopt;
    run.manifest.original.push_back({BaseName(path), bytes->size(), Crc32(*bytes)});
    pending.bytes += bytes->size();
  }
  run.folder = folder_ + runName + "/";
  if (!fs_.WriteFileDurably(pending.incoming + kManifestName, AsBytes(run.manifest.Serialise())) ||
      !fs_.SyncDirectory(pending.incoming)) {
    return std::nullopt;
  }
  return pending;
}

std::optional<BackupRun> BackupStore::Commit(const PendingBackup& pending) {
  if (!fs_.RenameReplacing(pending.incoming, pending.run.folder) || !fs_.SyncDirectory(folder_)) return std::nullopt;
  DropOldRuns();
  return pending.run;
}

void BackupStore::Discard(const PendingBackup& pending) {
  fs_.RemoveDirectoryWithFiles(pending.incoming);
  // Folders left empty go too, from the data directory's up: a run that
  // never started leaves no trace.
  const std::string root = BackupsRoot(fs_);
  for (const std::string& folder : {folder_, root, root.substr(0, root.size() - std::string("backups/").size())}) {
    if (!fs_.IsDirectory(folder) || !fs_.ListDirectory(folder).empty()) return;
    fs_.RemoveDirectoryWithFiles(folder);
  }
}

bool BackupStore::MarkFinished(BackupRun& run, std::vector<FileState> after) {
  run.manifest.finished = true;
  run.manifest.after = std::move(after);
  return ReplaceDurably(fs_, run.folder, kManifestName, AsBytes(run.manifest.Serialise()));
}

std::vector<BackupRun> BackupStore::List() {
  std::vector<BackupRun> runs;
  for (const std::string& entry : fs_.ListDirectory(folder_)) {
    if (entry.starts_with(".")) continue;
    std::optional<FileSystem::Bytes> text = fs_.ReadWholeFile(folder_ + entry + "/" + kManifestName);
    if (!text) continue;
    std::optional<Manifest> manifest = Manifest::Parse(std::string(text->begin(), text->end()));
    if (manifest) runs.push_back({folder_ + entry + "/", *manifest});
  }
  std::sort(runs.begin(), runs.end(), [](const BackupRun& a, const BackupRun& b) { return a.folder > b.folder; });
  return runs;
}

void BackupStore::DropOldRuns() {
  std::vector<BackupRun> runs = List();
  for (std::size_t i = kKeptRuns; i < runs.size(); ++i) fs_.RemoveDirectoryWithFiles(runs[i].folder);
}

std::string RestoreCommand(const std::string& dataDirectory) {
  std::string quoted = "'";
  for (char c : dataDirectory) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "rollshear-tool restore " + quoted + "'";
}

}  // namespace rollshear

namespace rollshear {
namespace {

std::string Describe(const BackupRun& run, std::size_t number) {
  return "run " + std::to_string(number) + " (started " + run.manifest.started + ", " +
         (run.manifest.finished ? "finished" : "interrupted") + ")";
}

bool BackupIsIntact(FileSystem& fs, const BackupRun& run) {
  for (const FileState& file : run.manifest.original) {
    std::optional<FileSystem::Bytes> bytes = fs.ReadWholeFile(run.folder + file.name);
    if (!bytes || bytes->size() != file.size || Crc32(*bytes) != file.crc) return false;
  }
  return true;
}

}  // namespace

RestoreOutcome RestoreBackup(FileSystem& fs, const std::string& dataDirectory, const RestoreOptions& options) {
  RestoreOutcome outcome;
  BackupStore store(fs, dataDirectory);
  const std::vector<BackupRun> runs = store.List();
  if (runs.empty()) {
    outcome.lines.push_back("There is no backup of " + dataDirectory + ".");
    return outcome;
  }
  if (options.run < 1 || options.run > runs.size()) {
    outcome.lines.push_back("There is no run " + std::to_string(options.run) + " among the " +
                            std::to_string(runs.size()) + " backups of " + dataDirectory + ".");
    return outcome;
  }
  const BackupRun& run = runs[options.run - 1];
  if (!BackupIsIntact(fs, run)) {
    outcome.lines.push_back("The backup of " + Describe(run, options.run) +
                            " is damaged: its files do not match its manifest. Nothing was changed.");
    return outcome;
  }
  const DataFiles files = LocateDataFiles(fs, dataDirectory);
  if (run.manifest.finished && !options.force && CurrentFileStates(fs, files) != run.manifest.after) {
    outcome.lines.push_back("The data files were changed after " + Describe(run, options.run) +
                            "; restoring would lose that later work. Nothing was changed.");
    outcome.lines.push_back("Give --force to restore the backup all the same.");
    return outcome;
  }
  for (const FileState& file : run.manifest.original) {
    std::optional<FileSystem::Bytes> bytes = fs.ReadWholeFile(run.folder + file.name);
    if (!bytes || !ReplaceDurably(fs, dataDirectory, file.name, *bytes)) {
      outcome.lines.push_back("Could not write " + dataDirectory + file.name +
                              "; the restore is incomplete. Run the same command again.");
      return outcome;
    }
    outcome.lines.push_back("Restored " + file.name + " (" + std::to_string(file.size) + " bytes).");
  }
  const std::string leftover = BaseName(files.newNames);
  const bool hadLeftover = std::any_of(run.manifest.original.begin(), run.manifest.original.end(),
                                       [&](const FileState& file) { return file.name == leftover; });
  if (!hadLeftover && fs.Exists(files.newNames)) {
    if (!fs.Erase(files.newNames) || !fs.SyncDirectory(dataDirectory)) {
      outcome.lines.push_back("Could not remove " + files.newNames + ".");
      return outcome;
    }
    outcome.lines.push_back("Removed " + leftover + ", left by the run.");
  }
  outcome.lines.push_back("The data set in " + dataDirectory + " is as it was before " +
                          Describe(run, options.run) + ".");
  outcome.restored = true;
  return outcome;
}

}  // namespace rollshear
