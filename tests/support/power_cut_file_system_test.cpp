#include "tests/support/power_cut_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rollshear::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Fate = UnflushedChanges::Fate;

// A disk with a data directory and a folder of backups, armed.
struct Disk {
  Disk() {
    fs.SetFile("/d/A", Bytes{1, 1});
    fs.SetFile("/d/B", Bytes{2});
    fs.AddDirectory("/s");
    fs.Arm();
  }
  DiskImage After(Fate fate) const { return fs.DiskAfterPowerCut({fate, 0}); }
  PowerCutFileSystem fs;
};

// What each kind of change leaves when nothing more was flushed, and when
// its own flush followed it.
TEST(PowerCutFileSystemTest, AChangeLastsOnlyOnceItsOwnFlushFollowed) {
  struct Case {
    const char* what;
    std::function<void(PowerCutFileSystem&)> change;
    std::function<void(PowerCutFileSystem&)> flush;
    // The paths whose bytes or presence the change alters.
    std::vector<std::string> paths;
  };
  const auto writeA = [](PowerCutFileSystem& fs) {
    std::unique_ptr<RecordFile> file = fs.OpenRecordFile("/d/A", 1, "A").file;
    file->WriteRecord(0, Bytes{9});
    file->WriteRecord(3, Bytes{8});
  };
  const auto syncA = [](PowerCutFileSystem& fs) { fs.OpenRecordFile("/d/A", 1, "A").file->Sync(); };
  const auto syncD = [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.SyncDirectory("/d")); };
  const std::vector<Case> cases = {
      {"record writes", writeA, syncA, {"/d/A"}},
      {"a file grown", [](PowerCutFileSystem& fs) { fs.OpenRecordFile("/d/B", 1, "B").file->GrowTo(5); },
       [](PowerCutFileSystem& fs) { fs.OpenRecordFile("/d/B", 1, "B").file->Sync(); }, {"/d/B"}},
      {"a file created", [](PowerCutFileSystem& fs) { fs.CreateRecordFile("/d/C", 1, "C").file->Close(); }, syncD,
       {"/d/C"}},
      {"a file erased", [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.Erase("/d/A")); }, syncD, {"/d/A"}},
      {"a file emptied: its bytes go with its own flush",
       [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.CreateEmptyFile("/d/A")); }, syncA, {"/d/A"}},
      {"a file renamed over another", [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.RenameReplacing("/d/B", "/d/A")); },
       syncD, {"/d/A", "/d/B"}},
      {"a new file written durably: its bytes last, its name does not",
       [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.WriteFileDurably("/d/C", Bytes{7})); }, syncD, {"/d/C"}},
      {"a file written durably over another: its bytes last, its name does not",
       [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.WriteFileDurably("/d/A", Bytes{7})); }, syncD, {"/d/A"}},
      {"a directory made", [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.MakeDirectory("/s/x")); },
       [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.SyncDirectory("/s")); }, {"/s/x"}},
      {"directories made", [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.MakeDirectories("/s/x/y")); },
       [](PowerCutFileSystem& fs) {
         ASSERT_TRUE(fs.SyncDirectory("/s"));
         ASSERT_TRUE(fs.SyncDirectory("/s/x"));
       },
       {"/s/x", "/s/x/y"}},
      {"a directory removed with its files", [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.RemoveDirectoryWithFiles("/d")); },
       [](PowerCutFileSystem& fs) { ASSERT_TRUE(fs.SyncDirectory("/")); }, {"/d", "/d/A", "/d/B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk before;
    Disk changed;
    c.change(changed.fs);
    const DiskImage now = ImageOf(changed.fs);
    EXPECT_EQ(changed.After(Fate::kKept), now) << "a kill keeps every change";
    EXPECT_EQ(changed.After(Fate::kDropped), before.After(Fate::kKept)) << "the power cut loses it";
    EXPECT_GT(changed.fs.unflushedChanges(), 0u);
    c.flush(changed.fs);
    EXPECT_EQ(changed.After(Fate::kDropped), now) << "flushed, it lasts";
  }
}

// A file written durably into a new directory is lost with the directory
// until the directory's own name is flushed in its parent.
TEST(PowerCutFileSystemTest, FilesInADirectoryWhoseNameWasNotFlushedAreLostWithIt) {
  Disk disk;
  ASSERT_TRUE(disk.fs.MakeDirectories("/s/new"));
  ASSERT_TRUE(disk.fs.WriteFileDurably("/s/new/M", Bytes{5}));
  ASSERT_TRUE(disk.fs.SyncDirectory("/s/new"));
  EXPECT_FALSE(disk.After(Fate::kDropped).directories.contains("/s/new"));
  EXPECT_FALSE(disk.After(Fate::kDropped).files.contains("/s/new/M"));
  ASSERT_TRUE(disk.fs.SyncDirectory("/s"));
  EXPECT_EQ(disk.After(Fate::kDropped).files.at("/s/new/M"), Bytes{5});
}

// Open handles keep writing to their file when its name moves: the bytes
// follow the file, not the name.
TEST(PowerCutFileSystemTest, WritesFollowTheFileWhenItsNameMoves) {
  Disk disk;
  std::unique_ptr<RecordFile> file = disk.fs.CreateRecordFile("/d/T", 1, "T").file;
  file->WriteRecord(0, Bytes{3});
  file->Sync();
  ASSERT_TRUE(disk.fs.RenameReplacing("/d/T", "/d/A"));
  ASSERT_TRUE(disk.fs.SyncDirectory("/d"));
  file->WriteRecord(1, Bytes{4});
  EXPECT_EQ(disk.After(Fate::kDropped).files.at("/d/A"), Bytes{3});
  EXPECT_EQ(disk.After(Fate::kKept).files.at("/d/A"), (Bytes{3, 4}));
  EXPECT_FALSE(disk.After(Fate::kDropped).files.contains("/d/T"));
}

// An access given is on the disk at once, and goes with its file: a rename
// the power takes leaves it under the old name.
TEST(PowerCutFileSystemTest, AnAccessLastsAndGoesWithItsFile) {
  Disk disk;
  ASSERT_TRUE(disk.fs.SetAccess("/d/B", FileAccess{"0640 1 2"}));
  EXPECT_EQ(disk.After(Fate::kDropped).access, (std::map<std::string, FileAccess>{{"/d/B", {"0640 1 2"}}}));
  ASSERT_TRUE(disk.fs.RenameReplacing("/d/B", "/d/A"));
  EXPECT_EQ(disk.After(Fate::kDropped).access, (std::map<std::string, FileAccess>{{"/d/B", {"0640 1 2"}}}));
  EXPECT_EQ(disk.After(Fate::kKept).access, (std::map<std::string, FileAccess>{{"/d/A", {"0640 1 2"}}}));
  EXPECT_EQ(disk.After(Fate::kKept), ImageOf(disk.fs)) << "as the program sees it";
  ASSERT_TRUE(disk.fs.WriteFileDurably("/d/A", Bytes{1}));
  EXPECT_TRUE(disk.After(Fate::kKept).access.empty()) << "a new file in its place is its user's alone";
}

// A scratch file written anew over one a killed writer left, and renamed
// into place: where the power takes the new file's name, the rename moves
// nothing, and never the file that lay under that name before.
TEST(PowerCutFileSystemTest, ARenameMovesTheFileItNamedOrNothing) {
  Disk disk;
  std::unique_ptr<RecordFile> left = disk.fs.CreateRecordFile("/d/T", 1, "T").file;
  left->WriteRecord(0, Bytes{6});
  left->Close();
  ASSERT_TRUE(disk.fs.WriteFileDurably("/d/T", Bytes{3}));
  ASSERT_TRUE(disk.fs.RenameReplacing("/d/T", "/d/B"));
  const DiskImage before = Disk().After(Fate::kKept);
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    const DiskImage after = disk.fs.DiskAfterPowerCut({Fate::kSeeded, seed});
    ASSERT_TRUE(after.files.contains("/d/B")) << "seed " << seed;
    EXPECT_TRUE(after.files.at("/d/B") == Bytes{3} || after.files.at("/d/B") == before.files.at("/d/B"))
        << "seed " << seed << ": B is the new file or the old one, never the one left under T";
  }
}

// A file asked to grow to less than it holds is left as it is, on the disk
// too: the grow is no change to lose or to flush.
TEST(PowerCutFileSystemTest, AGrowToLessThanTheFileHoldsChangesNothing) {
  Disk disk;
  std::unique_ptr<RecordFile> file = disk.fs.OpenRecordFile("/d/A", 1, "A").file;
  file->GrowTo(1);
  EXPECT_EQ(disk.fs.unflushedChanges(), 0u);
  file->Sync();
  EXPECT_EQ(disk.After(Fate::kDropped).files.at("/d/A"), (Bytes{1, 1}));
  EXPECT_EQ(disk.After(Fate::kKept).files.at("/d/A"), (Bytes{1, 1}));
}

// A file written durably over another, its directory not flushed: the old
// file's name may go to the disk without the new file's, so that the power
// cut can leave the old file, the new one, or neither under the name.
TEST(PowerCutFileSystemTest, AFileWrittenDurablyOverAnotherMayLeaveNeitherUntilItsDirectoryIsFlushed) {
  Disk disk;
  ASSERT_TRUE(disk.fs.WriteFileDurably("/d/A", Bytes{7}));
  std::set<std::string> seen;
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    const DiskImage after = disk.fs.DiskAfterPowerCut({Fate::kSeeded, seed});
    const auto found = after.files.find("/d/A");
    seen.insert(found == after.files.end() ? "neither" : found->second == Bytes{7} ? "the new file" : "the old file");
  }
  EXPECT_EQ(seen, (std::set<std::string>{"neither", "the new file", "the old file"}));
}

TEST(PowerCutFileSystemTest, TheChosenOperationAndEveryLaterOneStopWithThePowerCut) {
  Disk disk;
  disk.fs.CutPowerAt(3);
  std::unique_ptr<RecordFile> file = disk.fs.OpenRecordFile("/d/A", 1, "A").file;
  file->WriteRecord(0, Bytes{9});
  ASSERT_TRUE(disk.fs.SyncDirectory("/d"));
  EXPECT_THROW(file->Sync(), PowerCut);
  EXPECT_TRUE(disk.fs.powerCut());
  EXPECT_EQ(disk.fs.operations(), 3);
  EXPECT_THROW(file->WriteRecord(1, Bytes{1}), PowerCut);
  EXPECT_THROW(disk.fs.Erase("/d/B"), PowerCut);
  EXPECT_TRUE(disk.fs.Exists("/d/B")) << "a look changes nothing, and is left alone";
  EXPECT_EQ(disk.After(Fate::kDropped).files.at("/d/A"), (Bytes{1, 1})) << "the flush never happened";
  EXPECT_EQ(disk.fs.operations(), 3);

  // A removal is one operation per file, then one for the directory.
  Disk counted;
  ASSERT_TRUE(counted.fs.RemoveDirectoryWithFiles("/d"));
  EXPECT_EQ(counted.fs.operations(), 3);
  ASSERT_TRUE(counted.fs.WriteFileDurably("/s/M", Bytes{1}));
  EXPECT_EQ(counted.fs.operations(), 5) << "the write, then its flush";
  ASSERT_TRUE(counted.fs.SetAccess("/s/M", FileAccess{"0640 1 1"}));
  EXPECT_EQ(counted.fs.operations(), 6) << "an access given";
  ASSERT_TRUE(counted.fs.SetAccess("/s/M", FileAccess{"0640 1 1"}));
  EXPECT_EQ(counted.fs.operations(), 6) << "an access it had already writes nothing";
  ASSERT_TRUE(counted.fs.MakeDirectory("/s/N"));
  EXPECT_EQ(counted.fs.operations(), 7) << "a directory made";
}

// A seeded fate keeps some changes and drops others, the same for the
// same seed.
TEST(PowerCutFileSystemTest, ASeededFateKeepsSomeChangesAndIsRepeatable) {
  Disk disk;
  std::unique_ptr<RecordFile> file = disk.fs.OpenRecordFile("/d/A", 1, "A").file;
  for (int record = 0; record < 32; ++record) file->WriteRecord(record, Bytes{static_cast<std::uint8_t>(record + 10)});
  const DiskImage kept = disk.After(Fate::kKept);
  const DiskImage dropped = disk.After(Fate::kDropped);
  bool mixed = false;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const DiskImage seeded = disk.fs.DiskAfterPowerCut({Fate::kSeeded, seed});
    EXPECT_EQ(seeded, disk.fs.DiskAfterPowerCut({Fate::kSeeded, seed})) << "seed " << seed;
    mixed = mixed || (seeded != kept && seeded != dropped);
  }
  EXPECT_TRUE(mixed) << "some seed keeps part of the writes";
}

}  // namespace
}  // namespace rollshear::testing
