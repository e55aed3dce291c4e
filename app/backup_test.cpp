#include "app/backup.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BackupTest, Crc32OfKnownInputs) {
  // Lengths below, at and past the eight bytes folded in at once.
  const struct {
    std::string text;
    std::uint32_t crc;
  } cases[] = {
      {"", 0u},
      {"a", 0xE8B7BE43u},
      {"12345678", 0x9AE0DAAFu},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()}), c.crc)
        << "text: " << c.text;
  }
}

TEST(BackupTest, ManifestRoundTripAndBadManifests) {
  Manifest manifest{"/home/ann/My PAF/", "2026-12-22T12:00:00Z", true,
                    {{"INDIV2.DAT", 920, 0x01020304}, {"name2.dat", 21, 0xFFFFFFFF}},
                    {{"INDIV2.DAT", 920, 0x0A0B0C0D}}};
  std::optional<Manifest> parsed = Manifest::Parse(manifest.Serialise());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->directory, manifest.directory);
  EXPECT_EQ(parsed->started, manifest.started);
  EXPECT_TRUE(parsed->finished);
  EXPECT_EQ(parsed->original, manifest.original);
  EXPECT_EQ(parsed->after, manifest.after);
  for (const char* bad : {"", "rollshear backup 2\ndirectory /x/\noriginal A 1 00000000\n",
                          "rollshear backup 1\noriginal A 1 00000000\n", "rollshear backup 1\ndirectory /x/\n",
                          "rollshear backup 1\ndirectory /x/\noriginal A 1 0000000g\n",
                          "rollshear backup 1\ndirectory /x/\noriginal A x 00000000\n"}) {
    EXPECT_FALSE(Manifest::Parse(bad)) << bad;
  }
}

TEST(BackupTest, FolderNamesAreSafeAndDistinct) {
  EXPECT_EQ(BackupFolderName("/home/ann/paf/").substr(0, 13), "home_ann_paf-");
  EXPECT_NE(BackupFolderName("/a b/"), BackupFolderName("/a_b/"));
  EXPECT_EQ(BackupFolderName("/").substr(0, 5), "root-");
  EXPECT_EQ(BackupFolderName("/x/").find('/'), std::string::npos);
  EXPECT_EQ(RestoreCommand("/it's/"), "rollshear-tool restore '/it'\\''s/'");
}

class BackupStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_ = MemoryFileSystem();
    fs_.SetStateDirectory("/state");
    fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 1));
    fs_.SetFile("/d/MARR2.DAT", Bytes(28, 2));
    fs_.SetFile("/d/NAME2.DAT", Bytes(42, 3));
    fs_.SetFile("/d/ALPHA.DAT", Bytes(5, 4));
    files_ = LocateDataFiles(fs_, "/d/");
  }
  // The run's own changes: a new NAME2.DAT, rewritten records, no ALPHA.DAT.
  void ChangeAsARunWould() {
    fs_.SetFile("/d/NAME2.DAT", Bytes(63, 9));
    fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 8));
    fs_.Erase("/d/ALPHA.DAT");
  }
  std::map<std::string, Bytes> DataFilesNow() const { return fs_.FilesUnder("/d/"); }

  MemoryFileSystem fs_;
  DataFiles files_;
};

// The states read before the exchange are the ones read after it.
TEST_F(BackupStoreTest, StatesTakenBeforeTheExchangeAreThoseAfterIt) {
  fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 8));
  fs_.SetFile("/d/NAME2.TMP", Bytes(63, 9));
  const std::vector<FileState> before = StatesAfterExchange(fs_, files_);
  ASSERT_TRUE(fs_.RenameReplacing("/d/NAME2.TMP", "/d/NAME2.DAT"));
  ASSERT_TRUE(fs_.Erase("/d/ALPHA.DAT"));
  EXPECT_EQ(before, CurrentFileStates(fs_, files_));
}

TEST_F(BackupStoreTest, AFinishedRunIsUndone) {
  const auto before = DataFilesNow();
  BackupStore store(fs_, "/d/");
  std::optional<BackupRun> run = store.Make(files_);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->manifest.original.size(), 4u);
  EXPECT_TRUE(store.List().size() == 1 && !store.List()[0].manifest.finished);
  ChangeAsARunWould();
  fs_.SetFile("/d/NAME2.TMP", Bytes(21, 0));
  ASSERT_TRUE(store.MarkFinished(*run, CurrentFileStates(fs_, files_)));
  EXPECT_TRUE(store.List()[0].manifest.finished);

  RestoreOutcome outcome = RestoreBackup(fs_, "/d/", {});
  EXPECT_TRUE(outcome.restored) << outcome.lines.back();
  EXPECT_EQ(DataFilesNow(), before);
}

TEST_F(BackupStoreTest, LaterWorkIsNotOverwrittenWithoutForce) {
  BackupStore store(fs_, "/d/");
  std::optional<BackupRun> run = store.Make(files_);
  ASSERT_TRUE(run);
  ChangeAsARunWould();
  ASSERT_TRUE(store.MarkFinished(*run, CurrentFileStates(fs_, files_)));
  fs_.SetFile("/d/INDIV2.DAT", Bytes(276, 7));  // the user's later work
  const auto later = DataFilesNow();

  RestoreOutcome refused = RestoreBackup(fs_, "/d/", {});
  EXPECT_FALSE(refused.restored);
  EXPECT_NE(refused.lines[0].find("changed after run 1"), std::string::npos) << refused.lines[0];
  EXPECT_EQ(DataFilesNow(), later);

  RestoreOutcome forced = RestoreBackup(fs_, "/d/", {.run = 1, .force = true});
  EXPECT_TRUE(forced.restored);
  EXPECT_EQ(*fs_.GetFile("/d/INDIV2.DAT"), Bytes(184, 1));
}

TEST_F(BackupStoreTest, AnInterruptedRunIsRestoredWithoutForce) {
  BackupStore store(fs_, "/d/");
  ASSERT_TRUE(store.Make(files_));
  const auto before = DataFilesNow();
  fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 5));
  fs_.SetFile("/d/NAME2.TMP", Bytes(84, 6));
  RestoreOutcome outcome = RestoreBackup(fs_, "/d/", {});
  EXPECT_TRUE(outcome.restored);
  EXPECT_EQ(DataFilesNow(), before);
}

TEST_F(BackupStoreTest, KeepsTheLastThreeRunsNewestFirst) {
  BackupStore store(fs_, "/d/");
  std::vector<std::string> folders;
  for (int i = 0; i < 5; ++i) {
    fs_.SetFile("/d/MARR2.DAT", Bytes(28, static_cast<std::uint8_t>(i)));
    std::optional<BackupRun> run = store.Make(files_);
    ASSERT_TRUE(run);
    folders.push_back(run->folder);
  }
  const std::vector<BackupRun> runs = store.List();
  ASSERT_EQ(runs.size(), BackupStore::kKeptRuns);
  EXPECT_EQ(runs[0].folder, folders[4]);
  EXPECT_EQ(runs[2].folder, folders[2]);
  EXPECT_FALSE(fs_.Exists(folders[0]));

  RestoreOutcome oldest = RestoreBackup(fs_, "/d/", {.run = 3});
  EXPECT_TRUE(oldest.restored);
  EXPECT_EQ(*fs_.GetFile("/d/MARR2.DAT"), Bytes(28, 2));
  EXPECT_FALSE(RestoreBackup(fs_, "/d/", {.run = 4}).restored);
}

TEST_F(BackupStoreTest, ADamagedOrMissingBackupChangesNothing) {
  EXPECT_FALSE(RestoreBackup(fs_, "/d/", {}).restored);
  BackupStore store(fs_, "/d/");
  std::optional<BackupRun> run = store.Make(files_);
  ASSERT_TRUE(run);
  fs_.SetFile(run->folder + "INDIV2.DAT", Bytes(184, 0));
  fs_.SetFile("/d/INDIV2.DAT", Bytes(184, 5));
  RestoreOutcome outcome = RestoreBackup(fs_, "/d/", {});
  EXPECT_FALSE(outcome.restored);
  EXPECT_EQ(*fs_.GetFile("/d/INDIV2.DAT"), Bytes(184, 5));
}

TEST_F(BackupStoreTest, AFailedBackupLeavesNoRun) {
  for (std::int64_t k = 1; k <= 5; ++k) {
    SetUp();
    fs_.FailDurableWriteNumber(k);
    BackupStore store(fs_, "/d/");
    EXPECT_FALSE(store.Make(files_)) << "failing write " << k;
    EXPECT_TRUE(store.List().empty()) << "failing write " << k;
  }
}

}  // namespace
}  // namespace rollshear
