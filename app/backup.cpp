#include "app/backup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/run_stops.h"
#include "platform/run_error.h"
#include "platform/shell_words.h"

namespace rollshear {
namespace {

constexpr const char* kManifestName = "MANIFEST";
constexpr const char* kManifestHeading = "rollshear backup 3";
// Written before restores were noted while under way: no "restoring".
constexpr const char* kSecondManifestHeading = "rollshear backup 2";
// Written before runs kept their stage: "finished yes" or "finished no",
// and a run not finished may have written records.
constexpr const char* kFirstManifestHeading = "rollshear backup 1";
constexpr const char* kIncomingPrefix = ".incoming-";
// A dropped run's folder, on its way out.
constexpr const char* kDroppingPrefix = ".dropping-";
// A file of the data directory, or the manifest of a run, before it takes
// its name.
constexpr std::string_view kScratchPrefix = ".rollshear-";

// The words of each stage, from which every text that names one comes: its
// name in a manifest, the word or two a list of backups gives it, and how
// a message describes a run that got that far.
struct StageWords {
  RunStage stage;
  const char* manifestName;
  const char* listed;
  const char* described;
};
constexpr std::array<StageWords, 4> kStageWords = {{
    {RunStage::kCopied, "copied", "not begun", "stopped before it changed anything"},
    {RunStage::kWalking, "walking", "interrupted", "interrupted"},
    {RunStage::kWalked, "walked", "walked", "walk complete, exchange not made"},
    {RunStage::kFinished, "finished", "finished", "finished"},
}};

// A stage out of range is taken for a walk cut short: the one that
// promises least about the files.
const StageWords& WordsOf(RunStage stage) {
  for (const StageWords& entry : kStageWords) {
    if (entry.stage == stage) return entry;
  }
  return kStageWords[1];
}

std::optional<RunStage> StageNamed(const std::string& name) {
  for (const StageWords& entry : kStageWords) {
    if (name == entry.manifestName) return entry.stage;
  }
  return std::nullopt;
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

// Gives the scratch file of |name| its name, for good.
bool MoveScratchInPlace(FileSystem& fs, const std::string& directory, const std::string& name) {
  return fs.RenameReplacing(ScratchPathFor(directory, name), directory + name) && fs.SyncDirectory(directory);
}

// The directory |path| lies in: "." for a bare name, "/" at the top.
std::string ParentDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the directory and every missing one above it, each new one's name
// flushed in its parent: on a disk that does not order what it writes, a
// folder whose name is lost takes everything in it along.
bool MakeDirectoriesDurably(FileSystem& fs, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::string> missing;
  for (std::string directory = path; directory != "." && directory != "/" && !fs.IsDirectory(directory);
       directory = ParentDirectory(directory)) {
    missing.push_back(directory);
  }
  if (!fs.MakeDirectories(path)) return false;
  return std::all_of(missing.rbegin(), missing.rend(),
                     [&fs](const std::string& directory) { return fs.SyncDirectory(ParentDirectory(directory)); });
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether |name| is the time a run started as its folder is named after it
// ("2026-12-23T16-41-19Z"; "0" stands for a digit).
bool IsStartInFolderName(std::string_view name) {
  constexpr std::string_view kForm = "0000-00-00T00-00-00Z";
  return name.size() == kForm.size() && std::equal(name.begin(), name.end(), kForm.begin(), [](char c, char form) {
           return form == '0' ? c >= '0' && c <= '9' : c == form;
         });
}

// Where a run's folder stands among its siblings: a folder is named after
// the time its run started, with "-2", "-3" and on for later runs that
// started in the same second. Nothing for any other name: a folder no run
// made, such as a copy named "2026-12-23T16-41-19Z-old".
std::optional<std::pair<std::string, std::uint64_t>> RunOrderOf(const std::string& runFolder) {
  std::string_view name = std::string_view(runFolder).substr(0, runFolder.size() - 1);
  name.remove_prefix(name.rfind('/') + 1);
  if (IsStartInFolderName(name)) return std::pair<std::string, std::uint64_t>(name, 1);
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !IsStartInFolderName(name.substr(0, dash))) return std::nullopt;
  const std::string_view count = name.substr(dash + 1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), number);
  if (error != std::errc() || end != count.data() + count.size() || number < 2 || count.starts_with('0')) {
    return std::nullopt;
  }
  return std::pair<std::string, std::uint64_t>(name.substr(0, dash), number);
}

// The entries of a folder of backups; none when there is no such folder.
std::vector<std::string> BackupEntries(FileSystem& fs, const std::string& folder) {
  std::optional<std::vector<std::string>> entries = fs.ListDirectory(folder);
  if (entries) return std::move(*entries);
  if (!fs.Exists(folder)) return {};
  throw RunError(ErrorCode::kBackupFailed, "the backups in " + folder + " cannot be listed");
}

// Every run's folder in the folder of one data directory, newest first.
std::vector<BackupRun> RunsIn(FileSystem& fs, const std::string& folder) {
  std::vector<BackupRun> runs;
  for (const std::string& entry : BackupEntries(fs, folder)) {
    // A backup still being written, or one whose writing was cut short;
    // a file that is no run's.
    if (entry.starts_with(".") || !fs.IsDirectory(folder + entry)) continue;
    BackupRun run{folder + entry + "/", {}, false};
    if (!RunOrderOf(run.folder)) {
      run.damaged = run.foreign = true;
      runs.push_back(std::move(run));
      continue;
    }
    std::optional<FileSystem::Bytes> text = fs.ReadWholeFile(run.folder + kManifestName);
    std::optional<Manifest> manifest =
        text ? Manifest::Parse(std::string(text->begin(), text->end())) : std::nullopt;
    if (manifest) {
      run.manifest = std::move(*manifest);
    } else {
      run.damaged = true;
    }
    runs.push_back(std::move(run));
  }
  // Newest first, and a folder no run made after every run.
  std::sort(runs.begin(), runs.end(), [](const BackupRun& a, const BackupRun& b) {
    return std::make_pair(RunOrderOf(a.folder), b.folder) > std::make_pair(RunOrderOf(b.folder), a.folder);
  });
  return runs;
}

}  // namespace

std::string Manifest::Serialise() const {
  std::string text = std::string(kManifestHeading) + "\n";
  text += "directory " + directory + "\n";
  text += "started " + started + "\n";
  text += std::string("stage ") + WordsOf(stage).manifestName + "\n";
  if (!restored.empty()) text += "restored " + restored + "\n";
  if (!restoring.empty()) text += "restoring " + restoring + "\n";
  for (const FileState& file : original) text += FileLine("original", file);
  for (const FileState& file : after) text += FileLine("after", file);
  return text;
}

std::optional<Manifest> Manifest::Parse(std::string_view text) {
  std::istringstream lines{std::string(text)};
  std::string line;
  if (!std::getline(lines, line) ||
      (line != kManifestHeading && line != kSecondManifestHeading && line != kFirstManifestHeading)) {
    return std::nullopt;
  }
  const bool first = line == kFirstManifestHeading;
  const bool latest = line == kManifestHeading;
  Manifest manifest;
  bool sawDirectory = false;
  bool sawStage = false;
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
    } else if (key == "finished" && first) {
      manifest.stage = value == "yes" ? RunStage::kFinished : RunStage::kWalking;
      sawStage = true;
    } else if (key == "stage" && !first) {
      const std::optional<RunStage> stage = StageNamed(value);
      if (!stage) return std::nullopt;
      manifest.stage = *stage;
      sawStage = true;
    } else if (key == "restored" && !first) {
      manifest.restored = value;
    } else if (key == "restoring" && latest) {
      manifest.restoring = value;
    } else if (key == "original" || key == "after") {
      std::optional<FileState> file = ParseFileLine(words);
      if (!file) return std::nullopt;
      (key == "original" ? manifest.original : manifest.after).push_back(*file);
    } else {
      return std::nullopt;
    }
  }
  if (!sawDirectory || !sawStage || manifest.original.empty()) return std::nullopt;
  return manifest;
}

std::string BackupsRoot(HostEnvironment& environment) { return environment.StateDirectory() + "/rollshear/backups/"; }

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

FileState StateOf(const std::string& name, std::span<const std::uint8_t> bytes) {
  return {FileNameOf(name), bytes.size(), Crc32(bytes)};
}

std::vector<FileState> CurrentFileStates(FileSystem& fs, const DataFiles& files) {
  std::vector<FileState> states;
  for (const std::string& path : AllDataFilePaths(files)) {
    if (std::optional<FileSystem::Bytes> bytes = fs.ReadWholeFile(path)) states.push_back(StateOf(path, *bytes));
  }
  return states;
}

const FileState* FindState(const std::vector<FileState>& states, const std::string& name) {
  const auto found =
      std::find_if(states.begin(), states.end(), [&name](const FileState& state) { return state.name == name; });
  return found == states.end() ? nullptr : &*found;
}

std::vector<FileState> WithoutState(std::vector<FileState> states, const std::string& name) {
  std::erase_if(states, [&name](const FileState& state) { return state.name == name; });
  return states;
}

BackupStore::BackupStore(FileSystem& fs, HostEnvironment& environment, std::string dataDirectory)
    : fs_(fs),
      environment_(environment),
      dataDirectory_(std::move(dataDirectory)),
      folder_(BackupsRoot(environment) + BackupFolderName(dataDirectory_) + "/") {}

bool BackupStore::HasPlace() { return !environment_.StateDirectory().empty(); }

bool BackupStore::MakeFoldersDurably() {
  // Above the state directory lie the user's own folders: only those this
  // run makes are its to flush.
  const std::string state = environment_.StateDirectory();
  if (!MakeDirectoriesDurably(fs_, state) || !fs_.MakeDirectories(folder_)) return false;
  // The store's own may have been made by a run killed before it flushed
  // them: their names are flushed at every run.
  const std::array<std::string, 3> parents = {state, state + "/rollshear", BackupsRoot(environment_)};
  return std::all_of(parents.begin(), parents.end(),
                     [this](const std::string& directory) { return fs_.SyncDirectory(directory); });
}

std::uint64_t BackupStore::SizeOfBackup(const DataFiles& files) {
  std::uint64_t total = 0;
  for (const std::string& path : AllDataFilePaths(files)) {
    OpenResult opened = fs_.OpenRecordFile(path, 1, FileNameOf(path));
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

std::optional<PendingBackup> BackupStore::Write(const DataFiles& files, const FilesAsRead& asRead) {
  // Without a state directory the folder would lie at the top of the disk.
  if (!HasPlace()) return std::nullopt;
  if (!MakeFoldersDurably()) return std::nullopt;
  // What an earlier run left of a backup it did not finish writing.
  for (const std::string& entry : fs_.ListDirectory(folder_).value_or(std::vector<std::string>())) {
    if (entry.starts_with(kIncomingPrefix)) fs_.RemoveDirectoryWithFiles(folder_ + entry);
  }
  PendingBackup pending;
  BackupRun& run = pending.run;
  run.manifest.directory = dataDirectory_;
  run.manifest.started = environment_.UtcTimestamp();
  const std::string runName = NewRunFolderName(run.manifest.started);
  pending.incoming = folder_ + kIncomingPrefix + runName + "/";
  if (!fs_.MakeDirectories(pending.incoming)) return std::nullopt;
  for (const std::string& path : AllDataFilePaths(files)) {
    const FileSystem::Bytes* bytes = asRead.Find(path);
    if (!bytes) continue;
    if (!fs_.WriteFileDurably(pending.incoming + FileNameOf(path), *bytes)) return std::nullopt;
    run.manifest.original.push_back({FileNameOf(path), bytes->size(), Crc32(*bytes)});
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
  return pending.run;
}

void BackupStore::Discard(const PendingBackup& pending) {
  fs_.RemoveDirectoryWithFiles(pending.incoming);
  // Folders left empty go too, from the data directory's up: a run that
  // never started leaves no trace.
  const std::string root = BackupsRoot(environment_);
  for (const std::string& folder : {folder_, root, root.substr(0, root.size() - std::string("backups/").size())}) {
    const std::optional<std::vector<std::string>> entries = fs_.ListDirectory(folder);
    if (!entries || !entries->empty()) return;
    fs_.RemoveDirectoryWithFiles(folder);
  }
}

bool BackupStore::Record(const BackupRun& run) { return PrepareRecord(run) && CommitRecord(run); }

bool BackupStore::PrepareRecord(const BackupRun& run) {
  return fs_.WriteFileDurably(ScratchPathFor(run.folder, kManifestName), AsBytes(run.manifest.Serialise()));
}

bool BackupStore::CommitRecord(const BackupRun& run) { return MoveScratchInPlace(fs_, run.folder, kManifestName); }

std::vector<BackupRun> BackupStore::List() { return RunsIn(fs_, folder_); }

void BackupStore::RemoveDroppedLeftovers() {
  for (const std::string& entry : fs_.ListDirectory(folder_).value_or(std::vector<std::string>())) {
    if (entry.starts_with(kDroppingPrefix)) fs_.RemoveDirectoryWithFiles(folder_ + entry);
  }
}

std::vector<std::string> BackupStore::DropOldRuns() {
  RemoveDroppedLeftovers();
  std::vector<std::string> kept;
  const std::vector<BackupRun> runs = List();
  for (std::size_t i = kKeptRuns; i < runs.size(); ++i) {
    if (runs[i].damaged || runs[i].manifest.leftMixed()) continue;
    if (!Drop(runs[i])) kept.push_back(runs[i].folder);
  }
  return kept;
}

bool BackupStore::Drop(const BackupRun& run) {
  // Only a run's own folder in this store goes, and never through a link:
  // what a link leads to lies outside the store.
  const std::string name = run.folder.starts_with(folder_) ? run.folder.substr(folder_.size()) : "";
  if (name.size() < 2 || name.starts_with('.') || name.find('/') != name.size() - 1) return false;
  const std::string path = run.folder.substr(0, run.folder.size() - 1);
  const std::optional<FileStatus> status = fs_.StatusOf(path);
  if (!status || status->symbolicLink || status->kind != FileKind::kDirectory) return false;
  const std::optional<std::vector<std::string>> entries = fs_.ListDirectory(run.folder);
  if (!entries || std::any_of(entries->begin(), entries->end(),
                              [this, &run](const std::string& entry) { return fs_.IsDirectory(run.folder + entry); })) {
    return false;
  }
  RemoveDroppedLeftovers();
  // Removed file by file under its own name, a run cut short would lose its
  // manifest first and be listed as damaged, or keep it and be offered with
  // copies that are gone. Under the scratch name it is no run at all.
  const std::string dropping = folder_ + kDroppingPrefix + name.substr(0, name.size() - 1);
  if (!fs_.RenameReplacing(path, dropping)) return false;
  if (!fs_.SyncDirectory(folder_)) {
    fs_.RenameReplacing(dropping, path);
    return false;
  }
  fs_.RemoveDirectoryWithFiles(dropping);
  // An empty folder that stays holds no run and is listed as nothing.
  const std::optional<std::vector<std::string>> left = fs_.ListDirectory(folder_);
  if (left && left->empty()) fs_.RemoveDirectoryWithFiles(folder_);
  return true;
}

std::vector<BackupFolder> ListBackupFolders(FileSystem& fs, HostEnvironment& environment) {
  const std::string root = BackupsRoot(environment);
  std::vector<BackupFolder> folders;
  for (const std::string& entry : BackupEntries(fs, root)) {
    // The name of a data directory's folder may begin with ".", as the
    // directory's own may.
    if (!fs.IsDirectory(root + entry)) continue;
    BackupFolder found{root + entry + "/", "", RunsIn(fs, root + entry + "/")};
    if (found.runs.empty()) continue;
    const auto named =
        std::find_if(found.runs.begin(), found.runs.end(), [](const BackupRun& run) { return !run.damaged; });
    if (named != found.runs.end()) found.directory = named->manifest.directory;
    folders.push_back(std::move(found));
  }
  // A folder whose directory cannot be told comes last.
  std::sort(folders.begin(), folders.end(), [](const BackupFolder& a, const BackupFolder& b) {
    return std::forward_as_tuple(a.directory.empty(), a.directory, a.folder) <
           std::forward_as_tuple(b.directory.empty(), b.directory, b.folder);
  });
  return folders;
}

std::uint64_t BytesInFolder(FileSystem& fs, const std::string& folder) {
  std::uint64_t total = 0;
  for (const std::string& entry : fs.ListDirectory(folder).value_or(std::vector<std::string>())) {
    // Only a regular file has a size: a folder inside counts for nothing.
    const std::optional<FileStatus> status = fs.StatusOf(folder + entry);
    if (status) total += status->size;
  }
  return total;
}

std::string ToolCommand(const std::string& command, const std::string& dataDirectory) {
  return "rollshear-tool " + command + " " + PathWord(dataDirectory);
}

std::string RestoreCommand(const std::string& dataDirectory, std::size_t run) {
  std::string command = ToolCommand("restore", dataDirectory);
  if (run > 1) command += " --run " + std::to_string(run);
  return command;
}

const char* DamagedRunWords(const BackupRun& run) {
  return run.foreign ? "foreign: a folder no run made" : "damaged: no manifest that can be read";
}

std::string DescribeRun(const BackupRun& run, std::size_t number) {
  std::string text = "run " + std::to_string(number);
  if (run.foreign) return text + " (a folder no run made)";
  if (run.damaged) return text + " (its manifest is damaged)";
  return text + " (started " + run.manifest.started + ", " + WordsOf(run.manifest.stage).described + ")";
}

std::string RestoreWords(const Manifest& manifest) {
  if (manifest.restoreUnderWay()) return "  (put back from it since " + manifest.restoring + ": not finished)";
  return manifest.restored.empty() ? "" : "  (put back " + manifest.restored + ")";
}

std::string ScratchPathFor(const std::string& directory, const std::string& name) {
  return directory + std::string(kScratchPrefix) + name;
}

std::optional<std::string> ScratchFileTarget(const std::string& entry) {
  if (!entry.starts_with(kScratchPrefix) || entry.size() == kScratchPrefix.size()) return std::nullopt;
  return entry.substr(kScratchPrefix.size());
}

const char* RunStageWord(const Manifest& manifest) { return WordsOf(manifest.stage).listed; }

}  // namespace rollshear
