#include "survey/data_set_check.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/data_set_lock.h"
#include "app/unfinished_run.h"
#include "survey/text_display.h"
#include "paf/data_file_names.h"
#include "paf/name_file.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// A broken link can put every later slot outside the tree: each kind of
// problem is spelled out this many times, the rest only counted.
constexpr std::size_t kMessagesPerKind = 20;

struct KindName {
  FindingKind kind;
  const char* name;
  const char* plural;
};

constexpr std::array<KindName, 13> kKindNames = {{
    {FindingKind::kPartialRecord, "partial record", "partial records"},
    {FindingKind::kHeader, "wrong header", "wrong headers"},
    {FindingKind::kUnfinishedRebuild, "unfinished rebuild", "unfinished rebuilds"},
    {FindingKind::kNoRoot, "no root", "no root"},
    {FindingKind::kLinkOutOfRange, "link out of range", "links out of range"},
    {FindingKind::kCycle, "cycle", "cycles"},
    {FindingKind::kReachedTwice, "node reached twice", "nodes reached twice"},
    {FindingKind::kOutOfOrder, "node out of order", "nodes out of order"},
    {FindingKind::kPointerOutOfRange, "pointer out of range", "pointers out of range"},
    {FindingKind::kPointerOutsideTree, "pointer outside the tree", "pointers outside the tree"},
    {FindingKind::kInterruptedRun, "interrupted run", "interrupted runs"},
    {FindingKind::kInterruptedRestore, "interrupted restore", "interrupted restores"},
    {FindingKind::kRunInProgress, "run in progress", "runs in progress"},
}};

const KindName* KindNameOf(FindingKind kind) {
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

class Findings {
 public:
  explicit Findings(DataSetReport& report) : report_(report) {}

  void Add(FindingKind kind, std::string message) {
    Add(kind, [&message] { return std::move(message); });
  }
  // |spell| makes the message, called only for a problem that is spelled
  // out: a damaged set can have a problem in every slot.
  template <std::invocable Spell>
  void Add(FindingKind kind, const Spell& spell) {
    if (++report_.problemCounts[kind] <= static_cast<std::int64_t>(kMessagesPerKind)) {
      report_.problems.push_back({kind, spell()});
    }
  }

 private:
  DataSetReport& report_;
};

NameRecord NameRecordAt(const FileSystem::Bytes& names, std::int64_t number) {
  NameRecord record;
  std::copy_n(names.begin() + static_cast<std::ptrdiff_t>(number * kNameRecordSize), kNameRecordSize, record.begin());
  return record;
}

// The 17 text bytes as stored, blanks and all.
std::string StoredBytes(const NameRecord& record) {
  return std::string(record.begin() + kTextByte, record.begin() + kRightLinkByte);
}

// The key of a node, compared byte by byte as unsigned values.
using NodeKey = std::array<std::uint8_t, kNameTextSize>;

NodeKey KeyOfNode(const NameRecord& record) {
  NodeKey key;
  std::transform(record.begin() + kTextByte, record.begin() + kRightLinkByte, key.begin(),
                 [](std::uint8_t byte) { return static_cast<std::uint8_t>(UpperCaseChar(static_cast<char>(byte))); });
  return key;
}

std::string Quoted(const NameRecord& record) { return QuotedBytes(StoredBytes(record)); }

void CheckWholeRecords(DataFile file, std::size_t bytes, std::size_t recordSize, Findings& findings) {
  const std::size_t extra = bytes % recordSize;
  if (extra == 0) return;
  findings.Add(FindingKind::kPartialRecord,
               DataFileName(file) + " is " + std::to_string(bytes) + " bytes: " +
                   Plural(static_cast<std::int64_t>(bytes / recordSize), "whole record") + " of " +
                   std::to_string(recordSize) + " bytes and a partial record of " + std::to_string(extra) +
                   " bytes after them");
}

// The count a header in the form FinalHeader writes gives, or nothing when
// the header is not in that form.
std::optional<std::int64_t> HeaderCount(const NameRecord& header) {
  std::size_t end = 1;
  std::int64_t count = 0;
  while (end <= 10 && header[end] >= '0' && header[end] <= '9') count = count * 10 + (header[end++] - '0');
  if (header[0] != ' ' || end == 1 || header[11] != '0') return std::nullopt;
  for (std::size_t byte = end; byte < kNameRecordSize; ++byte) {
    if (byte != 11 && header[byte] != ' ') return std::nullopt;
  }
  return count;
}

void CheckHeader(const FileSystem::Bytes& names, std::int64_t records, Findings& findings) {
  if (records < 1) return;
  const NameRecord header = NameRecordAt(names, 0);
  if (header == FinalHeader(records)) return;
  if (header == ProvisionalHeader()) {
    findings.Add(FindingKind::kUnfinishedRebuild,
                 "NAME2.DAT has the provisional header a rebuild writes first: that rebuild did not finish");
    return;
  }
  const std::string shown = QuotedBytes(std::string(header.begin(), header.end()));
  if (const std::optional<std::int64_t> count = HeaderCount(header)) {
    findings.Add(FindingKind::kHeader, "NAME2.DAT's header " + shown + " counts " + Plural(*count, "record") +
                                           " after itself, but the file holds " +
                                           std::to_string(records - 1));
  } else {
    findings.Add(FindingKind::kHeader, "NAME2.DAT's header " + shown + " is not in the form a rebuild writes");
  }
}

// The tree from the root, traversed in order without recursion (a tree built
// from sorted texts is as deep as it is large).
class TreeTraversal {
 public:
  TreeTraversal(const FileSystem::Bytes& names, std::int64_t records, Findings& findings)
      : names_(names),
        records_(records),
        findings_(findings),
        state_(static_cast<std::size_t>(records), kUnseen),
        parent_(static_cast<std::size_t>(records), 0) {}

  void Run() {
    if (records_ < 2) {
      findings_.Add(FindingKind::kNoRoot, "NAME2.DAT has no record 1, the root of its tree");
      return;
    }
    Enter(kRootRecord);
    while (!stack_.empty()) Step();
  }

  bool Reached(NamePointer record) const { return state_[static_cast<std::size_t>(record)] != kUnseen; }

 private:
  enum State : std::uint8_t { kUnseen, kAbove, kDone };
  struct Frame {
    NamePointer record;
    bool leftDone;
  };

  void Enter(NamePointer record) {
    state_[static_cast<std::size_t>(record)] = kAbove;
    stack_.push_back({record, false});
  }

  void Step() {
    Frame& frame = stack_.back();
    const NameRecord node = NameRecordAt(names_, frame.record);
    if (!frame.leftDone) {
      frame.leftDone = true;
      Follow(frame.record, LeftLink(node), "left");
      return;
    }
    const NamePointer record = frame.record;
    stack_.pop_back();
    Visit(record, node);
    Follow(record, RightLink(node), "right");
    state_[static_cast<std::size_t>(record)] = kDone;
  }

  // A right subtree is entered after its parent is done: the parent counts
  // as above it for the cycle test through |parent_|.
  void Follow(NamePointer from, NamePointer link, const char* side) {
    if (link == 0) return;
    const auto where = [from, link, side](const char* what) {
      return "NAME2.DAT record " + std::to_string(from) + "'s " + side + " link " + what + " record " +
             std::to_string(link);
    };
    if (link >= records_) {
      findings_.Add(FindingKind::kLinkOutOfRange, [&] {
        return where("points to") + ", beyond the end of the file (" + Plural(records_, "record") + ")";
      });
      return;
    }
    const State state = state_[static_cast<std::size_t>(link)];
    if (state == kAbove || (state == kDone && IsAbove(link, from))) {
      findings_.Add(FindingKind::kCycle, [&] { return where("leads back to") + ", above it in the tree: a cycle"; });
      return;
    }
    if (state != kUnseen) {
      findings_.Add(FindingKind::kReachedTwice,
                    [&] { return where("points to") + ", which the tree already reaches elsewhere"; });
      return;
    }
    parent_[static_cast<std::size_t>(link)] = from;
    Enter(link);
  }

  // The root has no parent: record 0 is never a node.
  bool IsAbove(NamePointer candidate, NamePointer node) const {
    for (NamePointer above = ParentOf(node); above != 0; above = ParentOf(above)) {
      if (above == candidate) return true;
    }
    return candidate == node;
  }
  NamePointer ParentOf(NamePointer node) const { return parent_[static_cast<std::size_t>(node)]; }

  void Visit(NamePointer record, const NameRecord& node) {
    const NodeKey key = KeyOfNode(node);
    if (previous_ != 0 && key < previousKey_) {
      findings_.Add(FindingKind::kOutOfOrder, [&] {
        return "NAME2.DAT record " + std::to_string(record) + " " + Quoted(node) +
               " is out of the tree order: it sorts before record " + std::to_string(previous_) + " " +
               Quoted(NameRecordAt(names_, previous_)) + ", which comes before it in the tree";
      });
    }
    previous_ = record;
    previousKey_ = key;
  }

  const FileSystem::Bytes& names_;
  std::int64_t records_;
  Findings& findings_;
  std::vector<State> state_;
  std::vector<Frame> stack_;
  // The node each node was entered from; 0 for the root and the nodes not
  // entered.
  std::vector<NamePointer> parent_;
  NamePointer previous_ = 0;
  NodeKey previousKey_{};
};

// How the live slots use the records of NAME2.DAT: the slots that point to
// each, and the records in the order the walk of a run first meets them.
struct TextUse {
  explicit TextUse(std::int64_t records) : slots(static_cast<std::size_t>(records), 0) {}

  void Add(NamePointer record) {
    if (slots[static_cast<std::size_t>(record)]++ == 0) firstMet.push_back(record);
  }
  bool Used(NamePointer record) const { return slots[static_cast<std::size_t>(record)] > 0; }

  std::vector<std::int64_t> slots;
  std::vector<NamePointer> firstMet;
};

void CheckSlots(RecordKind kind, const FileSystem::Bytes& file, std::int64_t nameRecords, const TreeTraversal& tree,
                TextUse& use, DataSetReport& report, Findings& findings) {
  const std::size_t size = RecordSize(kind);
  const std::string fileName = DataFileName(DataFileOf(kind));
  const std::int64_t records = static_cast<std::int64_t>(file.size() / size);
  const int slots = SlotCount(kind);
  for (std::int64_t number = 1; number < records; ++number) {
    const std::span<const std::uint8_t> record(file.data() + number * static_cast<std::int64_t>(size), size);
    if (IsDeleted(kind, record)) continue;
    for (int slot = 1; slot <= slots; ++slot) {
      const NamePointer pointer = GetSlotPointer(kind, record, slot).pointer;
      if (pointer == 0) continue;
      ++report.liveSlots;
      const auto where = [&fileName, number, slot, pointer](const char* what) {
        return fileName + " record " + std::to_string(number) + " slot " + std::to_string(slot) +
               " points to name record " + std::to_string(pointer) + what;
      };
      if (pointer >= nameRecords) {
        findings.Add(FindingKind::kPointerOutOfRange, [&] { return where(", beyond the end of NAME2.DAT"); });
        continue;
      }
      use.Add(pointer);
      if (!tree.Reached(pointer)) {
        findings.Add(FindingKind::kPointerOutsideTree,
                     [&] { return where(", which the tree of NAME2.DAT does not reach"); });
      }
    }
  }
}

// A text a run reads that ends in NUL, by its key: grouped by sorting,
// without a string of its own for each of the many texts that merge with
// none. The key's first 16 bytes are held as two numbers, most significant
// byte first, which sort as the bytes do; the 17th is NUL.
struct KeyedText {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint32_t met = 0;  // its place in the order the walk meets the texts

  bool SameKey(const KeyedText& other) const { return high == other.high && low == other.low; }
  bool operator<(const KeyedText& other) const {
    return std::tie(high, low, met) < std::tie(other.high, other.low, other.met);
  }
};

// Nothing for a text whose 17th character is not NUL.
std::optional<KeyedText> KeyedTextOf(const NameRecord& record, std::uint32_t met) {
  StoredText text;
  CopyTextOfRecord(record, text);
  if (text.back() != '\0') return std::nullopt;
  KeyedText keyed;
  keyed.met = met;
  for (std::size_t i = 0; i < kStoredTextLength; ++i) {
    std::uint64_t& word = i < 8 ? keyed.high : keyed.low;
    word = word << 8 | static_cast<std::uint8_t>(UpperCaseChar(text[i]));
  }
  return keyed;
}

// Used texts whose key another used text (or the root) has: a rebuild
// keeps one record for them all. A text whose 17th character is not NUL is
// never merged.
std::vector<LetterCaseGroup> LetterCaseGroups(const FileSystem::Bytes& names, const TextUse& use) {
  std::vector<NamePointer> order = {kRootRecord};
  for (NamePointer record : use.firstMet) {
    if (record != kRootRecord) order.push_back(record);
  }
  std::vector<KeyedText> keyed;
  keyed.reserve(order.size());
  for (std::size_t met = 0; met < order.size(); ++met) {
    if (const auto text = KeyedTextOf(NameRecordAt(names, order[met]), static_cast<std::uint32_t>(met))) {
      keyed.push_back(*text);
    }
  }
  std::sort(keyed.begin(), keyed.end());
  // Each group with the place of its first text, for the order of the walk.
  std::vector<std::pair<std::uint32_t, LetterCaseGroup>> found;
  for (auto first = keyed.begin(); first != keyed.end();) {
    const auto end = std::find_if(first, keyed.end(), [first](const KeyedText& text) { return !text.SameKey(*first); });
    if (end - first >= 2) {
      LetterCaseGroup& group = found.emplace_back(first->met, LetterCaseGroup()).second;
      for (auto text = first; text != end; ++text) {
        const NamePointer record = order[text->met];
        const std::int64_t slots = use.slots[static_cast<std::size_t>(record)];
        group.push_back({record, TextOfRecord(NameRecordAt(names, record)), slots});
      }
    }
    first = end;
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LetterCaseGroup> groups;
  for (auto& [met, group] : found) groups.push_back(std::move(group));
  return groups;
}

std::int64_t MergingTexts(const std::vector<LetterCaseGroup>& groups) {
  std::int64_t merging = 0;
  for (const LetterCaseGroup& group : groups) merging += static_cast<std::int64_t>(group.size()) - 1;
  return merging;
}

// Whether record 2 is the "USA" record a run seeds for putting "USA" in
// level four: the root's right child, holding "USA" and NULs. Slots point to
// it only where a place lies in the United States, yet it belongs to the
// file as that run made it, like the root.
bool HoldsUsaSeed(const FileSystem::Bytes& names, std::int64_t records) {
  return records > kUsaRecord && RightLink(NameRecordAt(names, kRootRecord)) == kUsaRecord &&
         StoredBytes(NameRecordAt(names, kUsaRecord)) == StoredBytes(UsaSeedRecord());
}

void AddNotes(DataSetReport& report) {
  if (report.unusedTexts > 0) {
    report.notes.push_back(Plural(report.unusedTexts, "text") + " of NAME2.DAT " +
                           (report.unusedTexts == 1 ? "is used by no live record: a rebuild leaves it out"
                                                    : "are used by no live record: a rebuild leaves them out"));
  }
  if (report.mergingTexts > 0) {
    report.notes.push_back(Plural(report.mergingTexts, "text") + (report.mergingTexts == 1 ? " differs" : " differ") +
                           " from another at most in letter case: a rebuild merges them");
  }
  if (report.outsideTree > 0) {
    report.notes.push_back(Plural(report.outsideTree, "record") + " of NAME2.DAT " +
                           (report.outsideTree == 1 ? "is" : "are") + " not in its tree");
  }
}

// A run that did not finish, a NAME2.TMP it left, a run working on the set
// now, and backups that cannot be read.
// Files a restore writes under a scratch name before they take their own:
// one left in the data directory is no part of the set.
void NoteScratchFiles(FileSystem& fs, const std::string& absoluteDirectory, bool restoreUnderWay,
                      DataSetReport& report) {
  for (const std::string& entry : fs.ListDirectory(absoluteDirectory).value_or(std::vector<std::string>())) {
    const std::optional<std::string> target = ScratchFileTarget(entry);
    if (!target) continue;
    report.notes.push_back(entry + " is a copy of " + *target + " that a restore left before it took its place; " +
                           (restoreUnderWay ? "the restore removes it when it is run again"
                                            : "it is no part of the data set, and can be deleted"));
  }
}

void CheckRuns(FileSystem& fs, HostEnvironment& environment, const DataFiles& files,
               const std::string& absoluteDirectory, DataSetReport& report) {
  Findings findings(report);
  const LockLook lock = LookAtLock(fs, environment, absoluteDirectory);
  switch (lock.state) {
    case LockLook::State::kFree:
      break;
    case LockLook::State::kLeftBehind:
      report.notes.push_back(std::string(kLockFileName) + " was left by a run that has ended (" + HolderWords(lock) +
                             "); the next run removes it");
      break;
    case LockLook::State::kUnreadable:
      findings.Add(FindingKind::kRunInProgress,
                   std::string(kLockFileName) + " does not say who took the data set's lock: check it again once "
                   "the run that holds it has ended. If none works on it, remove the lock with: " +
                       ToolCommand("unlock", absoluteDirectory));
      return;
    default:
      findings.Add(FindingKind::kRunInProgress,
                   "a run of rollshear, or a restore or completion by rollshear-tool, is working on the data set "
                   "now" + (lock.owner ? " (" + HolderWords(lock) + ")" : "") + ": check it again once that has ended" +
                       (lock.state == LockLook::State::kElsewhere
                            ? ". If it no longer runs there, remove its lock with: " +
                                  ToolCommand("unlock", absoluteDirectory)
                            : ""));
      return;
  }
  BackupStore store(fs, environment, absoluteDirectory);
  const UnfinishedRun found = FindUnfinishedRun(fs, store, files);
  const UnfinishedRunReport words = ReportUnfinishedRun(found, absoluteDirectory);
  const std::string text = words.advice.empty() ? words.what : words.what + ". " + words.advice;
  switch (found.state) {
    case UnfinishedRun::State::kNone:
      break;
    case UnfinishedRun::State::kStoppedBeforeWalk:
      report.notes.push_back(words.what + "; the next run removes it");
      break;
    case UnfinishedRun::State::kFinishedThenChanged:
      report.notes.push_back(text);
      break;
    case UnfinishedRun::State::kRestoreCut:
      findings.Add(FindingKind::kInterruptedRestore, text);
      break;
    default:
      findings.Add(FindingKind::kInterruptedRun, text);
  }
  NoteScratchFiles(fs, absoluteDirectory, found.state == UnfinishedRun::State::kRestoreCut, report);
  for (const BackupRun& run : store.List()) {
    if (run.damaged) report.notes.push_back("The backup in " + run.folder + " is " + DamagedRunWords(run));
    if (run.otherDirectory) {
      report.notes.push_back("The backup in " + run.folder + " was made of another directory at this path (one "
                             "put in its place since, or another disk mounted there): it counts for this one only "
                             "where the data files are as that run found or left them");
    }
  }
  for (const std::string& open : store.OpenToOthers()) {
    report.notes.push_back(open + ", in the backup store, is open to other users: the next run of rollshear makes "
                           "it its user's alone");
  }
}

std::optional<std::string> ReadInto(FileSystem& fs, const DataFiles& files, DataFile file, FileSystem::Bytes& bytes) {
  const std::string& path = files.PathOf(file);
  if (std::optional<FileSystem::Bytes> read = fs.ReadWholeFile(path)) {
    bytes = std::move(*read);
    return std::nullopt;
  }
  if (!fs.Exists(path)) return DataFileName(file) + " not found: " + path;
  return "cannot read " + DataFileName(file) + ": " + path;
}

}  // namespace

const char* FindingKindName(FindingKind kind) {
  const KindName* entry = KindNameOf(kind);
  return entry ? entry->name : "problem";
}

std::string FindingKindCount(FindingKind kind, std::int64_t count) {
  const KindName* entry = KindNameOf(kind);
  return entry ? Plural(count, entry->name, entry->plural) : Plural(count, "problem");
}

namespace {

// The report of the files' bytes but for the notes, which follow from its
// counts.
DataSetReport CountedDataSet(const DataSetBytes& files) {
  DataSetReport report;
  Findings findings(report);
  report.individuals = static_cast<std::int64_t>(files.individuals.size() / kIndividualRecordSize);
  report.marriages = static_cast<std::int64_t>(files.marriages.size() / kMarriageRecordSize);
  report.nameRecords = static_cast<std::int64_t>(files.names.size() / kNameRecordSize);
  CheckWholeRecords(DataFile::kIndividuals, files.individuals.size(), kIndividualRecordSize, findings);
  CheckWholeRecords(DataFile::kMarriages, files.marriages.size(), kMarriageRecordSize, findings);
  CheckWholeRecords(DataFile::kNames, files.names.size(), kNameRecordSize, findings);
  CheckHeader(files.names, report.nameRecords, findings);

  TreeTraversal tree(files.names, report.nameRecords, findings);
  tree.Run();
  TextUse use(report.nameRecords);
  CheckSlots(kIndividual, files.individuals, report.nameRecords, tree, use, report, findings);
  CheckSlots(kMarriage, files.marriages, report.nameRecords, tree, use, report, findings);

  const bool usaSeed = HoldsUsaSeed(files.names, report.nameRecords);
  for (NamePointer record = 2; record < report.nameRecords; ++record) {
    if (!use.Used(record) && !(record == kUsaRecord && usaSeed)) ++report.unusedTexts;
    if (!tree.Reached(record)) ++report.outsideTree;
  }
  if (report.nameRecords >= 2) {
    report.letterCaseGroups = LetterCaseGroups(files.names, use);
    report.mergingTexts = MergingTexts(report.letterCaseGroups);
  }
  return report;
}

// Whether the files are exactly as a run whose backup is kept left them once
// it made its exchange. Its name file is then that run's own: the texts in
// it that no live record uses are the level-four texts the walk placed
// before the run's "USA" marks replaced or cleared their slots, which every
// run with option 5 or 6 writes, and no fault of the set.
bool AsARunLeftThem(FileSystem& fs, HostEnvironment& environment, const DataFiles& files,
                    const std::string& absoluteDirectory) {
  BackupStore store(fs, environment, absoluteDirectory);
  std::vector<BackupRun> runs;
  try {
    runs = store.List();
  } catch (const RunError&) {
    // A store that cannot be listed tells of no run; the check of the runs
    // says what is wrong with it.
    return false;
  }
  std::optional<std::vector<FileState>> current;
  for (const BackupRun& run : runs) {
    if (run.damaged || run.manifest.after.empty()) continue;
    if (!current) current = CurrentFileStates(fs, files);
    if (CompareWithRun(*current, run.manifest, files) == FilesAgainstRun::kAsExchanged) return true;
  }
  return false;
}

}  // namespace

DataSetReport CheckDataSetBytes(const DataSetBytes& files) {
  DataSetReport report = CountedDataSet(files);
  AddNotes(report);
  return report;
}

std::optional<std::string> ReadDataSetBytes(FileSystem& fs, const DataFiles& files, DataSetBytes& bytes) {
  const std::array<std::pair<DataFile, FileSystem::Bytes*>, 3> reads = {{{DataFile::kIndividuals, &bytes.individuals},
                                                                          {DataFile::kMarriages, &bytes.marriages},
                                                                          {DataFile::kNames, &bytes.names}}};
  for (const auto& [file, target] : reads) {
    if (std::optional<std::string> unreadable = ReadInto(fs, files, file, *target)) return unreadable;
  }
  return std::nullopt;
}

DirectoryCheck CheckDataDirectory(FileSystem& fs, HostEnvironment& environment, const std::string& prefix,
                                  const std::string& absoluteDirectory) {
  DirectoryCheck check;
  DataFiles files;
  try {
    files = LocateDataFiles(fs, prefix);
    RequireRegularDataFiles(fs, files);
  } catch (const RunError& error) {
    check.unreadable = error.what();
    return check;
  }
  DataSetBytes bytes;
  check.unreadable = ReadDataSetBytes(fs, files, bytes);
  if (check.unreadable) return check;
  check.report = CountedDataSet(bytes);
  try {
    if (check.report.unusedTexts > 0 && AsARunLeftThem(fs, environment, files, absoluteDirectory)) {
      check.report.unusedTexts = 0;
    }
    AddNotes(check.report);
    CheckRuns(fs, environment, files, absoluteDirectory, check.report);
  } catch (const RunError& error) {
    // ALPHA.DAT or NAME2.TMP that another program holds: what a run left
    // cannot be told without them.
    check = DirectoryCheck{error.what(), {}};
  }
  return check;
}

}  // namespace rollshear
