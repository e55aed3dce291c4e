// A read-only check of a data set: whether its files are whole records,
// whether the name file's header and tree hold together, whether every live
// record points at a text of the tree, and what a rebuild would leave out
// or merge. Nothing is ever written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "platform/file_system.h"
#include "platform/host_environment.h"

namespace rollshear {

enum class FindingKind {
  kPartialRecord,       // a file's size is not a whole number of records
  kHeader,              // NAME2.DAT's record 0 does not match its record count
  kUnfinishedRebuild,   // NAME2.DAT holds the provisional header of a rebuild
  kNoRoot,              // NAME2.DAT has no record 1
  kLinkOutOfRange,      // a tree link beyond the end of NAME2.DAT
  kCycle,               // a tree link back to a node above it
  kReachedTwice,        // a node linked from two places
  kOutOfOrder,          // the in-order walk of the tree goes backwards
  kPointerOutOfRange,   // a live slot beyond the end of NAME2.DAT
  kPointerOutsideTree,  // a live slot at a record the tree does not reach
  kInterruptedRun,      // a run that did not finish, or a NAME2.TMP one left
  kInterruptedRestore,  // a restore that did not finish
  kRunInProgress,       // a run holds the data set's lock now
};

// The few words a report gives each kind ("cycle").
const char* FindingKindName(FindingKind kind);
// A count of problems of one kind in words: "1 cycle", "2 interrupted runs".
std::string FindingKindCount(FindingKind kind, std::int64_t count);

struct Finding {
  FindingKind kind;
  std::string message;
};

// A used text of NAME2.DAT (or its root) whose key another one shares.
struct MergingText {
  std::int64_t record;
  std::string text;       // the 17 bytes as a run reads them
  std::int64_t slots;     // live slots that point to it
  bool operator==(const MergingText&) const = default;
};

// Texts a rebuild keeps in one record: the root first when it is one of
// them, then in the order the walk first meets them, so that the first is
// the spelling a rebuild without place edits keeps.
using LetterCaseGroup = std::vector<MergingText>;

// The bytes of the three files that the check reads.
struct DataSetBytes {
  FileSystem::Bytes individuals;
  FileSystem::Bytes marriages;
  FileSystem::Bytes names;
};

struct DataSetReport {
  // The first few problems of each kind, spelled out.
  std::vector<Finding> problems;
  // How many problems of each kind there are in all.
  std::map<FindingKind, std::int64_t> problemCounts;
  // Facts that are not faults: texts a rebuild would leave out or merge,
  // records outside the tree, a leftover NAME2.TMP or scratch copy, a run
  // finished and worked on since.
  std::vector<std::string> notes;

  std::int64_t individuals = 0;  // whole records, record 0 included
  std::int64_t marriages = 0;
  std::int64_t nameRecords = 0;
  std::int64_t liveSlots = 0;         // slots with a text in live records
  // Records 2 and on that no live slot points to, the "USA" record that a
  // run seeds for its level-four option aside; none in a set exactly as a
  // run of its backups left it, whose name file is that run's own.
  std::int64_t unusedTexts = 0;
  std::int64_t mergingTexts = 0;      // used records whose key another used record shares
  std::int64_t outsideTree = 0;       // records 2 and on that the tree does not reach
  // Every group of the merging texts, in the order the walk meets them.
  std::vector<LetterCaseGroup> letterCaseGroups;

  bool clean() const { return problemCounts.empty(); }
};

// Checks the files' bytes.
DataSetReport CheckDataSetBytes(const DataSetBytes& files);

// Reads the three files the check reads into |bytes|; why one could not be
// read ("NAME2.DAT not found: PATH"), or nothing.
std::optional<std::string> ReadDataSetBytes(FileSystem& fs, const DataFiles& files, DataSetBytes& bytes);

struct DirectoryCheck {
  // Why the data set could not be read; the report is then empty.
  std::optional<std::string> unreadable;
  DataSetReport report;
};

// Reads the data set in |prefix| (a directory ending in "/") and checks it,
// together with the backups recorded for it (|absoluteDirectory|, ending in
// "/"): a run that did not finish is a problem until it is completed or the
// files are back as its backup holds them, and so is a NAME2.TMP that no
// backup explains. A set exactly as a run left it counts no unused text. A
// FIFO, a device or a directory under a data file's name makes the set
// unreadable; nothing is read from it.
DirectoryCheck CheckDataDirectory(FileSystem& fs, HostEnvironment& environment, const std::string& prefix,
                                  const std::string& absoluteDirectory);

}  // namespace rollshear
