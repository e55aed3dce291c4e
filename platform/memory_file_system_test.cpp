#include "platform/memory_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk_file_system.h"
#include "platform/run_error.h"
#include "platform/scratch_directory.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each implementation with a scratch directory to work in.
struct DiskSetup {
  ScratchDirectory scratch;
  DiskFileSystem files;
  std::string root() const { return scratch.path(); }
  void MakeDirectory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path; }
};

struct MemorySetup {
  MemoryFileSystem files;
  MemorySetup() { files.AddDirectory(root()); }
  std::string root() const { return "/scratch"; }
  void MakeDirectory(const std::string& path) { files.AddDirectory(path); }
};

// The behaviour the walk relies on, the same on disk and in memory.
template <typename Implementation>
class FileSystemContractTest : public testing::Test {
 protected:
  FileSystem& files() { return setup_.files; }
  std::string PathOf(const std::string& name) const { return setup_.root() + "/" + name; }

  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) {
    OpenResult opened = files().OpenRecordFile(PathOf(name), recordSize, name);
    EXPECT_NE(opened.file, nullptr) << name << " errno " << opened.osError;
    return std::move(opened.file);
  }

  // Written through the interface itself, one byte per record.
  void MakeFile(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(files().CreateEmptyFile(PathOf(name))) << name;
    std::unique_ptr<RecordFile> file = Open(name, 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) file->WriteRecord(static_cast<std::int64_t>(i), {&bytes[i], 1});
    file->Close();
  }

  Bytes Contents(const std::string& name) {
    std::unique_ptr<RecordFile> file = Open(name, 1);
    Bytes bytes(static_cast<std::size_t>(file->LengthInBytes()));
    for (std::size_t i = 0; i < bytes.size(); ++i) file->ReadRecord(static_cast<std::int64_t>(i), {&bytes[i], 1});
    return bytes;
  }

  Implementation setup_;
};

using Implementations = testing::Types<DiskSetup, MemorySetup>;
TYPED_TEST_SUITE(FileSystemContractTest, Implementations);

TYPED_TEST(FileSystemContractTest, RecordsLieAtTheirOffsetsAndHandlesShareTheBytes) {
  ASSERT_TRUE(this->files().CreateEmptyFile(this->PathOf("NAME2.DAT")));
  std::unique_ptr<RecordFile> writer = this->Open("NAME2.DAT", 4);
  std::unique_ptr<RecordFile> reader = this->Open("NAME2.DAT", 4);
  const Bytes second = {1, 2, 3, 4};
  const Bytes first = {9, 8, 7, 6};
  writer->WriteRecord(2, second);
  writer->WriteRecord(0, first);

  EXPECT_EQ(reader->LengthInBytes(), 12);
  EXPECT_EQ(reader->SizeInRecords(), 3);
  Bytes buffer(4);
  reader->ReadRecord(2, buffer);
  EXPECT_EQ(buffer, second);
  reader->ReadRecord(1, buffer);
  EXPECT_EQ(buffer, Bytes(4, 0)) << "the gap reads as zero bytes";
  writer->Sync();
  writer->Close();
  writer->Close();  // a second close does nothing
  reader->Close();
  EXPECT_EQ(this->Contents("NAME2.DAT"), (Bytes{9, 8, 7, 6, 0, 0, 0, 0, 1, 2, 3, 4}));
}

TYPED_TEST(FileSystemContractTest, RecordNotWhollyWithinTheFileFailsNamingFileAndRecord) {
  this->MakeFile("MARR2.DAT", Bytes(10, 0x55));  // two whole records of 4 and a part
  std::unique_ptr<RecordFile> file = this->Open("MARR2.DAT", 4);
  EXPECT_EQ(file->SizeInRecords(), 2);
  Bytes buffer(4);
  file->ReadRecord(1, buffer);
  EXPECT_EQ(buffer, Bytes(4, 0x55));
  for (std::int64_t record : {2, 3, 70000, -1}) {
    try {
      file->ReadRecord(record, buffer);
      ADD_FAILURE() << "record " << record << " was read";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::kReadFailed) << "record " << record;
      EXPECT_EQ(error.file(), "MARR2.DAT") << "record " << record;
      EXPECT_EQ(error.record(), record);
    }
  }
}

TYPED_TEST(FileSystemContractTest, RenameNeverReplacesAnExistingFile) {
  this->MakeFile("name2.tmp", {1});
  this->MakeFile("name2.dat", {2});
  EXPECT_FALSE(this->files().RenameNoReplace(this->PathOf("name2.tmp"), this->PathOf("name2.dat")));
  EXPECT_EQ(this->Contents("name2.tmp"), Bytes{1});
  EXPECT_EQ(this->Contents("name2.dat"), Bytes{2});

  EXPECT_TRUE(this->files().Erase(this->PathOf("name2.dat")));
  EXPECT_TRUE(this->files().RenameNoReplace(this->PathOf("name2.tmp"), this->PathOf("name2.dat")));
  EXPECT_FALSE(this->files().Exists(this->PathOf("name2.tmp")));
  EXPECT_EQ(this->Contents("name2.dat"), Bytes{1});
  EXPECT_FALSE(this->files().RenameNoReplace(this->PathOf("missing"), this->PathOf("other")));
}

TYPED_TEST(FileSystemContractTest, EraseAndCreateAndTheReadProbe) {
  this->MakeFile("ALPHA.DAT", {1, 2, 3});
  this->setup_.MakeDirectory(this->PathOf("sub"));
  EXPECT_TRUE(this->files().CanOpenForReading(this->PathOf("ALPHA.DAT")));
  EXPECT_FALSE(this->files().CanOpenForReading(this->PathOf("sub"))) << "a directory is no text file";
  EXPECT_FALSE(this->files().CanOpenForReading(this->PathOf("missing")));
  EXPECT_TRUE(this->files().Exists(this->PathOf("sub")));

  EXPECT_TRUE(this->files().CreateEmptyFile(this->PathOf("ALPHA.DAT")));
  EXPECT_EQ(this->Contents("ALPHA.DAT"), Bytes{}) << "an existing file is emptied";
  EXPECT_FALSE(this->files().CreateEmptyFile(this->PathOf("nowhere/x"))) << "its directory is missing";

  EXPECT_TRUE(this->files().Erase(this->PathOf("ALPHA.DAT")));
  EXPECT_FALSE(this->files().Exists(this->PathOf("ALPHA.DAT")));
  EXPECT_FALSE(this->files().Erase(this->PathOf("ALPHA.DAT")));
  EXPECT_FALSE(this->files().Erase(this->PathOf("sub")));
}

TYPED_TEST(FileSystemContractTest, OpenFailsOnMissingFilesAndDirectories) {
  this->setup_.MakeDirectory(this->PathOf("INDIV2.DAT"));
  OpenResult directory = this->files().OpenRecordFile(this->PathOf("INDIV2.DAT"), 92, "INDIV2.DAT");
  EXPECT_EQ(directory.file, nullptr);
  EXPECT_EQ(directory.osError, EISDIR);
  OpenResult missing = this->files().OpenRecordFile(this->PathOf("indiv2.dat"), 92, "INDIV2.DAT");
  EXPECT_EQ(missing.file, nullptr);
  EXPECT_EQ(missing.osError, ENOENT);
}

TYPED_TEST(FileSystemContractTest, ListsEntriesInNameOrderWithoutDotEntries) {
  this->MakeFile("name2.dat", {});
  this->MakeFile("INDIV2.DAT", {});
  this->setup_.MakeDirectory(this->PathOf("backup"));
  this->MakeFile("backup/inner", {});
  EXPECT_EQ(this->files().ListDirectory(this->setup_.root()),
            (std::vector<std::string>{"INDIV2.DAT", "backup", "name2.dat"}));
  EXPECT_EQ(this->files().ListDirectory(this->setup_.root() + "/"),
            (std::vector<std::string>{"INDIV2.DAT", "backup", "name2.dat"}));
  EXPECT_TRUE(this->files().ListDirectory(this->PathOf("missing")).empty());
}

// Fault injection and the fake's own services.

TEST(MemoryFileSystemTest, TheChosenWriteFailsAndChangesNothing) {
  MemoryFileSystem files;
  files.SetFile("/data/NAME2.TMP", {});
  std::unique_ptr<RecordFile> file = files.OpenRecordFile("/data/NAME2.TMP", 2, "NAME2.TMP").file;
  ASSERT_NE(file, nullptr);
  file->WriteRecord(0, Bytes{1, 1});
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
  file->WriteRecord(2, Bytes{4, 4});
  EXPECT_EQ(files.writeCount(), 4);
  EXPECT_EQ(files.GetFile("/data/NAME2.TMP"), (Bytes{1, 1, 2, 2, 4, 4}));
}

TEST(MemoryFileSystemTest, EraseAndRenameFailWhereAsked) {
  MemoryFileSystem files;
  files.SetFile("/d/name2.dat", {1});
  files.SetFile("/d/name2.tmp", {2});
  files.FailErase("/d/name2.dat");
  EXPECT_FALSE(files.Erase("/d/name2.dat"));
  EXPECT_TRUE(files.Exists("/d/name2.dat"));

  files.SetFile("/e/name2.tmp", {3});
  files.FailRename("/e/name2.tmp");
  EXPECT_FALSE(files.RenameNoReplace("/e/name2.tmp", "/e/name2.dat"));
  EXPECT_EQ(files.FilePaths(), (std::vector<std::string>{"/d/name2.dat", "/d/name2.tmp", "/e/name2.tmp"}));
}

TEST(MemoryFileSystemTest, SetFileAddsItsDirectoriesAndHomeIsSettable) {
  MemoryFileSystem files;
  files.SetFile("/home/ann/paf//INDIV2.DAT", {7});
  EXPECT_EQ(files.ListDirectory("/home"), std::vector<std::string>{"ann"});
  EXPECT_EQ(files.GetFile("/home/ann/paf/INDIV2.DAT"), Bytes{7});
  EXPECT_EQ(files.GetFile("/home/ann/paf/indiv2.dat"), std::nullopt) << "names keep their letter case";
  EXPECT_EQ(files.HomeDirectory(), "/home/user");
  files.SetHomeDirectory("/home/ann");
  EXPECT_EQ(files.HomeDirectory(), "/home/ann");
}

}  // namespace
}  // namespace rollshear
