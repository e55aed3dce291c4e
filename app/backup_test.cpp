/*
 * Checks that a run's changes to a set of data files can be undone from a backup, and that a
 * restore or a drop which fails partway says so. The plain tests cover the manifest's text, the
 * folder names and the size count, while the fixture tests share one file system and environment
 * that the test controls. There a test makes a backup, notes the stage the run reached together
 * with the state of the files, and then restores, lists, rotates or drops. Order matters: the
 * noted states are those of that moment, so a change made after a finished run was noted counts as
 * the user's own work.
 */
#include "app/backup.h"
#include "app/restore.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell_words.h"
#include "tests/support/backups.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/fixed_environment.h"

namespace rollshear {
namespace {

using testing::FaultyFileSystem;
using testing::FixedEnvironment;
using testing::MakeBackup;

using Bytes = std::vector<std::uint8_t>;

// Serialise and Parse have to be inverses for whatever bytes a path may hold, and Parse has to
// refuse a text that breaks a rule rather than return a half-filled manifest.
TEST(BackupTest, ManifestRoundTripAndBadManifests) {
  // Holds the byte values 1 to 255 in order, newline and backslash among them; zero is left out.
  // The slash added in the table below makes it end like the other directories.
  std::string everyByte = "/";
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const std::string directories[] = {"/home/ann/My PAF/", "/home/ann/line\nfeed/", "/back\\slash\\x41/",
                                     everyByte + "/"};
  for (const std::string& directory : directories) {
    for (RunStage stage : {RunStage::kCopied, RunStage::kWalking, RunStage::kWalked, RunStage::kFinished}) {
      // Each field gets a value of its own, so one that is dropped or swapped on the way through
      // the text shows up below. The identity ends in a newline and the last access text holds a
      // backslash, which would break a line-based format if written raw.
      const Manifest manifest{.directory = directory,
                              .identity = "device 2049 inode 7\n",
                              .started = "2026-12-22T12:00:00Z",
                              .stage = stage,
                              .restored = "2026-12-23T08:00:00Z",
                              .restoring = "2026-12-24T09:00:00Z",
                              .original = {{"INDIV2.DAT", 920, 0x01020304}, {"name2.dat", 21, 0xFFFFFFFF}},
                              .after = {{"INDIV2.DAT", 920, 0x0A0B0C0D}},
                              .access = {{"INDIV2.DAT", {"0640 1000 100"}}, {"name2.dat", {"O:S-1-5 D:\\(A;;FA)"}}}};
      const std::string text = manifest.Serialise();
      // The twelve are the heading, directory, identity, started, stage, restored and restoring,
      // then two original, one after and two access lines. A raw newline from a path or the
      // identity would raise the count.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12) << "one line each, whatever the bytes: " << text;
      std::optional<Manifest> parsed = Manifest::Parse(text);
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(parsed->directory, manifest.directory);
      EXPECT_EQ(parsed->identity, manifest.identity);
      EXPECT_EQ(parsed->started, manifest.started);
      EXPECT_EQ(parsed->stage, stage);
      EXPECT_EQ(parsed->restored, manifest.restored);
      EXPECT_EQ(parsed->restoring, manifest.restoring);
      EXPECT_EQ(parsed->original, manifest.original);
      EXPECT_EQ(parsed->after, manifest.after);
      EXPECT_EQ(parsed->access, manifest.access);
    }
  }
  // The fields left alone here keep their defaults. The search includes the newline on both sides,
  // so the directory has to fill its line exactly, with its space unescaped.
  Manifest plain;
  plain.directory = "/My PAF/";
  plain.original = {{"INDIV2.DAT", 1, 0}};
  EXPECT_NE(plain.Serialise().find("\ndirectory /My PAF/\n"), std::string::npos) << "a plain path reads as typed";
  // The entries break one rule or another: an empty text, an unknown format number, a missing
  // stage, directory or original line, an unknown stage word, a line its format does not have, a
  // checksum or size that is no number, an unknown or short escape, an access line without its
  // text, and a second access line for the same file. The stream output names the entry that
  // slipped through.
  for (const char* bad : {"", "rollshear backup 9\ndirectory /x/\nstage copied\noriginal A 1 00000000\n",
                          "rollshear backup 2\ndirectory /x/\noriginal A 1 00000000\n",
                          "rollshear backup 2\ndirectory /x/\nstage done\noriginal A 1 00000000\n",
                          "rollshear backup 2\ndirectory /x/\nfinished yes\noriginal A 1 00000000\n",
                          "rollshear backup 2\ndirectory /x/\nstage walking\nrestoring T\noriginal A 1 00000000\n",
                          "rollshear backup 1\noriginal A 1 00000000\n", "rollshear backup 1\ndirectory /x/\n",
                          "rollshear backup 1\ndirectory /x/\nfinished no\noriginal A 1 0000000g\n",
                          "rollshear backup 1\ndirectory /x/\nfinished no\noriginal A x 00000000\n",
                          "rollshear backup 4\ndirectory /x\\y/\nstage copied\noriginal A 1 00000000\n",
                          "rollshear backup 4\ndirectory /x\\x4/\nstage copied\noriginal A 1 00000000\n",
                          "rollshear backup 4\ndirectory /x\\x4g/\nstage copied\noriginal A 1 00000000\n",
                          // An escape cut short by the end of its line.
                          "rollshear backup 4\ndirectory /x\\x4\nstage copied\noriginal A 1 00000000\n",
                          "rollshear backup 4\ndirectory /x\\\nstage copied\noriginal A 1 00000000\n",
                          "rollshear backup 4\ndirectory /x/\nstage copied\noriginal A 1 00000000\naccess A\n",
                          "rollshear backup 4\ndirectory /x/\nstage copied\noriginal A 1 00000000\naccess A 1\n"
                          "access A 2\n",
                          "rollshear backup 3\ndirectory /x/\nidentity device 1 inode 2\nstage copied\n"
                          "original A 1 00000000\n"}) {
    EXPECT_FALSE(Manifest::Parse(bad)) << bad;
  }
}

// Backups written by earlier versions: before runs kept their stage (an
// unfinished one may have written records), and before a restore was noted
// while under way or the states after a run were noted from its walk on.
TEST(BackupTest, ManifestsOfEarlierFormatsStillRead) {
  // The field after is the number of after lines expected, not their content. Format 1 has a yes
  // or no where later ones have a stage: yes reads as kFinished and no as kWalking, the stage that
  // assumes records may already have been rewritten.
  const struct {
    const char* text;
    RunStage stage;
    std::size_t after;
  } cases[] = {
      {"rollshear backup 1\ndirectory /x/\nstarted 2026-01-01T00:00:00Z\nfinished yes\n"
       "original INDIV2.DAT 92 01020304\n",
       RunStage::kFinished, 0},
      {"rollshear backup 1\ndirectory /x/\nstarted 2026-01-01T00:00:00Z\nfinished no\n"
       "original INDIV2.DAT 92 01020304\n",
       RunStage::kWalking, 0},
      {"rollshear backup 2\ndirectory /x/\nstarted 2026-01-01T00:00:00Z\nstage walked\n"
       "restored 2026-01-02T00:00:00Z\noriginal INDIV2.DAT 92 01020304\nafter INDIV2.DAT 92 0a0b0c0d\n",
       RunStage::kWalked, 1},
      {"rollshear backup 3\ndirectory /x/\nstarted 2026-01-01T00:00:00Z\nstage finished\n"
       "original INDIV2.DAT 92 01020304\n",
       RunStage::kFinished, 0},
  };
  for (const auto& c : cases) {
    const std::optional<Manifest> parsed = Manifest::Parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->directory, "/x/") << c.text;
    EXPECT_EQ(parsed->stage, c.stage) << c.text;
    EXPECT_EQ(parsed->after.size(), c.after) << c.text;
    // The third text carries a restored line and must still not count as under way: a restore that
    // ended is not one that was cut off.
    EXPECT_FALSE(parsed->restoreUnderWay()) << c.text;
    // These formats hold neither an identity nor access lines, so both must come out empty instead
    // of making the manifest unreadable.
    EXPECT_TRUE(parsed->identity.empty() && parsed->access.empty()) << c.text;
  }
  // Before the directory was kept escaped, it stood as it came.
  const std::optional<Manifest> raw = Manifest::Parse(
      "rollshear backup 3\ndirectory C:/PAF\\x41/\nstage copied\noriginal INDIV2.DAT 92 01020304\n");
  ASSERT_TRUE(raw);
  // The backslash, x, 4 and 1 stay four characters here. Unescaping them as format 4 does would
  // turn them into the letter A and name another directory.
  EXPECT_EQ(raw->directory, "C:/PAF\\x41/");
}

// Two paths that share the end the name shows and whose CRC-32 is the
// same, whatever comes before them: the older names of their folders are
// one, the names now are not.
constexpr const char* kCollidingEnds[] = {"!,_@@=/paf/", "!}=!,!/paf/"};

// A folder name is a readable part, a hyphen and a digest in hexadecimal. For /home/ann/paf/ the
// readable part with its hyphen, home_ann_paf-, is 13 characters long, which is where the 13 in
// these checks comes from.
TEST(BackupTest, FolderNamesAreSafeAndDistinct) {
  EXPECT_EQ(BackupFolderName("/home/ann/paf/"), "home_ann_paf-" + BackupFolderName("/home/ann/paf/").substr(13));
  EXPECT_EQ(BackupFolderName("/home/ann/paf/").size(), 13u + 32u) << "128 bits of SHA-256, in hexadecimal";
  EXPECT_EQ(OlderBackupFolderName("/home/ann/paf/").size(), 13u + 8u) << "the CRC-32 of earlier versions";
  // The two ends are equally long. With a CRC, ends of equal length that collide after one prefix
  // collide after any other, so trying two prefixes shows that the clash does not hang on the
  // start of the path.
  for (const std::string prefix : {"/", "/home/ann/"}) {
    const std::string a = prefix + kCollidingEnds[0];
    const std::string b = prefix + kCollidingEnds[1];
    EXPECT_EQ(OlderBackupFolderName(a), OlderBackupFolderName(b)) << a << " and " << b;
    EXPECT_NE(BackupFolderName(a), BackupFolderName(b)) << a << " and " << b;
  }
  EXPECT_EQ(BackupFolderName("/home/ann/paf/").substr(0, 13), "home_ann_paf-");
  // The readable part puts an underscore where the path has a slash, so it cannot tell paths apart
  // by itself; the digest has to.
  EXPECT_NE(BackupFolderName("/a b/"), BackupFolderName("/a_b/"));
  // The path / leaves nothing for the readable part, so the word root takes its place and the name
  // does not begin with the hyphen.
  EXPECT_EQ(BackupFolderName("/").substr(0, 5), "root-");
  EXPECT_EQ(BackupFolderName("/x/").find('/'), std::string::npos);
  // The apostrophe would end a quoted shell word early. The command must therefore pass the path
  // through PathWord and not paste it in.
  EXPECT_EQ(RestoreCommand("/it's/"), "rollshear-tool restore " + PathWord("/it's/"));
}

// Sets up a data directory /d/ with four files and an empty store under /state. The files differ
// in size and fill byte, so a mix-up between them shows in a comparison of contents.
class BackupStoreTest : public ::testing::Test {
 protected:
  // Some tests call this again inside a loop to start each case afresh. Assigning a new file
  // system drops the files and backups of the case before, along with any failure still armed. The
  // data files are written before LocateDataFiles looks for them.
  void SetUp() override {
    fs_ = FaultyFileSystem();
    environment_.SetStateDirectory("/state");
    fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 1));
    fs_.SetFile("/d/MARR2.DAT", Bytes(28, 2));
    fs_.SetFile("/d/NAME2.DAT", Bytes(42, 3));
    fs_.SetFile("/d/ALPHA.DAT", Bytes(5, 4));
    files_ = LocateDataFiles(fs_, "/d/");
  }
  // The run's own changes: a new NAME2.DAT, rewritten records, no ALPHA.DAT.
  void ChangeAsARunWould() {
    // NAME2.DAT changes its size, while INDIV2.DAT stays at 184 bytes and changes content alone,
    // so a comparison by size would miss it.
    fs_.SetFile("/d/NAME2.DAT", Bytes(63, 9));
    fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 8));
    fs_.Erase("/d/ALPHA.DAT");
  }
  // The result is keyed by path, so comparing two snapshots also catches a file that is missing or
  // left over, such as NAME2.TMP, and not just changed bytes.
  std::map<std::string, Bytes> DataFilesNow() const { return fs_.FilesUnder("/d/"); }
  // The run noted as it goes: |stage|, with the files as they are now.
  void Note(BackupStore& store, BackupRun& run, RunStage stage) {
    // Sets the stage and the file states together, because a restore compares the files with the
    // states noted here to tell the run's changes from later ones. Call it after the changes the
    // run is meant to have made. The assertion leaves this helper alone; the calling test carries
    // on.
    run.manifest.stage = stage;
    run.manifest.after = CurrentFileStates(fs_, files_);
    ASSERT_TRUE(store.Record(run));
  }
  // The run's changes must be in place before this is called, or a restore without force would
  // take them for later work and refuse.
  void Finish(BackupStore& store, BackupRun& run) { Note(store, run, RunStage::kFinished); }
  // |count| runs that finished, their folders oldest first.
  std::vector<std::string> FinishedRuns(BackupStore& store, int count) {
    std::vector<std::string> folders;
    for (int i = 0; i < count; ++i) {
      std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
      // A fatal assertion cannot be used in a function that returns a value, so a failed backup
      // ends the loop and the list comes back short. Callers check its size before they index it.
      EXPECT_TRUE(run);
      if (!run) break;
      Finish(store, *run);
      folders.push_back(run->folder);
    }
    return folders;
  }

  FaultyFileSystem fs_;
  FixedEnvironment environment_;
  DataFiles files_;
};

// Covers a whole round: back up, change, note the end, restore. ChangeAsARunWould rewrites two
// files and removes a third, so the restore has to replace files as well as bring one back.
TEST_F(BackupStoreTest, AFinishedRunIsUndone) {
  const auto before = DataFilesNow();
  BackupStore store(fs_, environment_, "/d/");
  std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->manifest.original.size(), 4u);
  // Making a backup leaves the run at kCopied: the copies exist, but nothing says yet that the run
  // touched the data files.
  EXPECT_TRUE(store.List().size() == 1 && store.List()[0].manifest.stage == RunStage::kCopied);
  ChangeAsARunWould();
  // A leftover of the run that the backup does not hold. The comparison with the snapshot fails if
  // the restore leaves it behind.
  fs_.SetFile("/d/NAME2.TMP", Bytes(21, 0));
  Finish(store, *run);
  EXPECT_TRUE(store.List()[0].manifest.finished());

  // With empty options the restore takes the newest run, which is number 1, and does not force.
  RestoreOutcome outcome = RestoreBackup(fs_, environment_, "/d/", {});
  EXPECT_TRUE(outcome.restored) << outcome.lines.back();
  EXPECT_EQ(DataFilesNow(), before);
  EXPECT_FALSE(store.List()[0].manifest.restored.empty()) << "the restore is noted";

  // Done again, it finds the work done.
  RestoreOutcome again = RestoreBackup(fs_, environment_, "/d/", {});
  // Having nothing to do counts as success, so repeating the command is harmless and does not
  // report a failure.
  EXPECT_TRUE(again.restored);
  EXPECT_NE(again.lines[0].find("is already as it was before run 1"), std::string::npos) << again.lines[0];
  EXPECT_EQ(DataFilesNow(), before);
}

// After the run INDIV2.DAT holds 184 bytes of 8, and the later edit makes it 276 bytes of 7. That
// matches neither the original nor the noted state, so restoring would lose work no backup holds.
TEST_F(BackupStoreTest, LaterWorkIsNotOverwrittenWithoutForce) {
  BackupStore store(fs_, environment_, "/d/");
  std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
  ASSERT_TRUE(run);
  ChangeAsARunWould();
  Finish(store, *run);
  fs_.SetFile("/d/INDIV2.DAT", Bytes(276, 7));  // the user's later work
  const auto later = DataFilesNow();

  RestoreOutcome refused = RestoreBackup(fs_, environment_, "/d/", {});
  EXPECT_FALSE(refused.restored);
  EXPECT_NE(refused.lines[0].find("changed after run 1"), std::string::npos) << refused.lines[0];
  // The refusal covers the whole set: NAME2.DAT and ALPHA.DAT are not put back either, though the
  // edit touched neither of them.
  EXPECT_EQ(DataFilesNow(), later);

  // Force gives up the later work on purpose, and the 276 bytes are replaced by the 184 from the
  // backup.
  RestoreOutcome forced = RestoreBackup(fs_, environment_, "/d/", {.run = 1, .force = true});
  EXPECT_TRUE(forced.restored);
  EXPECT_EQ(*fs_.GetFile("/d/INDIV2.DAT"), Bytes(184, 1));
}

TEST_F(BackupStoreTest, AnInterruptedRunIsRestoredWithoutForce) {
  BackupStore store(fs_, environment_, "/d/");
  std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
  ASSERT_TRUE(run);
  const auto before = DataFilesNow();
  // The stage is recorded by hand and not through Note, so the rewrite of INDIV2.DAT below appears
  // in no noted state. For a run stopped in its walk that must not block the restore, since
  // half-written records are what it has to repair.
  run->manifest.stage = RunStage::kWalking;
  ASSERT_TRUE(store.Record(*run));
  // Some records rewritten; NAME2.DAT and ALPHA.DAT as the walk found them.
  fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 5));
  fs_.SetFile("/d/NAME2.TMP", Bytes(84, 6));
  RestoreOutcome outcome = RestoreBackup(fs_, environment_, "/d/", {});
  EXPECT_TRUE(outcome.restored);
  EXPECT_EQ(DataFilesNow(), before);
}

// Rotation keeps the three newest runs, plus any older one that stopped after its walk began and
// has not been restored, because its backup may be the sole way back to a consistent set.
TEST_F(BackupStoreTest, KeepsTheLastThreeRunsAndEveryOneThatLeftTheSetMixed) {
  BackupStore store(fs_, environment_, "/d/");
  std::vector<std::string> folders;
  for (int i = 0; i < 6; ++i) {
    // The fill byte is the run's index, so the content of MARR2.DAT after a restore tells which
    // backup it came from.
    fs_.SetFile("/d/MARR2.DAT", Bytes(28, static_cast<std::uint8_t>(i)));
    std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
    ASSERT_TRUE(run);
    // Run 1 stopped in its walk, run 2 before its exchange; the rest finished.
    Note(store, *run, i == 1 ? RunStage::kWalking : i == 2 ? RunStage::kWalked : RunStage::kFinished);
    folders.push_back(run->folder);
    // DropOldRuns returns the folders it failed to remove, so an empty result does not mean that
    // nothing was dropped. When i is 3, run 0 is the fourth newest and finished, and it goes; when
    // i is 4, run 1 is the fourth but stopped in its walk, and it stays.
    EXPECT_TRUE(store.DropOldRuns().empty()) << "run " << i;
  }
  std::vector<std::string> listed;
  for (const BackupRun& run : store.List()) listed.push_back(run.folder);
  EXPECT_EQ(listed, (std::vector<std::string>{folders[5], folders[4], folders[3], folders[2], folders[1]}));
  EXPECT_FALSE(fs_.Exists(folders[0]));

  // Runs are numbered from 1 at the newest, so with five listed number 5 is folders[1], whose copy
  // of MARR2.DAT is filled with 1. Number 6 does not exist and must fail.
  RestoreOutcome oldest = RestoreBackup(fs_, environment_, "/d/", {.run = 5});
  EXPECT_TRUE(oldest.restored);
  EXPECT_EQ(*fs_.GetFile("/d/MARR2.DAT"), Bytes(28, 1));
  EXPECT_FALSE(RestoreBackup(fs_, environment_, "/d/", {.run = 6}).restored);
  // Put back, it is no longer the way back from a mixed set.
  EXPECT_TRUE(store.DropOldRuns().empty());
  EXPECT_FALSE(fs_.Exists(folders[1]));
  // Run 2 stopped at kWalked and was not restored, so it still outlives the rotation although
  // three newer runs exist.
  EXPECT_TRUE(fs_.Exists(folders[2]));

  // Old runs whose manifest cannot be read: nothing tells whether they are
  // the way back from a mixed set, so the rotation keeps them.
  const struct {
    const char* what;
    std::string folder;
    // The last two differ in how they fail: one has an unknown format number, the other a known
    // one but no stage or original line.
    std::optional<std::string> manifest;  // none: no MANIFEST at all
  } damaged[] = {
      {"no manifest", store.folder() + "2020-01-01T00-00-00Z/", std::nullopt},
      {"a manifest of another kind", store.folder() + "2020-01-02T00-00-00Z/", "rollshear backup 9\n"},
      {"a manifest cut short", store.folder() + "2020-01-03T00-00-00Z/", "rollshear backup 2\ndirectory /d/\n"},
  };
  for (const auto& d : damaged) {
    fs_.SetFile(d.folder + "INDIV2.DAT", Bytes(184, 1));
    if (d.manifest) fs_.SetFile(d.folder + "MANIFEST", Bytes(d.manifest->begin(), d.manifest->end()));
  }
  const std::vector<BackupRun> beforeRotation = store.List();
  ASSERT_EQ(beforeRotation.size(), 4 + std::size(damaged)) << "four runs of the program and the damaged ones";
  // The list is newest first and the year 2020 puts the damaged folders last, after the four real
  // runs. That is beyond the three kept for their age, so being damaged is the one reason left to
  // keep them.
  for (std::size_t i = 4; i < beforeRotation.size(); ++i) {
    ASSERT_TRUE(beforeRotation[i].damaged) << beforeRotation[i].folder << " is past the runs kept and damaged";
  }
  EXPECT_TRUE(store.DropOldRuns().empty());
  for (const auto& d : damaged) EXPECT_TRUE(fs_.Exists(d.folder)) << d.what << ": a damaged run is never rotated out";
  EXPECT_EQ(store.List().size(), beforeRotation.size()) << "the rotation dropped nothing";
}

// Runs started in one second: the first is the oldest, and "-10" follows
// "-9".
TEST_F(BackupStoreTest, RunsStartedInTheSameSecondAreListedNewestFirst) {
  BackupStore store(fs_, environment_, "/d/");
  std::vector<std::string> folders;
  for (int i = 0; i < 11; ++i) {
    // The clock is set to the same second on each turn, so the start times cannot order the runs
    // and the count at the end of the folder name has to. It must be compared as a number: as
    // text, -10 would sort before -9.
    environment_.SetUtcTime(1767225600);
    fs_.SetFile("/d/MARR2.DAT", Bytes(28, static_cast<std::uint8_t>(i)));
    std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
    ASSERT_TRUE(run);
    Finish(store, *run);
    folders.push_back(run->folder);
  }
  ASSERT_TRUE(folders[9].ends_with("Z-10/")) << folders[9];
  std::vector<std::string> listed;
  for (const BackupRun& run : store.List()) listed.push_back(run.folder);
  EXPECT_EQ(listed, std::vector<std::string>(folders.rbegin(), folders.rend()));
  EXPECT_TRUE(RestoreBackup(fs_, environment_, "/d/", {}).restored);
  // The copies of run i hold MARR2.DAT filled with i, so 10 shows that the eleventh run was taken,
  // not one that sorts higher as text.
  EXPECT_EQ(*fs_.GetFile("/d/MARR2.DAT"), Bytes(28, 10)) << "the newest run is undone";
  EXPECT_TRUE(store.DropOldRuns().empty());
  EXPECT_TRUE(fs_.Exists(folders[10]) && fs_.Exists(folders[9]) && fs_.Exists(folders[8]));
  EXPECT_FALSE(fs_.Exists(folders[0])) << "the oldest goes";
  // Folders no run made: a count past any number, a count without a time's
  // "Z" before it, a copy of a run's folder named by hand, any other name.
  // Each is listed, as foreign, after every run and by its name, so that
  // none is ever taken for the newest run.
  const std::string handMade = store.folder() + "2020-01-01T00-00-00Z-99999999999999999999999/";
  const std::string noZNine = store.folder() + "2020-01-01T00-00-00-9/";
  const std::string noZTen = store.folder() + "2020-01-01T00-00-00-10/";
  const std::string copied = folders[10].substr(0, folders[10].size() - 1) + "-old/";
  const std::string notesNine = store.folder() + "notes-9/";
  const std::string notesTen = store.folder() + "notes-10/";
  for (const std::string& folder : {handMade, noZNine, noZTen, notesNine, notesTen}) {
    fs_.SetFile(folder + "INDIV2.DAT", Bytes(184, 1));
  }
  // The copy gets the manifest too, so its content reads like a real run's and the name is what
  // gives it away.
  for (const char* name : {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT", "MANIFEST"}) {
    if (std::optional<Bytes> bytes = fs_.GetFile(folders[10] + name)) fs_.SetFile(copied + name, *bytes);
  }
  listed.clear();
  const std::vector<BackupRun> runs = store.List();
  for (const BackupRun& run : runs) listed.push_back(run.folder);
  // Foreign folders follow in plain text order, which is why the ones ending in -10 come before
  // those ending in -9, the reverse of how counts are ordered among runs.
  EXPECT_EQ(listed, (std::vector<std::string>{folders[10], folders[9], folders[8], noZTen, noZNine, handMade,
                                              copied, notesTen, notesNine}))
      << "the runs newest first, then every folder no run made";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The first three entries are the runs the rotation kept. A foreign folder is also marked
    // damaged, even the copy whose manifest is readable.
    EXPECT_EQ(runs[i].foreign, i >= 3) << runs[i].folder;
    EXPECT_EQ(runs[i].damaged, i >= 3) << runs[i].folder;
  }
  // A value no backup holds, so any file put back by the refused restore would show. Number 7 is
  // the copied folder: three runs, then three foreign names that sort before it.
  fs_.SetFile("/d/MARR2.DAT", Bytes(28, 77));
  const RestoreOutcome copy = RestoreBackup(fs_, environment_, "/d/", {.run = 7});
  EXPECT_FALSE(copy.restored);
  EXPECT_EQ(copy.lines, std::vector<std::string>{"The folder of run 7 (a folder no run made) was not made by a run, so "
                                                 "its files are not put back. They are in " + copied +
                                                 ". Nothing was changed."});
  EXPECT_EQ(*fs_.GetFile("/d/MARR2.DAT"), Bytes(28, 77));
  EXPECT_TRUE(store.DropOldRuns().empty());
  EXPECT_EQ(store.List().size(), runs.size()) << "no folder no run made is dropped with the old runs";
}

TEST_F(BackupStoreTest, ABackupCutShortOrWithoutAManifestIsListedForWhatItIs) {
  BackupStore store(fs_, environment_, "/d/");
  std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
  ASSERT_TRUE(run);
  Note(store, *run, RunStage::kWalking);
  // A backup being written sorts before the runs; one without a manifest
  // is still a run.
  fs_.SetFile(store.folder() + ".incoming-2026-01-01T00-00-00Z/INDIV2.DAT", Bytes(184, 1));
  fs_.SetFile(store.folder() + "2020-01-01T00-00-00Z/INDIV2.DAT", Bytes(184, 1));
  const std::vector<BackupRun> runs = store.List();
  // The two are the run just made and the one without a manifest. The scratch folder of an
  // unfinished backup is left out altogether, so it cannot take number 1 from the real run.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].folder, run->folder);
  EXPECT_FALSE(runs[0].damaged);
  EXPECT_TRUE(runs[1].damaged);
  RestoreOutcome unreadable = RestoreBackup(fs_, environment_, "/d/", {.run = 2});
  // Without a manifest there are no checksums to test the copies against, so nothing is put back;
  // the message names the folder so that the user can still get at the files.
  EXPECT_FALSE(unreadable.restored);
  EXPECT_NE(unreadable.lines[0].find("no manifest that can be read"), std::string::npos) << unreadable.lines[0];
  EXPECT_NE(unreadable.lines[0].find(runs[1].folder), std::string::npos) << "where the copies are";
}

TEST_F(BackupStoreTest, ADamagedOrMissingBackupChangesNothing) {
  // With no backup at all the restore reports failure and does not throw.
  EXPECT_FALSE(RestoreBackup(fs_, environment_, "/d/", {}).restored);
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> damages = {
      {"a copy with other bytes",
       [this](const std::string& folder) { fs_.SetFile(folder + "INDIV2.DAT", Bytes(184, 0)); }},
      {"a copy missing", [this](const std::string& folder) { ASSERT_TRUE(fs_.Erase(folder + "INDIV2.DAT")); }},
  };
  for (const auto& [what, damage] : damages) {
    // Each case needs an intact set and an empty store, or the backup spoiled in the case before
    // would still be there.
    SetUp();
    BackupStore store(fs_, environment_, "/d/");
    std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
    ASSERT_TRUE(run);
    damage(run->folder);
    // The data file is changed so that a restore would have something to do. The bad copy must be
    // found before the first file is written, which leaves these bytes as they are.
    fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 5));
    RestoreOutcome outcome = RestoreBackup(fs_, environment_, "/d/", {});
    EXPECT_FALSE(outcome.restored) << what;
    EXPECT_NE(outcome.lines[0].find("damaged"), std::string::npos) << what << ": " << outcome.lines[0];
    EXPECT_EQ(*fs_.GetFile("/d/INDIV2.DAT"), Bytes(184, 5)) << what;
  }
}

TEST_F(BackupStoreTest, ARestoreThatCannotRemoveNameTmpSaysSo) {
  BackupStore store(fs_, environment_, "/d/");
  std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
  ASSERT_TRUE(run);
  Note(store, *run, RunStage::kWalking);
  fs_.SetFile("/d/NAME2.TMP", Bytes(84, 6));
  // The restore has to remove this leftover as well as put files back, so failing at that last
  // step makes the whole restore fail. The second call, with the failure mended, completes it.
  fs_.FailErase("/d/NAME2.TMP");
  RestoreOutcome outcome = RestoreBackup(fs_, environment_, "/d/", {});
  EXPECT_FALSE(outcome.restored);
  EXPECT_NE(outcome.lines.back().find("Could not remove /d/NAME2.TMP"), std::string::npos) << outcome.lines.back();
  fs_.MendFailures();
  EXPECT_TRUE(RestoreBackup(fs_, environment_, "/d/", {}).restored) << "the same command again";
  EXPECT_FALSE(fs_.Exists("/d/NAME2.TMP"));
}

// Each flush of the data directory a restore makes (one per file put back,
// one after NAME2.TMP went) counts: a restore whose flush failed is not
// done. Only the note in the backup's manifest may fail without that.
TEST_F(BackupStoreTest, ARestoreWhoseFlushFailsIsNotDone) {
  const auto before = DataFilesNow();
  // Fails the first flush, then the second and so on, a fresh set each time, until a restore makes
  // fewer than k flushes. The loop finds the number of flushes itself, so it still covers them all
  // when a restore gains or loses one.
  for (std::int64_t k = 1;; ++k) {
    SetUp();
    BackupStore store(fs_, environment_, "/d/");
    std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
    ASSERT_TRUE(run);
    Note(store, *run, RunStage::kWalking);
    fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 5));
    fs_.SetFile("/d/NAME2.TMP", Bytes(84, 6));
    // Armed after the backup and the note, whose own flushes would otherwise use up the failure
    // before the restore starts.
    fs_.FailDirectorySyncNumber(k);
    const std::int64_t syncsBefore = fs_.directorySyncCount();
    RestoreOutcome outcome = RestoreBackup(fs_, environment_, "/d/", {});
    if (fs_.directorySyncCount() - syncsBefore < k) {
      EXPECT_TRUE(outcome.restored) << "no flush " << k;
      break;
    }
    // Success despite a failed flush is allowed in one case: the data files are back and just the
    // note in the manifest was lost. The last line has to say so.
    if (outcome.restored) {
      EXPECT_NE(outcome.lines.back().find("the restore could not be noted"), std::string::npos)
          << "flush " << k << " failed: " << outcome.lines.back();
      continue;
    }
    EXPECT_NE(outcome.lines.back().find("Run the same command again"), std::string::npos) << outcome.lines.back();
    fs_.MendFailures();
    EXPECT_TRUE(RestoreBackup(fs_, environment_, "/d/", {}).restored) << "flush " << k << ": the same command again";
    // The snapshot was taken before the loop, but SetUp writes the same files on each turn, so it
    // holds for all of them. It contains no NAME2.TMP, so the leftover must be gone too.
    EXPECT_EQ(DataFilesNow(), before) << "flush " << k;
  }
}

TEST_F(BackupStoreTest, AnOldRunThatCannotBeRemovedIsSaid) {
  BackupStore store(fs_, environment_, "/d/");
  const std::vector<std::string> folders = FinishedRuns(store, 4);
  ASSERT_EQ(folders.size(), 4u);
  fs_.AddDirectory(folders[0] + "kept");  // a folder inside stops its removal
  // Of four finished runs the oldest is the one past the limit of three. The result names the
  // folder that would not go, so the caller can tell the user.
  EXPECT_EQ(store.DropOldRuns(), std::vector<std::string>{folders[0]});
  EXPECT_TRUE(fs_.Exists(folders[0]));
}

TEST_F(BackupStoreTest, ARestoreRefusesWhileARunHoldsTheSet) {
  BackupStore store(fs_, environment_, "/d/");
  ASSERT_TRUE(MakeBackup(fs_, store, files_));
  fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 5));
  // The lock stays in scope until the test ends, so it is held throughout the restore.
  const LockResult held = fs_.LockDirectory("/d/");
  ASSERT_TRUE(held.lock);
  RestoreOutcome outcome = RestoreBackup(fs_, environment_, "/d/", {});
  EXPECT_FALSE(outcome.restored);
  EXPECT_NE(outcome.lines[0].find("is working on /d/ now"), std::string::npos) << outcome.lines[0];
  EXPECT_EQ(*fs_.GetFile("/d/INDIV2.DAT"), Bytes(184, 5));
}

TEST_F(BackupStoreTest, AFailedBackupLeavesNoRun) {
  // The failure is armed before the backup starts, and each of the five writes has to be one the
  // backup really makes. There are four data files and a manifest to write, so a fixture with
  // fewer files would need a lower limit.
  for (std::int64_t k = 1; k <= 5; ++k) {
    SetUp();
    fs_.FailDurableWriteNumber(k);
    BackupStore store(fs_, environment_, "/d/");
    EXPECT_FALSE(MakeBackup(fs_, store, files_)) << "failing write " << k;
    EXPECT_TRUE(store.List().empty()) << "failing write " << k;
  }
}

// Backups of several data directories, found without knowing them first.
TEST_F(BackupStoreTest, EveryDataDirectorysFolderIsListedWithItsDirectory) {
  EXPECT_TRUE(ListBackupFolders(fs_, environment_).empty()) << "no backups at all";
  const std::string root = BackupsRoot(environment_);
  std::map<std::string, std::string> folderOf;
  for (const std::string directory : {"/z/", "/d/", "/.hidden/"}) {
    BackupStore store(fs_, environment_, directory);
    // The files copied are those of /d/ for each store; what differs, and what the listing has to
    // report, is the directory the store was opened for.
    ASSERT_TRUE(MakeBackup(fs_, store, files_)) << directory;
    folderOf[directory] = store.folder();
  }
  // Guards the case below: scratch folders begin with a dot as well, so a listing that skipped
  // such names at this level would lose this directory's backups.
  ASSERT_EQ(folderOf["/.hidden/"].substr(root.size(), 1), ".") << "the folder's name begins with a dot";
  // The newest run of /d/ has no manifest: an older one names the directory.
  fs_.SetFile(folderOf["/d/"] + "9999-01-01T00-00-00Z/INDIV2.DAT", Bytes(184, 1));
  // None of these three yields a directory. The first has a run but no manifest, so it is listed
  // with an empty directory; the second holds a scratch folder alone and the third is a file, so
  // neither is listed.
  fs_.SetFile(root + "unknown-00000000/2020-01-01T00-00-00Z/INDIV2.DAT", Bytes(184, 1));
  fs_.AddDirectory(root + "empty-00000000/.incoming-2020-01-01T00-00-00Z");
  fs_.SetFile(root + "stray file", Bytes(3, 0));

  // The order is by directory, with the unknown one last. By folder name, unknown would come
  // before the folder of /z/.
  const struct {
    std::string folder;
    std::string directory;
    std::size_t runs;
  } expected[] = {{folderOf["/.hidden/"], "/.hidden/", 1},
                  {folderOf["/d/"], "/d/", 2},
                  {folderOf["/z/"], "/z/", 1},
                  {root + "unknown-00000000/", "", 1}};
  const std::vector<BackupFolder> folders = ListBackupFolders(fs_, environment_);
  ASSERT_EQ(folders.size(), std::size(expected));
  for (std::size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(folders[i].folder, expected[i].folder) << "folder " << i;
    EXPECT_EQ(folders[i].directory, expected[i].directory) << "folder " << i;
    EXPECT_EQ(folders[i].runs.size(), expected[i].runs) << "folder " << i;
  }
  EXPECT_TRUE(folders[1].runs[0].damaged && !folders[1].runs[1].damaged) << "newest first, as List gives them";

  const std::vector<std::pair<const char*, std::string>> unlistable = {{"the root", root},
                                                                        {"a data directory's folder", folderOf["/z/"]}};
  // A folder that cannot be read must raise an error. A shorter list would look as if those
  // backups did not exist.
  for (const auto& [what, path] : unlistable) {
    fs_.FailListing(path);
    EXPECT_THROW(ListBackupFolders(fs_, environment_), RunError) << what;
    fs_.MendFailures();
  }
}

// A store an earlier version wrote: a folder named by the CRC-32 of the
// path, which two directories share here, each with a run of its own. Each
// directory lists its own runs from both its folders, newest first, and
// never the other's; the rotation and a drop take a run from the folder it
// is in, and the older folder goes once no run is left in it.
TEST_F(BackupStoreTest, RunsInTheFolderOfTheOlderNameAreOnlyTheirDirectorys) {
  const std::string a = std::string("/") + kCollidingEnds[0];
  const std::string b = std::string("/") + kCollidingEnds[1];
  const std::string older = BackupsRoot(environment_) + OlderBackupFolderName(a) + "/";
  ASSERT_EQ(older, BackupsRoot(environment_) + OlderBackupFolderName(b) + "/");
  // Eight hexadecimal digits and the closing zero byte.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(Bytes(184, 1)));
  // Writes a finished run by hand into the shared folder, in format 3, with the real checksum of
  // its one file. The directory line in the manifest is what tells whose run it is, because the
  // folder's name fits both paths.
  const auto earlierRun = [this, &older, &crc](const std::string& directory, const std::string& name) {
    const std::string folder = older + name + "/";
    fs_.SetFile(folder + "INDIV2.DAT", Bytes(184, 1));
    const std::string text = "rollshear backup 3\ndirectory " + directory + "\nstarted " + name +
                             "\nstage finished\noriginal INDIV2.DAT 184 " + crc + "\n";
    fs_.SetFile(folder + "MANIFEST", Bytes(text.begin(), text.end()));
    return folder;
  };
  const std::string aOld = earlierRun(a, "2020-01-01T00-00-00Z");
  const std::string bOld = earlierRun(b, "2020-01-02T00-00-00Z");
  BackupStore store(fs_, environment_, a);
  // The new name is a different folder, so the runs made next do not land in the older one.
  ASSERT_NE(store.folder(), older);
  const std::vector<std::string> folders = FinishedRuns(store, 3);
  ASSERT_EQ(folders.size(), 3u);
  std::vector<std::string> listed;
  for (const BackupRun& run : store.List()) listed.push_back(run.folder);
  EXPECT_EQ(listed, (std::vector<std::string>{folders[2], folders[1], folders[0], aOld}));
  EXPECT_EQ(BackupStore(fs_, environment_, b).List().size(), 1u) << "b's own run, and no other";
  EXPECT_EQ(BackupStore(fs_, environment_, b).List()[0].folder, bOld);

  // Four runs belong to a, three new and one old, so the oldest is past the limit. Counting b's
  // run as well would make five and could drop the wrong one.
  EXPECT_TRUE(store.DropOldRuns().empty());
  EXPECT_FALSE(fs_.Exists(aOld)) << "the oldest of a's runs, in the older folder, goes";
  EXPECT_TRUE(fs_.Exists(bOld)) << "b's run stays, and so does its folder";
  BackupStore other(fs_, environment_, b);
  // With a's old run gone, this was the last in the shared folder. Dropping it must remove that
  // folder and leave a's three runs in the new one.
  ASSERT_TRUE(other.Drop(other.List()[0]));
  EXPECT_FALSE(fs_.Exists(older)) << "the older folder goes with its last run";
  EXPECT_EQ(store.List().size(), 3u);
}

// The sum is over the files directly in the folder: 184 + 42 + 120 = 346 in the second case, while
// in the last the 21 bytes one level down are left out. A folder that does not exist counts as 0.
TEST(BackupTest, BytesInAFolderCountItsFilesOnly) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::size_t>> files;  // path in the folder, size
    std::uint64_t bytes;
  } cases[] = {
      {"no such folder", {}, 0},
      {"files", {{"INDIV2.DAT", 184}, {"NAME2.DAT", 42}, {"MANIFEST", 120}}, 346},
      {"an empty file", {{"ALPHA.DAT", 0}, {"MARR2.DAT", 28}}, 28},
      {"a folder inside", {{"INDIV2.DAT", 92}, {"inner/NAME2.DAT", 21}}, 92},
  };
  for (const auto& c : cases) {
    FaultyFileSystem fs;
    for (const auto& [path, size] : c.files) fs.SetFile("/run/" + path, Bytes(size, 7));
    EXPECT_EQ(BytesInFolder(fs, "/run/"), c.bytes) << c.name;
  }
}

// Drop removes the run it is given, even one the rotation would keep for being damaged or for
// leaving the set mixed.
TEST_F(BackupStoreTest, ADroppedRunGoesWhateverItsStageAndTheLastTakesTheFolderWithIt) {
  BackupStore store(fs_, environment_, "/d/");
  std::vector<BackupRun> runs;
  for (RunStage stage : {RunStage::kFinished, RunStage::kWalking}) {
    std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
    ASSERT_TRUE(run);
    Note(store, *run, stage);
    runs.push_back(*run);
  }
  fs_.SetFile(store.folder() + "2020-01-01T00-00-00Z/INDIV2.DAT", Bytes(184, 1));
  // The year 2020 sorts behind the two runs just made, so the damaged one is last in the list.
  const BackupRun damaged = store.List().back();
  ASSERT_TRUE(damaged.damaged);

  const struct {
    const char* what;
    BackupRun run;
    // Three runs are listed at the start, so the drops leave 2, 1 and 0, and the store's folder
    // must vanish at 0 and not sooner.
    std::size_t left;
  } drops[] = {{"a run that left the set mixed", runs[1], 2}, {"a damaged run", damaged, 1}, {"the last", runs[0], 0}};
  for (const auto& drop : drops) {
    EXPECT_TRUE(store.Drop(drop.run)) << drop.what;
    EXPECT_FALSE(fs_.Exists(drop.run.folder)) << drop.what;
    EXPECT_EQ(store.List().size(), drop.left) << drop.what;
    EXPECT_EQ(fs_.Exists(store.folder()), drop.left > 0) << drop.what << ": the folder goes with the last run";
  }
  EXPECT_TRUE(fs_.Exists(BackupsRoot(environment_))) << "only the data directory's folder goes";
}

// Drop deletes files, so it must check that the folder it is handed is a run directly inside its
// own store, and must leave the run listed when the removal fails.
TEST_F(BackupStoreTest, ADropThatCannotRemoveTheRunFailsAndAFolderHoldingMoreStays) {
  BackupStore store(fs_, environment_, "/d/");
  std::optional<BackupRun> run = MakeBackup(fs_, store, files_);
  ASSERT_TRUE(run);
  BackupStore other(fs_, environment_, "/e/");
  std::optional<BackupRun> otherRun = MakeBackup(fs_, other, files_);
  ASSERT_TRUE(otherRun);
  fs_.SetFile("/d/kept/INDIV2.DAT", Bytes(92, 1));
  fs_.SetFile(store.folder() + ".incoming-2020-01-01T00-00-00Z/INDIV2.DAT", Bytes(92, 1));
  // Folders that are no run of this store's: none of them is touched.
  const std::pair<const char*, std::string> foreign[] = {
      {"outside the store", "/d/kept/"},
      {"another data directory's run", otherRun->folder},
      {"up and out of the folder", store.folder() + "../" + otherRun->folder.substr(other.folder().size())},
      {"the folder itself", store.folder()},
      {"the folder itself, by a doubled /", store.folder() + "/"},
      {"a scratch folder", store.folder() + ".incoming-2020-01-01T00-00-00Z/"},
      {"a folder inside a run", run->folder + "inner/"},
      {"not ending in /", run->folder.substr(0, run->folder.size() - 1)},
  };
  fs_.AddDirectory(run->folder + "inner");
  for (const auto& [what, folder] : foreign) {
    // The manifest is that of a real run of this store and the damaged flag is off, so the path is
    // the one thing Drop can refuse.
    EXPECT_FALSE(store.Drop(BackupRun{folder, run->manifest, false})) << what;
  }
  EXPECT_EQ(fs_.GetFile("/d/kept/INDIV2.DAT"), Bytes(92, 1));
  EXPECT_EQ(fs_.GetFile(store.folder() + ".incoming-2020-01-01T00-00-00Z/INDIV2.DAT"), Bytes(92, 1));
  EXPECT_EQ(other.List().size(), 1u);
  // Both folders served the cases above. The inner one has to go because a folder inside a run
  // stops its removal, which would spoil the checks that follow.
  ASSERT_TRUE(fs_.RemoveDirectoryWithFiles(run->folder + "inner"));
  ASSERT_TRUE(fs_.RemoveDirectoryWithFiles(store.folder() + ".incoming-2020-01-01T00-00-00Z/"));

  fs_.AddDirectory(run->folder + "kept");  // a folder inside stops its removal
  EXPECT_FALSE(store.Drop(*run));
  EXPECT_EQ(store.List().size(), 1u) << "still listed";

  ASSERT_TRUE(fs_.RemoveDirectoryWithFiles(run->folder + "kept"));
  // Its scratch name could not be flushed: it takes its own name back, and
  // is listed whole.
  fs_.FailDirectorySyncNumber(1);
  EXPECT_FALSE(store.Drop(*run));
  ASSERT_EQ(store.List().size(), 1u) << "still listed";
  EXPECT_EQ(store.List()[0].folder, run->folder);
  // Not damaged means that the manifest can still be read: the failed drop had not begun to delete
  // it.
  EXPECT_FALSE(store.List()[0].damaged);
  fs_.MendFailures();
  fs_.SetFile(store.folder() + "notes.txt", Bytes(5, 'n'));
  // The run goes although the store's folder cannot, and that still counts as success; an
  // unrelated file in the folder is not removed to make way.
  EXPECT_TRUE(store.Drop(*run));
  EXPECT_TRUE(store.List().empty());
  EXPECT_EQ(fs_.GetFile(store.folder() + "notes.txt"), Bytes(5, 'n')) << "the folder holds more than runs: it stays";
}

}  // namespace
}  // namespace rollshear
