#include "app/backup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/sha256.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

constexpr const char* kManifestName = "MANIFEST";
constexpr const char* kManifestHeading = "rollshear backup 4";
// Written before the directory was kept escaped and with its identity, and
// before the files' access was kept: a "directory" line as it came.
constexpr const char* kThirdManifestHeading = "rollshear backup 3";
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
  // Eight digits and the terminating null. The zero padding is needed as well, since ParseFileLine
  // refuses a CRC that is not exactly eight characters long.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}


// A text on one line of the manifest whatever bytes it holds: "\\" for a
// backslash, "\xNN" for a control byte (a line feed above all). Every other
// byte stands as it is, so that a path reads as it is typed.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The text Escaped made; nothing for any other escape, which no manifest
// holds.
std::optional<std::string> Unescaped(std::string_view escaped) {
  std::string text;
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    if (escaped[at] != '\\') {
      text += escaped[at];
    } else if (at + 1 < escaped.size() && escaped[at + 1] == '\\') {
      text += '\\';
      ++at;
    } else {
      unsigned byte = 0;
      const char* digits = escaped.data() + at + 2;
      if (at + 3 >= escaped.size() || escaped[at + 1] != 'x' ||
          std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2) {
        return std::nullopt;
      }
      text += static_cast<char>(byte);
      at += 3;
    }
  }
  return text;
}

std::string FileLine(const char* kind, const FileState& file) {
  return std::string(kind) + " " + file.name + " " + std::to_string(file.size) + " " + Hex(file.crc) + "\n";
}

std::optional<FileState> ParseFileLine(std::istringstream& words) {
  FileState file;
  std::string crc;
  // Reads back what FileLine wrote, word by word. A missing word, a size that is no number or a
  // CRC of another length makes the whole line invalid, and Parse then rejects the manifest.
  if (!(words >> file.name >> file.size >> crc) || crc.size() != 8) return std::nullopt;
  auto [end, error] = std::from_chars(crc.data(), crc.data() + crc.size(), file.crc, 16);
  // from_chars stops without an error at the first character that is not a hex digit, so
  // "12ab56zz" would pass as 0x12ab56 if the end were not compared too.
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

// Makes the directory and every missing one above it, each its user's
// alone (as the base directory rules ask of the state directory) and each
// new one's name flushed in its parent: on a disk that does not order what
// it writes, a folder whose name is lost takes everything in it along.
bool MakeDirectoriesDurably(FileSystem& fs, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::string> missing;
  for (std::string directory = path; directory != "." && directory != "/" && !fs.IsDirectory(directory);
       directory = ParentDirectory(directory)) {
    missing.push_back(directory);
  }
  // Another run may make one at the same moment: it is there all the same.
  return std::all_of(missing.rbegin(), missing.rend(), [&fs](const std::string& directory) {
    return (fs.MakeDirectory(directory) || fs.IsDirectory(directory)) && fs.SyncDirectory(ParentDirectory(directory));
  });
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

// Every run's folder in |folder|, with its manifest where it can be read,
// in no order.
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
  return runs;
}

// Newest first, and a folder no run of the directory made after every run.
void SortRuns(std::vector<BackupRun>& runs) {
  const auto order = [](const BackupRun& run) { return run.foreign ? std::nullopt : RunOrderOf(run.folder); };
  std::sort(runs.begin(), runs.end(), [&order](const BackupRun& a, const BackupRun& b) {
    return std::make_pair(order(a), b.folder) > std::make_pair(order(b), a.folder);
  });
}

// The end of the directory's path made safe for a file name: what a user
// reads in the name of its folder.
std::string SafeFolderWords(const std::string& absoluteDirectory) {
  std::string safe;
  for (char c : absoluteDirectory) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.';
    safe += plain ? c : '_';
  }
  while (!safe.empty() && safe.front() == '_') safe.erase(safe.begin());
  while (!safe.empty() && safe.back() == '_') safe.pop_back();
  if (safe.size() > 80) safe = safe.substr(safe.size() - 80);
  return safe.empty() ? std::string("root") : safe;
}

// The longest name a run's folder takes: its start, and the count of a
// later run that started in the same second.
constexpr std::string_view kLongestRunName = "0000-00-00T00-00-00Z-999";

}  // namespace

std::string Manifest::Serialise() const {
  std::string text = std::string(kManifestHeading) + "\n";
  text += "directory " + Escaped(directory) + "\n";
  if (!identity.empty()) text += "identity " + Escaped(identity) + "\n";
  text += "started " + started + "\n";
  text += std::string("stage ") + WordsOf(stage).manifestName + "\n";
  if (!restored.empty()) text += "restored " + restored + "\n";
  if (!restoring.empty()) text += "restoring " + restoring + "\n";
  for (const FileState& file : original) text += FileLine("original", file);
  for (const auto& [name, given] : access) text += "access " + name + " " + Escaped(given.text) + "\n";
  for (const FileState& file : after) text += FileLine("after", file);
  return text;
}

std::optional<Manifest> Manifest::Parse(std::string_view text) {
  std::istringstream lines{std::string(text)};
  std::string line;
  if (!std::getline(lines, line) || (line != kManifestHeading && line != kThirdManifestHeading &&
                                     line != kSecondManifestHeading && line != kFirstManifestHeading)) {
    return std::nullopt;
  }
  const bool first = line == kFirstManifestHeading;
  const bool restoresNoted = line == kManifestHeading || line == kThirdManifestHeading;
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
      const std::optional<std::string> directory = latest ? Unescaped(value) : value;
      if (!directory) return std::nullopt;
      manifest.directory = *directory;
      sawDirectory = true;
    } else if (key == "identity" && latest) {
      const std::optional<std::string> identity = Unescaped(value);
      if (!identity) return std::nullopt;
      manifest.identity = *identity;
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
    } else if (key == "restoring" && restoresNoted) {
      manifest.restoring = value;
    } else if (key == "original" || key == "after") {
      std::optional<FileState> file = ParseFileLine(words);
      if (!file) return std::nullopt;
      (key == "original" ? manifest.original : manifest.after).push_back(*file);
    } else if (key == "access" && latest) {
      const std::size_t gap = value.find(' ');
      const std::optional<std::string> given =
          gap == std::string::npos ? std::nullopt : Unescaped(std::string_view(value).substr(gap + 1));
      if (!given || !manifest.access.emplace(value.substr(0, gap), FileAccess{*given}).second) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!sawDirectory || !sawStage || manifest.original.empty()) return std::nullopt;
  return manifest;
}

std::string BackupsRoot(HostEnvironment& environment) { return environment.StateDirectory() + "/rollshear/backups/"; }

std::string BackupFolderName(const std::string& absoluteDirectory) {
  // 128 bits of the hash: no two paths share a folder.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hash;
  const Sha256Digest digest = Sha256(absoluteDirectory);
  for (std::size_t i = 0; i < 16; ++i) {
    hash += kDigits[digest[i] >> 4];
    hash += kDigits[digest[i] & 0xF];
  }
  return SafeFolderWords(absoluteDirectory) + "-" + hash;
}

std::string OlderBackupFolderName(const std::string& absoluteDirectory) {
  return SafeFolderWords(absoluteDirectory) + "-" + Hex(Crc32(AsBytes(absoluteDirectory)));
}

FileState StateOf(const std::string& name, std::span<const std::uint8_t> bytes) {
  return {FileNameOf(name), bytes.size(), Crc32(bytes)};
}

std::vector<FileState> CurrentFileStates(FileSystem& fs, const DataFiles& files) {
  std::vector<FileState> states;
  for (DataFile file : kDataFiles) {
    const std::string& path = files.PathOf(file);
    if (std::optional<FileSystem::Bytes> bytes = fs.ReadWholeFile(path)) {
      states.push_back(StateOf(path, *bytes));
    } else if (fs.Exists(path)) {
      // Taken for missing, a file that cannot be read would make the set
      // look changed by another program.
      const HoldResult held = fs.HoldForChange(path);
      throw RunError(ErrorCode::kAccessDenied, held.refusal == UseRefusal::kInUse
                                                   ? RefusalWords(DataFileName(file), held.refusal, held.osError)
                                                   : DataFileName(file) + " is there but cannot be read");
    }
  }
  return states;
}

// The pointer leads into |states| and holds only while that vector lives and is not changed.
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
      folder_(BackupsRoot(environment) + BackupFolderName(dataDirectory_) + "/"),
      olderFolder_(BackupsRoot(environment) + OlderBackupFolderName(dataDirectory_) + "/"),
      identity_(fs.IdentityOf(dataDirectory_).value_or("")) {}

bool BackupStore::HasPlace() { return !environment_.StateDirectory().empty(); }

bool BackupStore::MakeFoldersDurably() {
  const std::string state = environment_.StateDirectory();
  const std::string root = BackupsRoot(environment_);
  if (!MakeDirectoriesDurably(fs_, folder_)) return false;
  // The store's own folders may have been made by a run killed before it
  // flushed them, or by an earlier version, readable by all: at every run
  // their names are flushed and they are made the user's alone. Above them
  // lie the user's own folders, which stay as they are; a link the user
  // made in the store's place is followed to its folder.
  const std::array<std::string, 3> own = {state + "/rollshear", root, folder_};
  const std::array<std::string, 3> parents = {state, state + "/rollshear", root};
  return std::all_of(own.begin(), own.end(),
                     [this](const std::string& folder) {
                       return fs_.SetAccess(fs_.AbsolutePath(folder).value_or(folder), FileAccess{});
                     }) &&
         std::all_of(parents.begin(), parents.end(),
                     [this](const std::string& directory) { return fs_.SyncDirectory(directory); });
}

void BackupStore::MakeBackupsPrivate() {
  if (fs_.IsDirectory(olderFolder_)) fs_.SetAccess(olderFolder_, FileAccess{});
  for (const std::string& folder : {folder_, olderFolder_}) {
    for (const std::string& entry : fs_.ListDirectory(folder).value_or(std::vector<std::string>())) {
      const std::string run = folder + entry;
      if (!fs_.SetAccess(run, FileAccess{})) continue;
      for (const std::string& file : fs_.ListDirectory(run).value_or(std::vector<std::string>())) {
        fs_.SetAccess(run + "/" + file, FileAccess{});
      }
    }
  }
}

std::optional<std::string> BackupStore::PathTooLong() {
  // The longest names a run makes in the store: its folder on the way in
  // (or out: ".dropping-" is as long), a copy in it, and its manifest's
  // scratch name once it is in place.
  const std::string run(kLongestRunName);
  const std::string incoming = folder_ + kIncomingPrefix + run;
  const std::array<std::pair<std::string, FileKind>, 3> longest = {{
      {incoming, FileKind::kDirectory},
      {incoming + "/INDIV2.DAT", FileKind::kRegular},
      {ScratchPathFor(folder_ + run + "/", kManifestName), FileKind::kRegular},
  }};
  for (const auto& [path, kind] : longest) {
    if (const std::optional<std::string> why = fs_.PathTooLong(path, kind)) {
      return "the backup's folder would be too long a path: " + path + " is " + *why;
    }
  }
  return std::nullopt;
}

std::vector<std::string> BackupStore::OpenToOthers() {
  std::vector<std::string> open;
  const std::string root = BackupsRoot(environment_);
  for (const std::string& folder : {environment_.StateDirectory() + "/rollshear/", root, folder_, olderFolder_}) {
    const std::string path = folder.substr(0, folder.size() - 1);
    if (fs_.IsDirectory(path) && fs_.OpenToOthers(path)) open.push_back(folder);
  }
  for (const BackupRun& run : List()) {
    const std::vector<std::string> files = fs_.ListDirectory(run.folder).value_or(std::vector<std::string>());
    if (fs_.OpenToOthers(run.folder.substr(0, run.folder.size() - 1)) ||
        std::any_of(files.begin(), files.end(),
                    [this, &run](const std::string& file) { return fs_.OpenToOthers(run.folder + file); })) {
      open.push_back(run.folder);
    }
  }
  return open;
}

std::uint64_t BackupStore::SizeOfBackup(const DataFiles& files) {
  std::uint64_t total = 0;
  for (const std::string& path : AllDataFilePaths(files)) {
    OpenResult opened = fs_.OpenRecordFile(path, 1, FileNameOf(path));
    // Files that cannot be opened add nothing, so with no files at all the answer is the fixed
    // allowance of 65536 bytes.
    if (opened.file) total += static_cast<std::uint64_t>(opened.file->LengthInBytes());
  }
  // The manifest and the file system's own bookkeeping.
  return total + 64 * 1024;
}

std::string BackupStore::NewRunFolderName(const std::string& started) {
  std::string name = started;
  std::replace(name.begin(), name.end(), ':', '-');
  std::string candidate = name;
  // The first run of a second has no counter and the next gets "-2", which is the form RunOrderOf
  // takes apart. Names must be changed in both places together.
  for (int n = 2; fs_.Exists(folder_ + candidate); ++n) candidate = name + "-" + std::to_string(n);
  return candidate;
}

std::optional<PendingBackup> BackupStore::Write(const DataFiles& files, const FilesAsRead& asRead) {
  // Without a state directory the folder would lie at the top of the disk.
  if (!HasPlace()) return std::nullopt;
  if (!MakeFoldersDurably()) return std::nullopt;
  MakeBackupsPrivate();
  // What an earlier run left of a backup it did not finish writing.
  for (const std::string& entry : fs_.ListDirectory(folder_).value_or(std::vector<std::string>())) {
    if (entry.starts_with(kIncomingPrefix)) fs_.RemoveDirectoryWithFiles(folder_ + entry);
  }
  PendingBackup pending;
  BackupRun& run = pending.run;
  run.manifest.directory = dataDirectory_;
  run.manifest.identity = identity_;
  run.manifest.started = environment_.UtcTimestamp();
  const std::string runName = NewRunFolderName(run.manifest.started);
  pending.incoming = folder_ + kIncomingPrefix + runName + "/";
  // A new folder of its own, never one another put under that name.
  if (!fs_.MakeDirectory(pending.incoming)) return std::nullopt;
  for (const std::string& path : AllDataFilePaths(files)) {
    const FileSystem::Bytes* bytes = asRead.Find(path);
    if (!bytes) continue;
    if (!fs_.WriteFileDurably(pending.incoming + FileNameOf(path), *bytes)) return std::nullopt;
    run.manifest.original.push_back({FileNameOf(path), bytes->size(), Crc32(*bytes)});
    if (std::optional<FileAccess> access = fs_.AccessOf(path)) run.manifest.access[FileNameOf(path)] = *access;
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
  // Null can also mean that the rename was done but could not be flushed, in which case the folder
  // may already be listed as a run.
  if (!fs_.RenameReplacing(pending.incoming, pending.run.folder) || !fs_.SyncDirectory(folder_)) return std::nullopt;
  return pending.run;
}

void BackupStore::Discard(const PendingBackup& pending) {
  fs_.RemoveDirectoryWithFiles(pending.incoming);
  // Folders left empty go too, from the data directory's up: a run that
  // never started leaves no trace.
  const std::string root = BackupsRoot(environment_);
  // Goes upwards one level at a time, from this data directory's folder to ".../rollshear/", and
  // stops at the first folder that still holds something or cannot be listed. The state directory
  // itself is not among them.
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

std::vector<BackupRun> BackupStore::List() {
  std::vector<BackupRun> runs = RunsIn(fs_, folder_);
  // The folder of the older name may be another directory's too.
  for (BackupRun& run : RunsIn(fs_, olderFolder_)) {
    if (run.damaged || run.manifest.directory == dataDirectory_) runs.push_back(std::move(run));
  }
  for (BackupRun& run : runs) {
    if (run.damaged) continue;
    if (run.manifest.directory != dataDirectory_) {
      run.damaged = run.foreign = true;
    } else {
      run.otherDirectory = !identity_.empty() && !run.manifest.identity.empty() && run.manifest.identity != identity_;
    }
  }
  SortRuns(runs);
  return runs;
}

void BackupStore::RemoveDroppedLeftovers(const std::string& folder) {
  for (const std::string& entry : fs_.ListDirectory(folder).value_or(std::vector<std::string>())) {
    if (entry.starts_with(kDroppingPrefix)) fs_.RemoveDirectoryWithFiles(folder + entry);
  }
}

std::string BackupStore::FolderOf(const std::string& runFolder) const {
  if (runFolder.starts_with(folder_)) return folder_;
  return runFolder.starts_with(olderFolder_) ? olderFolder_ : "";
}

std::vector<std::string> BackupStore::DropOldRuns() {
  RemoveDroppedLeftovers(folder_);
  RemoveDroppedLeftovers(olderFolder_);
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
  const std::string home = FolderOf(run.folder);
  const std::string name = home.empty() ? "" : run.folder.substr(home.size());
  if (name.size() < 2 || name.starts_with('.') || name.find('/') != name.size() - 1) return false;
  const std::string path = run.folder.substr(0, run.folder.size() - 1);
  const std::optional<FileStatus> status = fs_.StatusOf(path);
  if (!status || status->symbolicLink || status->kind != FileKind::kDirectory) return false;
  const std::optional<std::vector<std::string>> entries = fs_.ListDirectory(run.folder);
  if (!entries || std::any_of(entries->begin(), entries->end(),
                              [this, &run](const std::string& entry) { return fs_.IsDirectory(run.folder + entry); })) {
    return false;
  }
  RemoveDroppedLeftovers(home);
  // Removed file by file under its own name, a run cut short would lose its
  // manifest first and be listed as damaged, or keep it and be offered with
  // copies that are gone. Under the scratch name it is no run at all.
  const std::string dropping = home + kDroppingPrefix + name.substr(0, name.size() - 1);
  if (!fs_.RenameReplacing(path, dropping)) return false;
  if (!fs_.SyncDirectory(home)) {
    fs_.RenameReplacing(dropping, path);
    return false;
  }
  fs_.RemoveDirectoryWithFiles(dropping);
  // An empty folder that stays holds no run and is listed as nothing.
  const std::optional<std::vector<std::string>> left = fs_.ListDirectory(home);
  if (left && left->empty()) fs_.RemoveDirectoryWithFiles(home);
  return true;
}

std::vector<BackupFolder> ListBackupFolders(FileSystem& fs, HostEnvironment& environment) {
  const std::string root = BackupsRoot(environment);
  // Every folder's runs, and the directories their manifests name.
  std::vector<std::pair<std::string, std::vector<BackupRun>>> found;
  std::set<std::string> directories;
  for (const std::string& entry : BackupEntries(fs, root)) {
    // The name of a data directory's folder may begin with ".", as the
    // directory's own may.
    if (!fs.IsDirectory(root + entry)) continue;
    found.emplace_back(root + entry + "/", RunsIn(fs, root + entry + "/"));
    for (const BackupRun& run : found.back().second) {
      if (!run.damaged) directories.insert(run.manifest.directory);
    }
  }
  // Each directory's runs as its own list gives them, from both its
  // folders; a run is listed once.
  std::vector<BackupFolder> folders;
  std::set<std::string> listed;
  for (const std::string& directory : directories) {
    BackupStore store(fs, environment, directory);
    BackupFolder backups{fs.IsDirectory(store.folder()) ? store.folder() : root + OlderBackupFolderName(directory) + "/",
                         directory, {}};
    for (BackupRun& run : store.List()) {
      if (listed.insert(run.folder).second) backups.runs.push_back(std::move(run));
    }
    if (!backups.runs.empty()) folders.push_back(std::move(backups));
  }
  // What no directory's list took: folders no run made, damaged runs of a
  // directory that cannot be told, and runs in the folder of another.
  for (auto& [folder, runs] : found) {
    BackupFolder left{folder, "", {}};
    for (BackupRun& run : runs) {
      if (listed.contains(run.folder)) continue;
      if (!run.damaged) run.damaged = run.foreign = true;
      left.runs.push_back(std::move(run));
    }
    SortRuns(left.runs);
    if (!left.runs.empty()) folders.push_back(std::move(left));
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

std::string RestoreCommand(const std::string& dataDirectory, std::size_t run) {
  std::string command = ToolCommand("restore", dataDirectory);
  // Run 1 is the default of RestoreOptions and is left unsaid. The number is a place in the
  // newest-first list, so it shifts once a newer run is added.
  if (run > 1) command += " --run " + std::to_string(run);
  return command;
}

std::string DamagedRunWords(const BackupRun& run) {
  if (run.foreign && !run.manifest.directory.empty()) return "foreign: a backup of " + run.manifest.directory;
  return run.foreign ? "foreign: a folder no run made" : "damaged: no manifest that can be read";
}

std::string OtherDirectoryWords(const BackupRun& run) {
  return run.otherDirectory ? "  (of another directory at this path)" : "";
}

std::string DescribeRun(const BackupRun& run, std::size_t number) {
  std::string text = "run " + std::to_string(number);
  if (run.foreign) {
    return text + (run.manifest.directory.empty() ? " (a folder no run made)"
                                                  : " (a backup of " + run.manifest.directory + ")");
  }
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
