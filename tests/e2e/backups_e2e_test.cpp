// rollshear-tool backups through pipes, on backups that real runs of
// rollshear made: the listing of every data directory's runs and the space
// they take, as text and as JSON, and the drop of one run's backup with
// each of its refusals. Runs that did not finish are real ones (an exchange
// that fails under a bind mount), or finished ones whose manifest is made
// to say how far another run would have got, with the data files as such a
// run leaves them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/crc.h"
#include "platform/run_error.h"
#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/program_runner.h"

namespace rollshear::testing {
namespace {

const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kTrouble = 2;

ProgramRun RunTool(std::vector<std::string> arguments, const std::string& stateHome) {
  return RunWithStateHome(kTool, std::move(arguments), stateHome);
}

using Files = std::map<std::string, Bytes>;

void WriteFileMakingFolders(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFileBytes(path, bytes);
}

std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::uint64_t BytesOfFolder(const std::string& folder) {
  std::uint64_t total = 0;
  for (const std::string& name : DirectoryEntries(folder)) total += ReadFileBytes(folder + name).size();
  return total;
}

// The value of the manifest line that begins with |key| and a blank; empty
// when there is none.
std::string ManifestValue(const std::string& runFolder, const std::string& key) {
  const std::string text = TextOf(ReadFileBytes(runFolder + "MANIFEST"));
  const std::size_t at = text.find("\n" + key + " ");
  if (at == std::string::npos) return "";
  const std::size_t begin = at + key.size() + 2;
  return text.substr(begin, text.find('\n', begin) - begin);
}

// The manifest with its line |from| (without its line feed) as |to|; an
// empty |to| removes the line.
void RewriteManifestLine(const std::string& runFolder, const std::string& from, const std::string& to) {
  std::string text = TextOf(ReadFileBytes(runFolder + "MANIFEST"));
  const std::size_t at = text.find("\n" + from + "\n");
  ASSERT_NE(at, std::string::npos) << from << " in " << text;
  text.replace(at + 1, from.size() + 1, to.empty() ? "" : to + "\n");
  WriteFileBytes(runFolder + "MANIFEST", BytesOf(text));
}

// A data set written by the tool's sample command, with the runs of
// rollshear made on it. Each run starts in a second of its own, so that its
// folder, named from that second, sorts after the folders of the runs
// before it.
class BackedUpSet {
 public:
  // The data directory is the scratch directory itself, or |name| in it.
  explicit BackedUpSet(int seed = 1, const std::string& name = "")
      : path_(name.empty() ? data_.path() : data_ / name) {
    EXPECT_EQ(Tool({"sample", path_, "--seed", std::to_string(seed)}).exitStatus, 0);
    original_ = FilesIn(path_);
  }

  // A run with the menu keys |keys| before "7"; its exit status.
  int Run(const std::string& keys = "", const std::vector<BindMount>& mounts = {}) {
    RunOptions options;
    options.input = MenuRunInput(path_, keys + "7");
    options.environment["XDG_STATE_HOME"] = state_.path();
    options.bindMounts = mounts;
    const std::time_t started = std::time(nullptr);
    const ProgramRun run = RunProgram(kProgram, options);
    while (std::time(nullptr) == started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> folders = DirectoryEntries(root());
    if (folder_.empty() && folders.size() == 1) folder_ = root() + folders[0] + "/";
    return run.exitStatus;
  }

  ProgramRun Tool(std::vector<std::string> arguments) const {
    return RunTool(std::move(arguments), state_.path());
  }

  const std::string& path() const { return path_; }
  std::string directory() const { return path_ + "/"; }
  std::string root() const { return state_.path() + "/rollshear/backups/"; }
  // The folder of this data directory's backups, as the first run made it.
  const std::string& folder() const { return folder_; }
  // The runs' folders, newest first, as the list numbers them.
  std::vector<std::string> runs() const {
    std::vector<std::string> names = DirectoryEntries(folder());
    std::reverse(names.begin(), names.end());
    for (std::string& name : names) name = folder() + name + "/";
    return names;
  }
  const Files& original() const { return original_; }
  // The copy of a data file in a run's backup.
  Bytes Copy(std::size_t run, const std::string& name) const { return ReadFileBytes(runs()[run - 1] + name); }

 private:
  ScratchDirectory data_, state_;
  std::string path_;
  Files original_;
  std::string folder_;
};

std::string StageWord(const std::string& stage) {
  const std::map<std::string, std::string> words = {
      {"copied", "not begun"}, {"walking", "interrupted"}, {"walked", "walked"}, {"finished", "finished"}};
  return words.at(stage);
}

std::string Format(const char* format, auto... values) {
  char line[1024];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// What the listing shows of one run, from its folder alone.
std::string ListedRun(std::size_t number, const std::string& runFolder) {
  const auto bytes = static_cast<unsigned long long>(BytesOfFolder(runFolder));
  if (!std::filesystem::exists(runFolder + "MANIFEST")) {
    return Format("  %zu  damaged: no manifest that can be read, %llu bytes in %s\n", number, bytes,
                  runFolder.c_str());
  }
  const std::string restored = ManifestValue(runFolder, "restored");
  return Format("  %zu  started %s  %-11s  %12llu bytes%s\n", number, ManifestValue(runFolder, "started").c_str(),
                StageWord(ManifestValue(runFolder, "stage")).c_str(), bytes,
                restored.empty() ? "" : ("  (put back " + restored + ")").c_str());
}

// What the listing shows of one data directory's backups.
std::string ListedDirectory(const std::string& heading, const std::string& folder,
                            const std::vector<std::string>& runs) {
  std::string text = heading + "\n";
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    text += ListedRun(i + 1, runs[i]);
    bytes += BytesOfFolder(runs[i]);
  }
  return text + Format("%zu %s, %llu bytes, in %s\n", runs.size(), runs.size() == 1 ? "run" : "runs",
                       static_cast<unsigned long long>(bytes), folder.c_str());
}

std::string Quoted(const std::string& directory) { return "'" + directory + "'"; }

// A lock on the directory as a run takes it, held while the object lives.
class HeldLock {
 public:
  explicit HeldLock(const std::string& directory) : fd_(open(directory.c_str(), O_RDONLY | O_DIRECTORY)) {
    EXPECT_GE(fd_, 0) << directory;
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << directory;
  }
  ~HeldLock() { close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// ---------------------------------------------------------------------------
// The listing
// ---------------------------------------------------------------------------

TEST(ToolBackups, WithoutBackupsThereIsNothingToListWithStatusOne) {
  BackedUpSet set;
  const ProgramRun every = set.Tool({"backups"});
  EXPECT_EQ(every.exitStatus, kRefused) << every.errors;
  EXPECT_EQ(every.errors, "There are no backups in " + set.root() + ".\n");
  EXPECT_EQ(every.output, "");
  const ProgramRun one = set.Tool({"backups", set.path()});
  EXPECT_EQ(one.exitStatus, kRefused) << one.errors;
  EXPECT_EQ(one.errors, "There is no backup of " + set.directory() + ".\n");
  EXPECT_EQ(one.output, "");
  const ProgramRun json = set.Tool({"backups", set.path(), "--json"});
  EXPECT_EQ(json.exitStatus, kRefused) << json.errors;
  EXPECT_EQ(json.output, "{\n  \"root\": \"" + set.root() + "\",\n  \"directories\": [],\n  \"runs\": 0,\n"
                         "  \"bytes\": 0\n}\n");
  EXPECT_EQ(FilesIn(set.path()), set.original());
}

// Two data directories, one of them gone, and a folder whose only run has
// no manifest: every run with its stage, its restore and the bytes its
// backup takes, and the space all of them take.
class ToolBackupsListing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kept_.Run(), 0);
    ASSERT_EQ(kept_.Tool({"restore", kept_.path()}).exitStatus, kDone);
    ASSERT_EQ(kept_.Run("5"), 0);
    WriteFileMakingFolders(kept_.folder() + "2000-01-01T00-00-00Z/INDIV2.DAT", Bytes(5 * 92, 1));
    ASSERT_EQ(gone_.Run(), 0);
    RewriteManifestLine(gone_.runs()[0], "stage finished", "stage walking");
    std::filesystem::remove_all(gone_.path());
    std::filesystem::copy(gone_.root(), kept_.root(), std::filesystem::copy_options::recursive);
    unknown_ = kept_.root() + "unknown-00000000/";
    WriteFileMakingFolders(unknown_ + "2020-01-01T00-00-00Z/NAME2.DAT", Bytes(3 * 21, 2));
  }
  // The runs' folders of |set| once copied into |kept_|'s state directory.
  std::vector<std::string> RunsOf(const BackedUpSet& set) const {
    std::vector<std::string> runs = set.runs();
    for (std::string& run : runs) run = kept_.root() + run.substr(set.root().size());
    return runs;
  }
  std::string FolderOf(const BackedUpSet& set) const { return kept_.root() + set.folder().substr(set.root().size()); }

  BackedUpSet kept_{1}, gone_{2};
  std::string unknown_;
};

TEST_F(ToolBackupsListing, ShowsEveryDataDirectorysRunsAndTheSpaceTheyTake) {
  ASSERT_EQ(kept_.runs().size(), 3u);
  const Files data = FilesIn(kept_.path());
  EXPECT_FALSE(ManifestValue(kept_.runs()[1], "restored").empty()) << "the first run was put back";
  struct Block {
    std::string directory;
    std::string text;
  };
  std::vector<Block> blocks = {
      {kept_.directory(), ListedDirectory("Backups of " + kept_.directory() + ", newest first:", kept_.folder(),
                                          kept_.runs())},
      {gone_.directory(), ListedDirectory("Backups of " + gone_.directory() + " (no longer there), newest first:",
                                          FolderOf(gone_), RunsOf(gone_))},
  };
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.directory < b.directory; });
  blocks.push_back({"", ListedDirectory("Backups of a data directory that no manifest names, newest first:", unknown_,
                                        {unknown_ + "2020-01-01T00-00-00Z/"})});
  std::string expected;
  for (const Block& block : blocks) expected += block.text + "\n";
  const std::uint64_t total = BytesOfFolder(kept_.runs()[0]) + BytesOfFolder(kept_.runs()[1]) +
                              BytesOfFolder(kept_.runs()[2]) + BytesOfFolder(RunsOf(gone_)[0]) +
                              BytesOfFolder(unknown_ + "2020-01-01T00-00-00Z/");
  expected += "In all: 3 data directories, 5 runs, " + std::to_string(total) + " bytes, in " + kept_.root() + "\n" +
              "Drop one with: rollshear-tool backups DIR --drop N\n";

  const ProgramRun every = kept_.Tool({"backups"});
  EXPECT_EQ(every.exitStatus, kDone) << every.errors;
  EXPECT_EQ(every.output, expected);
  EXPECT_EQ(every.errors, "");

  const ProgramRun one = kept_.Tool({"backups", kept_.path()});
  EXPECT_EQ(one.exitStatus, kDone) << one.errors;
  EXPECT_EQ(one.output, ListedDirectory("Backups of " + kept_.directory() + ", newest first:", kept_.folder(),
                                        kept_.runs()) +
                            "Drop one with: rollshear-tool backups " + Quoted(kept_.directory()) + " --drop N\n");
  // A directory that is gone is named as the list names it.
  const ProgramRun gone = kept_.Tool({"backups", gone_.path()});
  EXPECT_EQ(gone.exitStatus, kDone) << gone.errors;
  EXPECT_TRUE(gone.output.starts_with("Backups of " + gone_.directory() + " (no longer there), newest first:\n"))
      << gone.output;
  EXPECT_EQ(FilesIn(kept_.path()), data) << "a look writes nothing";
}

std::string JsonRun(std::size_t number, const std::string& runFolder) {
  const std::string name = std::filesystem::path(runFolder.substr(0, runFolder.size() - 1)).filename().string();
  const std::string bytes = std::to_string(BytesOfFolder(runFolder));
  if (!std::filesystem::exists(runFolder + "MANIFEST")) {
    return "{\"number\": " + std::to_string(number) + ", \"name\": \"" + name + "\", \"damaged\": true, " +
           "\"foreign\": false, \"started\": null, \"stage\": null, \"putBack\": null, \"restoreBegun\": null, "
           "\"otherDirectory\": false, \"bytes\": " + bytes + "}";
  }
  const std::string restored = ManifestValue(runFolder, "restored");
  const std::string restoring = ManifestValue(runFolder, "restoring");
  return "{\"number\": " + std::to_string(number) + ", \"name\": \"" + name + "\", \"damaged\": false, " +
         "\"foreign\": false, \"started\": \"" + ManifestValue(runFolder, "started") + "\", \"stage\": \"" +
         StageWord(ManifestValue(runFolder, "stage")) + "\", \"putBack\": " +
         (restored.empty() ? "null" : "\"" + restored + "\"") +
         ", \"restoreBegun\": " + (restoring.empty() ? "null" : "\"" + restoring + "\"") +
         ", \"otherDirectory\": false, \"bytes\": " + bytes + "}";
}

TEST_F(ToolBackupsListing, GivesTheSameAsJson) {
  const std::vector<std::string> runs = kept_.runs();
  std::uint64_t bytes = 0;
  std::string listed;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    listed += (i == 0 ? "\n      " : ",\n      ") + JsonRun(i + 1, runs[i]);
    bytes += BytesOfFolder(runs[i]);
  }
  const std::string expected = "{\n  \"root\": \"" + kept_.root() + "\",\n  \"directories\": [\n" +
                               "    {\"directory\": \"" + kept_.directory() + "\", \"exists\": true, \"folder\": \"" +
                               kept_.folder() + "\", \"bytes\": " + std::to_string(bytes) + ", \"runs\": [" + listed +
                               "\n    ]}\n  ],\n  \"runs\": 3,\n  \"bytes\": " + std::to_string(bytes) + "\n}\n";
  const ProgramRun json = kept_.Tool({"backups", kept_.path(), "--json"});
  EXPECT_EQ(json.exitStatus, kDone) << json.errors;
  EXPECT_EQ(json.output, expected);

  const ProgramRun every = kept_.Tool({"backups", "--json"});
  EXPECT_EQ(every.exitStatus, kDone) << every.errors;
  EXPECT_TRUE(Contains(every.output, "\"runs\": 5,\n  \"bytes\": ")) << every.output;
  EXPECT_TRUE(Contains(every.output, "{\"directory\": \"" + gone_.directory() + "\", \"exists\": false, "))
      << every.output;
  EXPECT_TRUE(Contains(every.output, "{\"directory\": null, \"exists\": false, \"folder\": \"" + unknown_ + "\", "))
      << every.output;
}

// Names are shown as they are, in JSON escaped, and quoted for the shell in
// the command that drops a run.
TEST(ToolBackups, ADirectoryOfAnyNameIsShownAsItIs) {
  BackedUpSet set(1, "Ann's \"PAF\" \xC3\xBC");
  ASSERT_EQ(set.Run(), 0);
  const std::string parent = set.directory().substr(0, set.directory().find("Ann's"));
  const ProgramRun text = set.Tool({"backups", set.path()});
  EXPECT_EQ(text.exitStatus, kDone) << text.errors;
  EXPECT_TRUE(text.output.starts_with("Backups of " + parent + "Ann's \"PAF\" \xC3\xBC/, newest first:\n"))
      << text.output;
  EXPECT_TRUE(text.output.ends_with("Drop one with: rollshear-tool backups '" + parent +
                                    "Ann'\\''s \"PAF\" \xC3\xBC/' --drop N\n"))
      << text.output;
  const ProgramRun json = set.Tool({"backups", "--json"});
  EXPECT_EQ(json.exitStatus, kDone) << json.errors;
  const std::string escaped = parent + "Ann's \\\"PAF\\\" \xC3\xBC/";
  EXPECT_TRUE(Contains(json.output, "{\"directory\": \"" + escaped + "\", \"exists\": true, ")) << json.output;
}

// The words of each stage are those of restore --list, run by run.
TEST(ToolBackups, NamesEachStageAsRestoreListDoes) {
  BackedUpSet set;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(set.Run(), 0);
  // Kept as the way back, the oldest stays when a fourth run comes.
  RewriteManifestLine(set.runs()[2], "stage finished", "stage walking");
  ASSERT_EQ(set.Run(), 0);
  const std::vector<std::string> stages = {"finished", "copied", "walked", "walking"};
  const std::vector<std::string> runs = set.runs();
  ASSERT_EQ(runs.size(), stages.size());
  RewriteManifestLine(runs[1], "stage finished", "stage copied");
  RewriteManifestLine(runs[2], "stage finished", "stage walked");
  const ProgramRun backups = set.Tool({"backups", set.path()});
  const ProgramRun restore = set.Tool({"restore", set.path(), "--list"});
  ASSERT_EQ(backups.exitStatus, kDone) << backups.errors;
  ASSERT_EQ(restore.exitStatus, kDone) << restore.errors;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    SCOPED_TRACE(stages[i]);
    // "  1  started 2026-12-22T12:00:00Z  finished     ": number, start and stage.
    const std::string line = ListedRun(i + 1, runs[i]);
    const std::string columns = line.substr(0, line.find(" bytes") - 12);
    EXPECT_TRUE(Contains(columns, "  " + StageWord(stages[i]) + " ")) << columns;
    EXPECT_TRUE(Contains(backups.output, "\n" + columns)) << backups.output;
    EXPECT_TRUE(Contains(restore.output, "\n" + columns)) << restore.output;
  }
}

// ---------------------------------------------------------------------------
// The drop
// ---------------------------------------------------------------------------

TEST(ToolBackupsDrop, SaysWhatItRemovesAndRemovesItByNumberOrByName) {
  for (const bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "by name" : "by number");
    BackedUpSet set;
    ASSERT_EQ(set.Run(), 0);
    ASSERT_EQ(set.Run("5"), 0);
    const Files data = FilesIn(set.path());
    const std::vector<std::string> runs = set.runs();
    const std::string older = runs[1];
    const std::string name = std::filesystem::path(older.substr(0, older.size() - 1)).filename().string();
    const std::string said = "Dropping the backup of run 2 (started " + ManifestValue(older, "started") +
                             ", finished) of " + set.directory() + ": " + std::to_string(BytesOfFolder(older)) +
                             " bytes in " + older + "\n" + "Dropped. 1 backup of " + set.directory() + " left.\n";
    const ProgramRun drop = set.Tool({"backups", set.path(), "--drop", byName ? name : "2"});
    EXPECT_EQ(drop.exitStatus, kDone) << drop.errors;
    EXPECT_EQ(drop.output, said);
    EXPECT_EQ(drop.errors, "");
    EXPECT_FALSE(std::filesystem::exists(older));
    EXPECT_EQ(set.runs(), std::vector<std::string>{runs[0]});
    EXPECT_EQ(FilesIn(set.path()), data) << "the data set is left as it is";

    const ProgramRun last = set.Tool({"backups", set.path(), "--drop", "1"});
    EXPECT_EQ(last.exitStatus, kDone) << last.errors;
    EXPECT_TRUE(last.output.ends_with("Dropped. No backup of " + set.directory() + " is left.\n")) << last.output;
    EXPECT_EQ(DirectoryEntries(set.root()), std::vector<std::string>{}) << "the data directory's folder went too";
    EXPECT_EQ(set.Tool({"backups"}).exitStatus, kRefused);
  }
}

// A set whose last run is made to look as another run would have left it.
struct Unfinished {
  const char* name;
  // Made on the set after two finished runs, the second with the menu
  // keys "5".
  void (*make)(BackedUpSet& set);
  std::vector<std::string> why;  // the refusal says these
};

// The files as a walk cut short leaves them: the first half of INDIV2.DAT
// rewritten, NAME2.DAT and ALPHA.DAT as before, and the new name file
// begun as NAME2.TMP.
void CutInTheWalk(BackedUpSet& set) {
  RewriteManifestLine(set.runs()[0], "stage finished", "stage walking");
  Bytes individuals = set.Copy(1, "indiv2.dat");
  const Bytes rewritten = ReadFileBytes(set.path() + "/indiv2.dat");
  std::copy_n(rewritten.begin(), individuals.size() / 2, individuals.begin());
  WriteFileBytes(set.path() + "/indiv2.dat", individuals);
  WriteFileBytes(set.path() + "/name2.tmp", ReadFileBytes(set.path() + "/name2.dat"));
  WriteFileBytes(set.path() + "/name2.dat", set.Copy(1, "name2.dat"));
  if (std::filesystem::exists(set.runs()[0] + "alpha.dat")) {
    WriteFileBytes(set.path() + "/alpha.dat", set.Copy(1, "alpha.dat"));
  }
}

void ExchangeLeft(BackedUpSet& set) {
  RewriteManifestLine(set.runs()[0], "stage finished", "stage walked");
  WriteFileBytes(set.path() + "/name2.tmp", ReadFileBytes(set.path() + "/name2.dat"));
  WriteFileBytes(set.path() + "/name2.dat", set.Copy(1, "name2.dat"));
}

void ExchangeNotNoted(BackedUpSet& set) { RewriteManifestLine(set.runs()[0], "stage finished", "stage walked"); }

// The run left NAME2.TMP but changed nothing else: the files are as its
// backup holds them.
void StoppedBeforeTheWalk(BackedUpSet& set) {
  RewriteManifestLine(set.runs()[0], "stage finished", "stage copied");
  for (const auto& [name, bytes] : FilesIn(set.runs()[0])) {
    if (name != "MANIFEST") WriteFileBytes(set.path() + "/" + name, bytes);
  }
  WriteFileBytes(set.path() + "/name2.tmp", Bytes(21, 0));
}

const std::vector<Unfinished> kUnfinished = {
    {"cut in its walk", CutInTheWalk, {"did not finish its walk", "To put the data set back as it was before that "
                                       "run: rollshear-tool restore "}},
    {"exchange left", ExchangeLeft, {"has not taken the place of NAME2.DAT", "rollshear-tool complete ",
                                     "neither completed nor undone"}},
    {"exchange not noted", ExchangeNotNoted, {"made its exchange but stopped before its backup noted it",
                                              "rollshear-tool complete "}},
    {"stopped before the walk", StoppedBeforeTheWalk, {"NAME2.TMP was left by a run started ",
                                                       "A run of rollshear on ", "removes it"}},
};

TEST(ToolBackupsDrop, TheBackupADataSetStillNeedsIsKeptUnlessForced) {
  for (const Unfinished& c : kUnfinished) {
    SCOPED_TRACE(c.name);
    BackedUpSet set;
    ASSERT_EQ(set.Run(), 0);
    ASSERT_EQ(set.Run("5"), 0);
    c.make(set);
    const std::string run = set.runs()[0];
    const Files data = FilesIn(set.path());
    const Files backup = FilesIn(run);
    // The run before it finished: the set needs its backup no more.
    const ProgramRun older = set.Tool({"backups", set.path(), "--drop", "2"});
    EXPECT_EQ(older.exitStatus, kDone) << older.errors;
    EXPECT_EQ(set.runs(), std::vector<std::string>{run});

    const ProgramRun refused = set.Tool({"backups", set.path(), "--drop", "1"});
    EXPECT_EQ(refused.exitStatus, kRefused) << refused.output;
    EXPECT_EQ(refused.output, "");
    EXPECT_TRUE(refused.errors.starts_with("The data set in " + set.directory() + " still needs the backup of run 1 "
                                           "(started " + ManifestValue(run, "started") + ", "))
        << refused.errors;
    for (const std::string& why : c.why) EXPECT_TRUE(Contains(refused.errors, why)) << refused.errors;
    EXPECT_TRUE(Contains(refused.errors, ". Nothing was changed.\n")) << refused.errors;
    EXPECT_TRUE(Contains(refused.errors, "\nGive --force to drop it all the same; ")) << refused.errors;
    EXPECT_EQ(FilesIn(run), backup);
    EXPECT_EQ(FilesIn(set.path()), data);

    const ProgramRun forced = set.Tool({"backups", set.path(), "--drop", "1", "--force"});
    EXPECT_EQ(forced.exitStatus, kDone) << forced.errors;
    EXPECT_TRUE(Contains(forced.output, "\nIt is still needed: ")) << forced.output;
    EXPECT_TRUE(Contains(forced.output, "As --force asks, it goes all the same; ")) << forced.output;
    EXPECT_FALSE(std::filesystem::exists(run));
    EXPECT_EQ(FilesIn(set.path()), data) << "the data set is left as it is";
  }
}

// A run that stopped in its walk, on a set since put back by hand, or a
// restore after it: the set no longer needs its backup.
TEST(ToolBackupsDrop, ARunThatDidNotFinishOnASetPutRightSinceIsDropped) {
  const std::vector<std::pair<const char*, void (*)(BackedUpSet&)>> cases = {
      {"put back by hand",
       [](BackedUpSet& set) {
         for (const auto& [name, bytes] : set.original()) WriteFileBytes(set.path() + "/" + name, bytes);
         std::filesystem::remove(set.path() + "/name2.tmp");
       }},
      {"restored", [](BackedUpSet& set) { ASSERT_EQ(set.Tool({"restore", set.path()}).exitStatus, kDone); }},
  };
  for (const auto& [what, putRight] : cases) {
    SCOPED_TRACE(what);
    BackedUpSet set;
    ASSERT_EQ(set.Run("5"), 0);
    CutInTheWalk(set);
    putRight(set);
    const std::string started = ManifestValue(set.runs().at(0), "started");
    const ProgramRun drop = set.Tool({"backups", set.path(), "--drop", "1"});
    EXPECT_EQ(drop.exitStatus, kDone) << drop.errors;
    EXPECT_TRUE(Contains(drop.output, "(started " + started + ", interrupted)")) << drop.output;
    EXPECT_EQ(FilesIn(set.path()), set.original());
    EXPECT_EQ(DirectoryEntries(set.root()), std::vector<std::string>{});
  }
}

// A run whose exchange was made but not noted, on a set worked on since:
// the set is whole, and the backup is that of any finished run.
TEST(ToolBackupsDrop, ARunWhoseExchangeWasNotNotedOnASetWorkedOnSinceIsDropped) {
  BackedUpSet set;
  ASSERT_EQ(set.Run("5"), 0);
  ExchangeNotNoted(set);
  Bytes individuals = ReadFileBytes(set.path() + "/indiv2.dat");
  individuals[kIndividualSize + 80] ^= 0xFF;  // a byte no slot holds: the user's work
  WriteFileBytes(set.path() + "/indiv2.dat", individuals);
  const Files data = FilesIn(set.path());
  const ProgramRun checked = set.Tool({"check", set.path()});
  EXPECT_EQ(checked.exitStatus, kDone) << checked.output;
  EXPECT_TRUE(Contains(checked.output, "the data files were changed since, and the set is whole")) << checked.output;
  const ProgramRun drop = set.Tool({"backups", set.path(), "--drop", "1"});
  EXPECT_EQ(drop.exitStatus, kDone) << drop.errors;
  EXPECT_EQ(FilesIn(set.path()), data);
}

// A real run whose exchange failed: NAME2.DAT is under a bind mount and
// cannot be renamed over.
TEST(ToolBackupsDrop, ARunWhoseExchangeFailedKeepsItsBackupUntilCompleted) {
  std::string why;
  if (!BindMountBlocksErase(why)) GTEST_SKIP() << "cannot make a rename fail for real here: " << why;
  BackedUpSet set;
  ScratchDirectory elsewhere;
  WriteFileBytes(elsewhere / "name2.dat", ReadFileBytes(set.path() + "/name2.dat"));
  ASSERT_EQ(set.Run("5", {{elsewhere / "name2.dat", set.path() + "/name2.dat"}}),
            ExitStatus(ErrorCode::kExchangeFailed));
  const ProgramRun listed = set.Tool({"backups", set.path()});
  EXPECT_TRUE(Contains(listed.output, "  1  started " + ManifestValue(set.runs()[0], "started") + "  walked       "))
      << listed.output;

  const ProgramRun refused = set.Tool({"backups", set.path(), "--drop", "1"});
  EXPECT_EQ(refused.exitStatus, kRefused) << refused.output;
  EXPECT_TRUE(Contains(refused.errors, "finish that run with: rollshear-tool complete " + Quoted(set.directory())))
      << refused.errors;
  ASSERT_EQ(set.Tool({"complete", set.path()}).exitStatus, kDone);
  const Files completed = FilesIn(set.path());
  const ProgramRun drop = set.Tool({"backups", set.path(), "--drop", "1"});
  EXPECT_EQ(drop.exitStatus, kDone) << drop.errors;
  EXPECT_TRUE(Contains(drop.output, ", finished) of ")) << drop.output;
  EXPECT_EQ(FilesIn(set.path()), completed);
}

TEST(ToolBackupsDrop, OfADirectoryThatIsGoneARunThatDidNotFinishIsKeptUnlessForced) {
  BackedUpSet set;
  ASSERT_EQ(set.Run(), 0);
  ASSERT_EQ(set.Run("5"), 0);
  CutInTheWalk(set);
  std::filesystem::remove_all(set.path());
  const std::vector<std::string> runs = set.runs();

  const ProgramRun refused = set.Tool({"backups", set.path(), "--drop", "1"});
  EXPECT_EQ(refused.exitStatus, kRefused) << refused.output;
  EXPECT_TRUE(Contains(refused.errors, set.directory() + " is no longer there to tell whether the data set was put "
                                       "right since"))
      << refused.errors;
  EXPECT_TRUE(Contains(refused.errors, "To put the data set back there: make the directory again, then run: "
                                       "rollshear-tool restore " + Quoted(set.directory()) + "\n"))
      << refused.errors;
  EXPECT_TRUE(std::filesystem::exists(runs[0]));

  const ProgramRun finished = set.Tool({"backups", set.path(), "--drop", "2"});
  EXPECT_EQ(finished.exitStatus, kDone) << finished.errors;
  const ProgramRun forced = set.Tool({"backups", set.path() + "/", "--drop", "1", "--force"});
  EXPECT_EQ(forced.exitStatus, kDone) << forced.errors;
  EXPECT_EQ(DirectoryEntries(set.root()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(set.path())) << "nothing is made where the directory was";
}

// Of a directory that is gone, run 2 of its list as some run left it: a
// run that walked, or stopped in its walk, is kept, and the restore the
// refusal names is of that run; one that was put back since, or never
// began its walk, is dropped.
TEST(ToolBackupsDrop, OfADirectoryThatIsGoneOnlyARunThatLeftItMixedIsKept) {
  struct Case {
    const char* name;
    void (*make)(BackedUpSet& set);  // on run 2, while the directory is there
    std::string described;           // of run 2 in what the drop says
    bool kept;
  };
  const std::vector<Case> cases = {
      {"walked", [](BackedUpSet& set) { RewriteManifestLine(set.runs()[1], "stage finished", "stage walked"); },
       "walk complete, exchange not made", true},
      {"cut in its walk",
       [](BackedUpSet& set) { RewriteManifestLine(set.runs()[1], "stage finished", "stage walking"); },
       "interrupted", true},
      {"cut in its walk, then put back",
       [](BackedUpSet& set) {
         RewriteManifestLine(set.runs()[1], "stage finished", "stage walking");
         const ProgramRun restore = set.Tool({"restore", set.path(), "--run", "2", "--force"});
         ASSERT_EQ(restore.exitStatus, kDone) << restore.output << restore.errors;
         ASSERT_FALSE(ManifestValue(set.runs()[1], "restored").empty()) << "the restore is noted";
       },
       "interrupted", false},
      {"stopped before its walk",
       [](BackedUpSet& set) { RewriteManifestLine(set.runs()[1], "stage finished", "stage copied"); },
       "stopped before it changed anything", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackedUpSet set;
    ASSERT_EQ(set.Run(), 0);
    ASSERT_EQ(set.Run("5"), 0);
    c.make(set);
    std::filesystem::remove_all(set.path());
    const std::vector<std::string> runs = set.runs();
    ASSERT_EQ(runs.size(), 2u);
    const std::string run = runs[1];
    const Files backup = FilesIn(run);
    const std::string what = "the backup of run 2 (started " + ManifestValue(run, "started") + ", " + c.described + ")";
    const std::uint64_t bytes = BytesOfFolder(run);

    const ProgramRun drop = set.Tool({"backups", set.path(), "--drop", "2"});
    if (c.kept) {
      EXPECT_EQ(drop.exitStatus, kRefused) << drop.output;
      EXPECT_EQ(drop.output, "");
      EXPECT_EQ(drop.errors, "The data set in " + set.directory() + " still needs " + what + ", since that run did "
                             "not finish, and " + set.directory() + " is no longer there to tell whether the data "
                             "set was put right since. Nothing was changed.\n"
                             "To put the data set back there: make the directory again, then run: rollshear-tool "
                             "restore " + Quoted(set.directory()) + " --run 2\n"
                             "Give --force to drop it all the same; the data set can then no longer be put back as "
                             "it was before that run.\n");
      EXPECT_EQ(set.runs(), runs) << "both runs are kept";
      EXPECT_EQ(FilesIn(run), backup);
    } else {
      EXPECT_EQ(drop.exitStatus, kDone) << drop.errors;
      EXPECT_EQ(drop.output, "Dropping " + what + " of " + set.directory() + ": " + std::to_string(bytes) +
                                 " bytes in " + run + "\nDropped. 1 backup of " + set.directory() + " left.\n");
      EXPECT_EQ(drop.errors, "");
      EXPECT_EQ(set.runs(), std::vector<std::string>{runs[0]}) << "only run 2 went";
    }
    EXPECT_FALSE(std::filesystem::exists(set.path())) << "nothing is made where the directory was";
  }
}

// A data directory that is there but has no backup, never run on or its
// last backup dropped: there is nothing to drop, and nothing is changed.
TEST(ToolBackupsDrop, OfADirectoryWithoutBackupsThereIsNothingToDrop) {
  for (const bool runOnce : {false, true}) {
    SCOPED_TRACE(runOnce ? "its last backup dropped" : "never run on");
    BackedUpSet set;
    if (runOnce) {
      ASSERT_EQ(set.Run(), 0);
      ASSERT_EQ(set.Tool({"backups", set.path(), "--drop", "1"}).exitStatus, kDone);
    }
    const Files data = FilesIn(set.path());
    const ProgramRun drop = set.Tool({"backups", set.path(), "--drop", "1"});
    EXPECT_EQ(drop.exitStatus, kRefused) << drop.output;
    EXPECT_EQ(drop.output, "");
    EXPECT_EQ(drop.errors, "There is no backup of " + set.directory() + ".\n");
    EXPECT_EQ(FilesIn(set.path()), data) << "the data set is left as it is";
    EXPECT_TRUE(!std::filesystem::exists(set.root()) || DirectoryEntries(set.root()).empty())
        << "no folder of backups is made";
  }
}

TEST(ToolBackupsDrop, RefusesWhileARunHoldsTheSet) {
  BackedUpSet set;
  ASSERT_EQ(set.Run(), 0);
  const std::vector<std::string> runs = set.runs();
  const HeldLock lock(set.path());
  const ProgramRun refused = set.Tool({"backups", set.path(), "--drop", "1"});
  EXPECT_EQ(refused.exitStatus, kRefused) << refused.output;
  EXPECT_EQ(refused.errors, "another run of rollshear, or a restore or completion by rollshear-tool, is working on " +
                                set.directory() + " now. Nothing was changed.\n");
  EXPECT_EQ(set.runs(), runs);
  const ProgramRun listed = set.Tool({"backups", set.path()});
  EXPECT_EQ(listed.exitStatus, kDone) << "a look needs no lock: " << listed.errors;
}

TEST(ToolBackupsDrop, ADamagedRunIsKeptUnlessForced) {
  BackedUpSet set;
  ASSERT_EQ(set.Run(), 0);
  const std::string run = set.runs()[0];
  std::filesystem::remove(run + "MANIFEST");
  const Files backup = FilesIn(run);
  const std::string why = "its manifest cannot be read, so which run it was and whether it finished cannot be told";
  const ProgramRun refused = set.Tool({"backups", set.path(), "--drop", "1"});
  EXPECT_EQ(refused.exitStatus, kRefused) << refused.output;
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errors, "The data set in " + set.directory() + " may still need the backup of run 1 (its "
                            "manifest is damaged), since " + why + ". Nothing was changed.\nIts files are in " + run +
                            "; look at them first.\nGive --force to drop it all the same; if that run did not "
                            "finish, they may be the only copy of the data set as it was before it.\n");
  EXPECT_EQ(FilesIn(run), backup);

  const std::uint64_t bytes = BytesOfFolder(run);
  const ProgramRun drop = set.Tool({"backups", set.path(), "--drop", "1", "--force"});
  EXPECT_EQ(drop.exitStatus, kDone) << drop.errors;
  EXPECT_EQ(drop.output, "Dropping the backup of run 1 (its manifest is damaged) of " + set.directory() + ": " +
                             std::to_string(bytes) + " bytes in " + run + "\n" + "It may still be needed: " + why +
                             ". As --force asks, it goes all the same; if that run did not finish, they may be the "
                             "only copy of the data set as it was before it.\n"
                             "Dropped. No backup of " + set.directory() + " is left.\n");
  EXPECT_FALSE(std::filesystem::exists(run));
}

// Only the run's own folder in the store goes: a name that leads out of
// it names no run, and a run's folder that is a symbolic link is not
// followed.
TEST(ToolBackupsDrop, ARunThatIsNotThereOrCannotBeRemovedIsSaid) {
  BackedUpSet set;
  ASSERT_EQ(set.Run(), 0);
  const std::string run = set.runs()[0];
  const std::string name = std::filesystem::path(run.substr(0, run.size() - 1)).filename().string();
  const std::string folderName = std::filesystem::path(set.folder().substr(0, set.folder().size() - 1))
                                     .filename().string();
  const std::string scratch = ".incoming-2020-01-01T00-00-00Z";
  std::filesystem::create_directory(set.folder() + scratch);
  const std::vector<std::string> notRuns = {"2", "0", "-1", "2020-01-01T00-00-00Z", "..", ".", "",
                                            "../" + folderName + "/" + name, run, run.substr(0, run.size() - 1),
                                            set.folder(), scratch};
  for (const std::string& which : notRuns) {
    SCOPED_TRACE(which);
    const ProgramRun missing = set.Tool({"backups", set.path(), "--drop", which});
    EXPECT_EQ(missing.exitStatus, kRefused);
    EXPECT_EQ(missing.errors, "There is no run " + which + " among the backups of " + set.directory() + " (1 run).\n");
  }
  EXPECT_EQ(set.runs(), (std::vector<std::string>{run, set.folder() + scratch + "/"}));
  std::filesystem::remove(set.folder() + scratch);

  const std::string stuckMessage = "Could not remove " + run + " (a folder in it, a symbolic link in its place, or "
                                   "no permission); nothing of it was removed, and it is still listed. Run the "
                                   "same command again once the cause is mended.\n";
  const Files backup = FilesIn(run);
  std::filesystem::create_directory(run + "kept");  // a folder inside stops the removal
  const ProgramRun stuck = set.Tool({"backups", set.path(), "--drop", "1"});
  EXPECT_EQ(stuck.exitStatus, kTrouble) << stuck.errors;
  EXPECT_TRUE(stuck.output.starts_with("Dropping the backup of run 1 ")) << stuck.output;
  EXPECT_EQ(stuck.errors, stuckMessage);
  std::filesystem::remove(run + "kept");
  EXPECT_EQ(FilesIn(run), backup) << "nothing of it was removed";

  // The run's folder a link to a copy of it elsewhere: listed as a run, but
  // what it leads to stays.
  ScratchDirectory elsewhere;
  const std::string copy = elsewhere / name;
  std::filesystem::rename(run, copy);
  std::filesystem::create_directory_symlink(copy, run.substr(0, run.size() - 1));
  const Files copied = FilesIn(copy);
  ASSERT_TRUE(Contains(set.Tool({"backups", set.path()}).output, "  1  started ")) << "listed as a run";
  const ProgramRun linked = set.Tool({"backups", set.path(), "--drop", "1"});
  EXPECT_EQ(linked.exitStatus, kTrouble) << linked.errors;
  EXPECT_EQ(linked.errors, stuckMessage);
  EXPECT_EQ(FilesIn(copy), copied);
  EXPECT_TRUE(std::filesystem::is_symlink(run.substr(0, run.size() - 1)));
  std::filesystem::remove(run.substr(0, run.size() - 1));
  std::filesystem::rename(copy, run);
  EXPECT_EQ(set.Tool({"backups", set.path(), "--drop", "1"}).exitStatus, kDone) << "the same command again";
  EXPECT_EQ(DirectoryEntries(set.root()), std::vector<std::string>{});
}

// A run's rotation of old backups removes what the drop would: a folder
// that is a link stays, and so does what it leads to.
TEST(ToolBackupsDrop, TheRotationAfterARunFollowsNoLink) {
  BackedUpSet set;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(set.Run(), 0);
  const std::string oldest = set.runs()[2];
  ScratchDirectory elsewhere;
  const std::string copy = elsewhere / "copy";
  std::filesystem::rename(oldest, copy);
  std::filesystem::create_directory_symlink(copy, oldest.substr(0, oldest.size() - 1));
  const Files copied = FilesIn(copy);
  ASSERT_EQ(set.Run(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(oldest.substr(0, oldest.size() - 1)));
  EXPECT_EQ(FilesIn(copy), copied);
  EXPECT_EQ(set.runs().size(), 4u) << "the link is still listed as a run";
}

// A folder among the backups that no run made, such as a copy of a run's
// folder named by hand: every listing shows it as foreign, after the runs;
// it is never taken for the newest run, put back or dropped with the old
// runs, and no program stumbles over its name.
TEST(ToolBackups, AFolderNoRunMadeIsListedAsForeign) {
  BackedUpSet set;
  ASSERT_EQ(set.Run(), 0);
  const std::string run = set.runs()[0];
  const std::string copy = run.substr(0, run.size() - 1) + "-old/";
  std::filesystem::copy(run, copy);
  const Files copied = FilesIn(copy);

  const ProgramRun list = set.Tool({"restore", set.path(), "--list"});
  EXPECT_EQ(list.exitStatus, kDone) << list.errors;
  EXPECT_TRUE(Contains(list.output, "\n  2  foreign: a folder no run made, in " + copy + "\n")) << list.output;
  const ProgramRun backups = set.Tool({"backups", set.path()});
  EXPECT_EQ(backups.exitStatus, kDone) << backups.errors;
  EXPECT_TRUE(Contains(backups.output, "  1  started ")) << backups.output;
  EXPECT_TRUE(Contains(backups.output, "\n  2  foreign: a folder no run made, " +
                                           std::to_string(BytesOfFolder(copy)) + " bytes in " + copy + "\n"))
      << backups.output;
  const ProgramRun json = set.Tool({"backups", set.path(), "--json"});
  EXPECT_TRUE(Contains(json.output, "\"name\": \"" + std::filesystem::path(copy).parent_path().filename().string() +
                                        "\", \"damaged\": true, \"foreign\": true"))
      << json.output;

  const ProgramRun refused = set.Tool({"restore", set.path(), "--run", "2"});
  EXPECT_EQ(refused.exitStatus, kRefused);
  EXPECT_EQ(refused.errors, "The folder of run 2 (a folder no run made) was not made by a run, so its files are not "
                            "put back. They are in " + copy + ". Nothing was changed.\n");
  const ProgramRun restored = set.Tool({"restore", set.path()});
  EXPECT_EQ(restored.exitStatus, kDone) << restored.errors;
  EXPECT_EQ(FilesIn(set.path()), set.original()) << "put back from the run";
  for (int i = 0; i < 2; ++i) ASSERT_EQ(set.Run(), 0) << "a run";
  const ProgramRun rebuild = set.Tool({"rebuild", set.path()});  // the fourth run: the oldest goes
  EXPECT_EQ(rebuild.exitStatus, kDone) << rebuild.errors;
  EXPECT_EQ(FilesIn(copy), copied) << "kept";
  const std::vector<std::string> runs = set.runs();
  EXPECT_EQ(std::count(runs.begin(), runs.end(), copy), 1);
}

// ---------------------------------------------------------------------------
// One folder per data directory, and runs of another directory
// ---------------------------------------------------------------------------

// The run's folder as an earlier version wrote it: moved into the folder of
// the name it gave, named by the path's CRC-32, and its manifest in that
// version's form, without the directory's identity or the files' access.
void AsAnEarlierVersionLeftIt(const std::string& root, const std::string& runFolder, const std::string& directory) {
  std::string safe;
  for (const char c : directory) safe += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
  safe = safe.substr(safe.find_first_not_of('_'));
  safe = safe.substr(0, safe.find_last_not_of('_') + 1);
  if (safe.size() > 80) safe = safe.substr(safe.size() - 80);
  const std::string folder = Format("%s%s-%08x/", root.c_str(), safe.c_str(), Crc32(BytesOf(directory)));
  std::filesystem::create_directories(folder);
  const std::string moved = folder + std::filesystem::path(runFolder.substr(0, runFolder.size() - 1)).filename().string();
  std::filesystem::rename(runFolder, moved);
  std::string text;
  std::istringstream lines(TextOf(ReadFileBytes(moved + "/MANIFEST")));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("identity ") || line.starts_with("access ")) continue;
    text += (line.starts_with("rollshear backup ") ? "rollshear backup 3" : line) + "\n";
  }
  WriteFileBytes(moved + "/MANIFEST", BytesOf(text));
}

ProgramRun RunOn(const std::string& directory, const std::string& stateHome) {
  return RunThroughTheMenu(kProgram, directory, "7", stateHome);
}

// Two data directories whose folders an earlier version named alike (the
// ends of their paths are alike, and so are their CRC-32s): a run one of
// them left unfinished there neither stops the other's first run nor is
// put back into it, and each is listed with its own runs.
TEST(ToolBackups, DirectoriesThatSharedAnOlderFolderNeverShareARun) {
  ScratchDirectory data, state;
  const std::string a = data / "!,_@@=/paf";
  const std::string b = data / "!}=!,!/paf";
  const std::string root = state.path() + "/rollshear/backups/";
  for (const auto& [directory, seed] : {std::pair{a, "1"}, std::pair{b, "2"}}) {
    ASSERT_EQ(RunTool({"sample", directory, "--seed", seed}, state.path()).exitStatus, kDone);
  }
  const Files aBefore = FilesIn(a);
  const Files bBefore = FilesIn(b);
  ASSERT_EQ(RunOn(b, state.path()).exitStatus, 0);
  const std::string bFolder = root + DirectoryEntries(root)[0] + "/";
  const std::string bRun = bFolder + DirectoryEntries(bFolder)[0] + "/";
  // B's run stopped before its exchange, under the older folder name.
  RewriteManifestLine(bRun, "stage finished", "stage walking");
  WriteFileBytes(b + "/name2.tmp", ReadFileBytes(b + "/name2.dat"));
  WriteFileBytes(b + "/name2.dat", bBefore.at("name2.dat"));
  WriteFileBytes(b + "/alpha.dat", bBefore.at("alpha.dat"));
  AsAnEarlierVersionLeftIt(root, bRun, b + "/");
  std::filesystem::remove(bFolder);
  const Files bLeft = FilesIn(b);

  const ProgramRun first = RunOn(a, state.path());
  EXPECT_EQ(first.exitStatus, 0) << first.errors;
  EXPECT_NE(FilesIn(a), aBefore) << "A's first run went on";
  const ProgramRun checked = RunTool({"check", a}, state.path());
  EXPECT_EQ(checked.exitStatus, kDone) << checked.output;
  EXPECT_FALSE(Contains(checked.output, b)) << checked.output;
  const ProgramRun restoreA = RunTool({"restore", a}, state.path());
  EXPECT_EQ(restoreA.exitStatus, kDone) << restoreA.errors;
  EXPECT_EQ(FilesIn(a), aBefore) << "A's own run put back";

  EXPECT_EQ(FilesIn(b), bLeft) << "nothing of B touched";
  const ProgramRun stopped = RunOn(b, state.path());
  EXPECT_EQ(stopped.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun));
  EXPECT_TRUE(Contains(stopped.errors, "rollshear-tool restore " + Quoted(b + "/"))) << stopped.errors;
  const ProgramRun restoreB = RunTool({"restore", b}, state.path());
  EXPECT_EQ(restoreB.exitStatus, kDone) << restoreB.errors;
  EXPECT_EQ(FilesIn(b), bBefore) << "B's run put back from the older folder";

  const ProgramRun listed = RunTool({"backups"}, state.path());
  EXPECT_TRUE(Contains(listed.output, "Backups of " + a + "/, newest first:\n  1  started ")) << listed.output;
  EXPECT_TRUE(Contains(listed.output, "Backups of " + b + "/, newest first:\n  1  started ")) << listed.output;
  EXPECT_TRUE(Contains(listed.output, "In all: 2 data directories, 2 runs, ")) << listed.output;
}

// The directory at a path replaced by another one. A copy of it (as a
// disk whose file system keeps no identity across mounts shows it too):
// its files show the run, which counts. Another data set, with a NAME2.TMP
// of its own: the run is that of another directory, whose restore would
// write over this one; it is neither advised nor made unasked.
TEST(ToolBackups, ARunOfAnotherDirectoryAtThePathCountsOnlyWhereTheFilesShowIt) {
  {
    BackedUpSet set;
    ASSERT_EQ(set.Run(), 0);
    CutInTheWalk(set);
    const Files cut = FilesIn(set.path());
    std::filesystem::rename(set.path(), set.path() + ".moved");
    std::filesystem::copy(set.path() + ".moved", set.path());
    const ProgramRun stopped = set.Tool({"rebuild", set.path()});
    EXPECT_EQ(stopped.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun));
    EXPECT_TRUE(Contains(stopped.errors, "To put the data set back as it was before that run: rollshear-tool "
                                         "restore " + Quoted(set.directory()) + "\n"))
        << stopped.errors;
    EXPECT_EQ(FilesIn(set.path()), cut);
    const ProgramRun restored = set.Tool({"restore", set.path()});
    EXPECT_EQ(restored.exitStatus, kDone) << restored.errors;
    EXPECT_EQ(FilesIn(set.path()), set.original()) << "the copy put back";
  }
  BackedUpSet set;
  ASSERT_EQ(set.Run(), 0);
  CutInTheWalk(set);
  std::filesystem::rename(set.path(), set.path() + ".moved");
  ASSERT_EQ(set.Tool({"sample", set.path(), "--seed", "2"}).exitStatus, kDone);
  WriteFileBytes(set.path() + "/name2.tmp", ReadFileBytes(set.path() + "/name2.dat"));
  const Files other = FilesIn(set.path());
  const ProgramRun stopped = set.Tool({"rebuild", set.path()});
  EXPECT_EQ(stopped.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun));
  EXPECT_TRUE(Contains(stopped.errors, "no backup of this data set is known here; run 1 of the backups did not "
                                       "finish, but it was made of another directory at this path"))
      << stopped.errors;
  EXPECT_FALSE(Contains(stopped.errors, "--force")) << stopped.errors;
  const ProgramRun complete = set.Tool({"complete", set.path()});
  EXPECT_EQ(complete.exitStatus, kRefused);
  EXPECT_TRUE(Contains(complete.errors, "made of another directory at this path")) << complete.errors;
  const ProgramRun checked = set.Tool({"check", set.path()});
  EXPECT_TRUE(Contains(checked.output, "was made of another directory at this path")) << checked.output;
  const ProgramRun listed = set.Tool({"backups", set.path()});
  EXPECT_TRUE(Contains(listed.output, "  (of another directory at this path)\n")) << listed.output;
  const ProgramRun refused = set.Tool({"restore", set.path()});
  EXPECT_EQ(refused.exitStatus, kRefused);
  EXPECT_TRUE(Contains(refused.errors, "was made of another directory at this path")) << refused.errors;
  EXPECT_TRUE(Contains(refused.errors, "give --force")) << refused.errors;
  EXPECT_EQ(FilesIn(set.path()), other) << "nothing was changed";
  const ProgramRun forced = set.Tool({"restore", set.path(), "--force"});
  EXPECT_EQ(forced.exitStatus, kDone) << forced.errors;
  EXPECT_EQ(FilesIn(set.path()), set.original()) << "put back as asked";
}

// A path with a line feed, and every other byte a manifest's line could
// lose, reads back: the run is listed, stops the next run with the way
// back, and that way back works.
TEST(ToolBackups, APathWithALineFeedRoundTripsThroughItsBackup) {
  BackedUpSet set(1, "line\nfeed \\x41\x7f");
  const ProgramRun rebuilt = set.Tool({"rebuild", set.path()});
  ASSERT_EQ(rebuilt.exitStatus, kDone) << rebuilt.errors;
  const std::string folder = set.root() + DirectoryEntries(set.root())[0] + "/";
  const std::string run = folder + DirectoryEntries(folder)[0] + "/";
  EXPECT_EQ(ManifestValue(run, "directory"),
            std::filesystem::path(set.path()).parent_path().string() + "/line\\x0afeed \\\\x41\\x7f/")
      << "escaped on one line";
  const ProgramRun listed = set.Tool({"backups", set.path()});
  EXPECT_TRUE(listed.output.starts_with("Backups of " + set.directory() + ", newest first:\n  1  started "))
      << listed.output;
  RewriteManifestLine(run, "stage finished", "stage walking");
  Bytes individuals = ReadFileBytes(run + "indiv2.dat");
  std::copy_n(ReadFileBytes(set.path() + "/indiv2.dat").begin(), individuals.size() / 2, individuals.begin());
  WriteFileBytes(set.path() + "/indiv2.dat", individuals);
  WriteFileBytes(set.path() + "/name2.tmp", ReadFileBytes(set.path() + "/name2.dat"));
  WriteFileBytes(set.path() + "/name2.dat", ReadFileBytes(run + "name2.dat"));
  WriteFileBytes(set.path() + "/alpha.dat", ReadFileBytes(run + "alpha.dat"));
  const ProgramRun stopped = set.Tool({"rebuild", set.path()});
  EXPECT_EQ(stopped.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun));
  EXPECT_TRUE(Contains(stopped.errors, "rollshear-tool restore " + Quoted(set.directory()))) << stopped.errors;
  const ProgramRun restored = set.Tool({"restore", set.path()});
  EXPECT_EQ(restored.exitStatus, kDone) << restored.errors;
  EXPECT_EQ(FilesIn(set.path()), set.original());
}

// ---------------------------------------------------------------------------
// The store is its user's alone
// ---------------------------------------------------------------------------

TEST(ToolBackups, TheStoreIsItsUsersAloneAndOneOpenToOthersIsClosedByTheNextRun) {
  const ProcessUmask shared(022);
  BackedUpSet set;
  ASSERT_EQ(set.Run(), 0);
  const std::string store = set.root().substr(0, set.root().size() - std::string("backups/").size() - 1);
  const auto expectPrivate = [&store](const char* when) {
    for (const auto& [path, owned] : OwnershipUnder(store)) {
      EXPECT_EQ(owned.substr(0, 4), std::filesystem::is_directory(path) ? "0700" : "0600") << when << ": " << path;
    }
  };
  expectPrivate("a run under umask 022");
  ASSERT_GT(OwnershipUnder(store).size(), 6u) << "the store's folders, a run's and its files";
  // As an earlier version made it: readable by all.
  for (const auto& [path, owned] : OwnershipUnder(store)) {
    chmod(path.c_str(), std::filesystem::is_directory(path) ? 0755 : 0644);
  }
  const ProgramRun checked = set.Tool({"check", set.path()});
  EXPECT_EQ(checked.exitStatus, kDone) << checked.output;
  for (const std::string& open : {store + "/", set.root(), set.folder(), set.runs()[0]}) {
    EXPECT_TRUE(Contains(checked.output, open + ", in the backup store, is open to other users: the next run of "
                                                "rollshear makes it its user's alone"))
        << open << "\n" << checked.output;
  }
  ASSERT_EQ(set.Run(), 0);
  expectPrivate("the next run");
  EXPECT_FALSE(Contains(set.Tool({"check", set.path()}).output, "open to other users"));
}

TEST(ToolBackups, BadArgumentsSayWhyWithStatusTwo) {
  BackedUpSet set;
  ASSERT_EQ(set.Run(), 0);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"backups", set.path(), "--force"}, "--force is only for --drop"},
      {{"backups", "--drop", "1"}, "missing DIR"},
      {{"backups", set.path(), "--drop", "1", "--json"}, "--drop takes no --json"},
      {{"backups", set.path(), set.path()}, "unexpected argument"},
      {{"backups", set.path(), "--drop"}, "--drop needs a value"},
      {{"backups", set.path() + "/missing"}, "no such directory, and no backups of it: " + set.path() + "/missing"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = set.Tool(arguments);
    EXPECT_EQ(run.exitStatus, kTrouble);
    EXPECT_TRUE(Contains(run.errors, message)) << run.errors;
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(set.runs().size(), 1u);
}

}  // namespace
}  // namespace rollshear::testing
