/*
 * Checks that planted faults hit the call or path they were set for and leave the neighbouring
 * calls alone. Each test sets files on an in-memory disk of its own, arms a fault, acts through
 * the ordinary file calls, and then looks at both the reported failure and the bytes left behind.
 * Faults by number count from the moment of arming, so the order of the calls in a test is part of
 * what it checks. Faults by path stay until mended and compare normalised paths, which is why some
 * are armed with a doubled or trailing slash.
 */
#include "tests/support/faulty_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rollshear::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FaultyFileSystemTest, TheChosenWriteFailsAndChangesNothing) {
  FaultyFileSystem files;
  files.SetFile("/data/NAME2.TMP", {});
  std::unique_ptr<RecordFile> file = files.OpenRecordFile("/data/NAME2.TMP", 2, "NAME2.TMP").file;
  ASSERT_NE(file, nullptr);
  file->WriteRecord(0, Bytes{1, 1});
  // One write is counted already, so this arms number 1 + 2 = 3: the write of {2, 2} is number 2
  // and passes, that of {3, 3} is number 3 and throws.
  files.FailWriteNumber(2);
  file->WriteRecord(1, Bytes{2, 2});
  try {
    file->WriteRecord(0, Bytes{3, 3});
    ADD_FAILURE() << "the second write from the arming went through";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kWriteFailed);
    EXPECT_EQ(error.file(), "NAME2.TMP");
    EXPECT_EQ(error.record(), 0);
  }
  std::unique_ptr<RecordFile> created = files.CreateRecordFile("/data/other", 2, "OTHER").file;
  ASSERT_NE(created, nullptr);
  // Number 4 on another file: the fault matches one number exactly, so it needs no disarming to
  // let later writes through.
  created->WriteRecord(0, Bytes{4, 4});
  EXPECT_EQ(files.writeCount(), 4) << "counted over all files";
  EXPECT_EQ(files.GetFile("/data/NAME2.TMP"), (Bytes{1, 1, 2, 2}));
}

TEST(FaultyFileSystemTest, TheChosenDurableWriteAndFlushFailAndWriteNothing) {
  FaultyFileSystem files;
  files.SetFile("/b/manifest", {1});
  files.FailDurableWriteNumber(2);
  EXPECT_TRUE(files.WriteFileDurably("/b/INDIV2.DAT", Bytes{2}));
  // The second durable write since the arming, refused before the disk is touched, so the manifest
  // keeps {1}.
  EXPECT_FALSE(files.WriteFileDurably("/b/manifest", Bytes{3}));
  EXPECT_TRUE(files.WriteFileDurably("/b/MARR2.DAT", Bytes{4}));
  EXPECT_EQ(files.durableWriteCount(), 3);
  EXPECT_EQ(files.GetFile("/b/manifest"), Bytes{1});
  EXPECT_EQ(files.GetFile("/b/MARR2.DAT"), Bytes{4});

  // Directory flushes have a counter of their own; the three durable writes above do not move it.
  files.FailDirectorySyncNumber(2);
  EXPECT_TRUE(files.SyncDirectory("/b"));
  EXPECT_FALSE(files.SyncDirectory("/b"));
  EXPECT_TRUE(files.SyncDirectory("/b"));
  EXPECT_EQ(files.directorySyncCount(), 3);
}

TEST(FaultyFileSystemTest, AWrittenFileOfTheChosenPathFailsItsCloseAndTheRestCloseWell) {
  FaultyFileSystem files;
  files.SetFile("/d/NAME2.TMP", Bytes{1, 1});
  files.SetFile("/d/INDIV2.DAT", Bytes{1, 1});
  files.FailCloseAfterWrites("/d//NAME2.TMP");
  // Opening and closing without a write leaves the wrapper's written mark unset, so the armed path
  // closes normally.
  EXPECT_NO_THROW(files.OpenRecordFile("/d/NAME2.TMP", 2, "NAME2.TMP").file->Close()) << "only read";
  std::unique_ptr<RecordFile> other = files.OpenRecordFile("/d/INDIV2.DAT", 2, "INDIV2.DAT").file;
  other->WriteRecord(0, Bytes{3, 3});
  EXPECT_NO_THROW(other->Close()) << "another path";
  std::unique_ptr<RecordFile> written = files.OpenRecordFile("/d/NAME2.TMP", 2, "NAME2.TMP").file;
  written->WriteRecord(0, Bytes{2, 2});
  try {
    written->Close();
    ADD_FAILURE() << "the close of the written file went well";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kCloseFailed);
    EXPECT_EQ(error.file(), "NAME2.TMP");
  }
  // The wrapper closes the real file first and throws afterwards, and the record was passed on
  // before that.
  EXPECT_EQ(files.GetFile("/d/NAME2.TMP"), (Bytes{2, 2})) << "the write itself is in the file";
}

TEST(FaultyFileSystemTest, ErasesRenamesAndListingsFailWhereAskedUntilMended) {
  FaultyFileSystem files;
  files.SetFile("/d/name2.dat", {1});
  files.SetFile("/e/name2.tmp", {3});
  files.FailErase("/d/name2.dat");
  files.FailRename("/e/name2.tmp");
  files.FailListing("/d/");
  EXPECT_FALSE(files.Erase("/d//name2.dat")) << "paths compared as normalised";
  EXPECT_FALSE(files.RenameReplacing("/e/name2.tmp", "/e/name2.dat"));
  EXPECT_EQ(files.ListDirectory("/d"), std::nullopt);
  // A refused rename or erase is stopped before it reaches the disk, so both files are still under
  // their old names.
  EXPECT_EQ(files.FilePaths(), (std::vector<std::string>{"/d/name2.dat", "/e/name2.tmp"}));

  files.MendFailures();
  std::vector<std::string> renamed;
  // The hook is given the normalised old path, so the rename of "/e//name2.tmp" below is recorded
  // with a single slash.
  files.AfterEachRename([&renamed](const std::string& from) { renamed.push_back(from); });
  EXPECT_EQ(files.ListDirectory("/d"), std::vector<std::string>{"name2.dat"});
  EXPECT_TRUE(files.RenameReplacing("/e//name2.tmp", "/e/name2.dat"));
  EXPECT_TRUE(files.Erase("/d/name2.dat"));
  EXPECT_EQ(renamed, std::vector<std::string>{"/e/name2.tmp"});
}

TEST(FaultyFileSystemTest, TheFlushOfAChosenFileFailsUntilMended) {
  FaultyFileSystem files;
  files.SetFile("/d/NAME2.TMP", Bytes{1});
  files.SetFile("/d/INDIV2.DAT", Bytes{2});
  files.FailSyncOf("/d//NAME2.TMP");
  std::unique_ptr<RecordFile> chosen = files.OpenRecordFile("/d/NAME2.TMP", 1, "NAME2.TMP").file;
  try {
    chosen->Sync();
    ADD_FAILURE() << "the flush of the chosen file went through";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kFlushFailed);
    EXPECT_EQ(error.file(), "NAME2.TMP");
  }
  EXPECT_NO_THROW(files.OpenRecordFile("/d/INDIV2.DAT", 1, "INDIV2.DAT").file->Sync()) << "another file";
  files.MendFailures();
  // The file opened before the mending works too, because its wrapper looks the path up in the
  // file system's set at every flush.
  EXPECT_NO_THROW(chosen->Sync());
}

// A holder refuses its file only while the file is there: a file that is
// missing is missing, held or not.
TEST(FaultyFileSystemTest, AHolderRefusesItsFileOnlyWhileItIsThere) {
  FaultyFileSystem files;
  files.AddDirectory("/d");
  files.HoldByAnother("/d//ALPHA.DAT", UseRefusal::kInUse);
  EXPECT_EQ(files.HoldForChange("/d/ALPHA.DAT").refusal, UseRefusal::kMissing) << "not there";
  EXPECT_EQ(files.OpenRecordFile("/d/ALPHA.DAT", 1, "ALPHA.DAT").osError, ENOENT) << "not there";
  files.SetFile("/d/T", Bytes{2});
  // The holder is already registered, but HeldOpen also asks whether the target exists. It does
  // not yet, so the rename passes, and from then on the same holder refuses the file.
  EXPECT_TRUE(files.RenameReplacing("/d/T", "/d/ALPHA.DAT")) << "a name not there is free";
  const HoldResult held = files.HoldForChange("/d/ALPHA.DAT");
  EXPECT_EQ(held.refusal, UseRefusal::kInUse);
  EXPECT_EQ(held.hold, nullptr);
  EXPECT_FALSE(files.Erase("/d/ALPHA.DAT")) << "open sharing nothing";
  EXPECT_EQ(files.ReadWholeFile("/d/ALPHA.DAT"), std::nullopt) << "open sharing nothing";
  files.MendFailures();
  EXPECT_EQ(files.HoldForChange("/d/ALPHA.DAT").refusal, UseRefusal::kNone) << "let go";
}

}  // namespace
}  // namespace rollshear::testing
