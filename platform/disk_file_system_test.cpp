#include "platform/disk_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/memory_file_system.h"
#include "platform/run_error.h"
#include "platform/scratch_directory.h"

// The behaviour shared with the memory file system is tested on both in
// memory_file_system_test.cpp; here is what only the disk has.

namespace rollshear {
namespace {

TEST(DiskFileSystemTest, WrittenRecordsAreOnDiskAtOnce) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string path = scratch.path() + "/indiv2.dat";
  ASSERT_TRUE(files.CreateEmptyFile(path));
  OpenResult opened = files.OpenRecordFile(path, 3, "INDIV2.DAT");
  ASSERT_NE(opened.file, nullptr);
  const std::uint8_t record[] = {'a', 'b', 'c'};
  const std::uint8_t inPlace[] = {'x', 'y', 'z'};
  opened.file->WriteRecord(1, record);    // past the end
  opened.file->WriteRecord(0, inPlace);   // within the file

  std::ifstream onDisk(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(onDisk), {}};
  EXPECT_EQ(bytes, "xyzabc") << "seen by another reader before any close";
}

using Bytes = std::vector<std::uint8_t>;

void PutFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

std::unique_ptr<RecordFile> OpenOrFail(FileSystem& files, const std::string& path, std::size_t recordSize) {
  OpenResult opened = files.OpenRecordFile(path, recordSize, "NAME2.TMP");
  EXPECT_NE(opened.file, nullptr) << path << " errno " << opened.osError;
  return std::move(opened.file);
}

// The bytes at |offset| as another reader of the file sees them.
Bytes ReadAt(const std::string& path, std::int64_t offset, std::size_t size) {
  Bytes bytes(size);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(pread(fd, bytes.data(), size, static_cast<off_t>(offset)), static_cast<ssize_t>(size)) << "offset " << offset;
  close(fd);
  return bytes;
}

Bytes Filled(std::size_t size, std::int64_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + static_cast<std::int64_t>(i) + 1);
  return bytes;
}

// The name file's pattern: each new node is appended, then an earlier one
// read and rewritten in place; at the end a write leaves a gap, and a run of
// records across it is read back. Gives every byte read, in order.
Bytes GrowLikeTheNameFile(RecordFile& file, std::int64_t firstNew, std::int64_t count) {
  const std::size_t size = file.recordSize();
  Bytes seen;
  Bytes record(size);
  const std::int64_t end = firstNew + count;
  for (std::int64_t n = firstNew; n < end; ++n) {
    file.WriteRecord(n, Filled(size, n));
    const std::int64_t parent = n - 1 - n % 5;
    if (parent < 0) continue;
    file.ReadRecord(parent, record);
    seen.insert(seen.end(), record.begin(), record.end());
    record[0] = static_cast<std::uint8_t>(n);
    file.WriteRecord(parent, record);
  }
  file.WriteRecord(end + 3, Filled(size, -1));
  Bytes run(6 * size);  // the last two appended, the gap and the record after it
  file.ReadRecords(end - 2, run);
  seen.insert(seen.end(), run.begin(), run.end());
  return seen;
}

// The same writes and reads on the disk and in memory give the same bytes,
// from files that end before, at and past a page's end, and mid-record.
TEST(DiskFileSystemTest, AGrowingFileHoldsWhatTheSameWritesGiveInMemory) {
  constexpr std::size_t kRecordSize = 21;
  constexpr std::int64_t kNewRecords = 700;  // several pages beyond the first end
  constexpr std::size_t kInitialLengths[] = {0, 50, 4095, 4096, 4200};
  for (std::size_t initialLength : kInitialLengths) {
    SCOPED_TRACE("initial length " + std::to_string(initialLength));
    const Bytes initial = Filled(initialLength, 7);
    const auto firstNew = static_cast<std::int64_t>(initialLength / kRecordSize);

    MemoryFileSystem memory;
    memory.SetFile("/data/NAME2.TMP", initial);
    std::unique_ptr<RecordFile> inMemory = OpenOrFail(memory, "/data/NAME2.TMP", kRecordSize);
    const Bytes seenInMemory = GrowLikeTheNameFile(*inMemory, firstNew, kNewRecords);
    const Bytes expected = *memory.GetFile("/data/NAME2.TMP");

    ScratchDirectory scratch;
    DiskFileSystem disk;
    const std::string path = scratch.path() + "/NAME2.TMP";
    PutFile(path, initial);
    std::unique_ptr<RecordFile> onDisk = OpenOrFail(disk, path, kRecordSize);
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(GrowLikeTheNameFile(*onDisk, firstNew, kNewRecords), seenInMemory);
    EXPECT_EQ(disk.ReadWholeFile(path), expected) << "before the flush";
    EXPECT_EQ(onDisk->LengthInBytes(), static_cast<std::int64_t>(expected.size()));
    onDisk->Sync();
    onDisk->Close();
    EXPECT_EQ(disk.ReadWholeFile(path), expected) << "after the close";
  }
}

// A file grown ahead of its writes reads as zeros to its new end, takes
// writes in place there, and holds what the same steps give in memory; a
// file already as long is left as it is.
TEST(DiskFileSystemTest, GrowingAheadGivesZerosAndWhatMemoryGives) {
  constexpr std::size_t kRecordSize = 21;
  const struct {
    std::size_t initialLength;
    std::int64_t growTo;
  } cases[] = {{0, 0}, {0, 21 * 700}, {50, 21 * 3}, {4096, 21 * 200}, {21 * 10, 21 * 4}, {30, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.initialLength) + " to " + std::to_string(c.growTo));
    const Bytes initial = Filled(c.initialLength, 3);
    const auto grow = [&](FileSystem& files, const std::string& path) {
      std::unique_ptr<RecordFile> file = OpenOrFail(files, path, kRecordSize);
      file->GrowTo(c.growTo);
      EXPECT_EQ(file->LengthInBytes(), std::max<std::int64_t>(c.growTo, static_cast<std::int64_t>(initial.size())));
      const std::int64_t last = file->SizeInRecords() - 1;
      if (last >= 0) file->WriteRecord(last, Filled(kRecordSize, 9));
      file->Close();
      return *files.ReadWholeFile(path);
    };
    MemoryFileSystem memory;
    memory.SetFile("/data/NAME2.TMP", initial);
    ScratchDirectory scratch;
    DiskFileSystem disk;
    const std::string path = scratch.path() + "/NAME2.TMP";
    PutFile(path, initial);
    const Bytes expected = grow(memory, "/data/NAME2.TMP");
    EXPECT_EQ(grow(disk, path), expected);
    const auto grownLength = static_cast<std::size_t>(std::max<std::int64_t>(c.growTo, 0));
    for (std::size_t i = initial.size(); i + kRecordSize < grownLength; ++i) {
      ASSERT_EQ(expected[i], 0) << "byte " << i;
    }
  }
}

// Making records ready to be written changes no byte of the file, for any
// range: within it, over its partial last record, past its end, or absurd.
TEST(DiskFileSystemTest, PreparingWritesChangesNothing) {
  constexpr std::size_t kRecordSize = 21;
  const Bytes initial = Filled(kRecordSize * 300 + 5, 7);
  ScratchDirectory scratch;
  DiskFileSystem disk;
  const std::string path = scratch.path() + "/INDIV2.DAT";
  PutFile(path, initial);
  std::unique_ptr<RecordFile> file = OpenOrFail(disk, path, kRecordSize);
  const struct {
    std::int64_t first;
    std::int64_t count;
  } ranges[] = {{0, 4},  {3, 4096}, {299, 1},  {300, 1}, {301, 5},
                {-1, 3}, {0, 0},    {5, -2},   {std::numeric_limits<std::int64_t>::max(), 1},
                {1, std::numeric_limits<std::int64_t>::max()}};
  for (const auto& range : ranges) {
    file->PrepareWriting(range.first, range.count);
    EXPECT_EQ(*disk.ReadWholeFile(path), initial) << "records " << range.first << " + " << range.count;
  }
  const Bytes record = Filled(kRecordSize, 9);
  file->WriteRecord(299, record);
  Bytes expected = initial;
  std::copy(record.begin(), record.end(), expected.begin() + kRecordSize * 299);
  file->Close();
  EXPECT_EQ(*disk.ReadWholeFile(path), expected);
}

// A process killed without a flush or a close leaves every write made.
TEST(DiskFileSystemTest, AKilledWriterLeavesItsWritesInTheFile) {
  ScratchDirectory scratch;
  const std::string path = scratch.path() + "/INDIV2.DAT";
  PutFile(path, Bytes(12, 0x55));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DiskFileSystem files;
    OpenResult opened = files.OpenRecordFile(path, 4, "INDIV2.DAT");
    if (!opened.file) _exit(1);
    opened.file->WriteRecord(1, Bytes{1, 2, 3, 4});  // in place
    opened.file->WriteRecord(3, Bytes{5, 6, 7, 8});  // past the end
    opened.file->WriteRecord(3, Bytes{9, 9, 9, 9});  // in place now
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  DiskFileSystem files;
  EXPECT_EQ(files.ReadWholeFile(path), (Bytes{0x55, 0x55, 0x55, 0x55, 1, 2, 3, 4, 0x55, 0x55, 0x55, 0x55, 9, 9, 9, 9}));
}

// A file grows by far more than the room it had when opened; records at its
// far end and in the gap before it still read and write. The files are
// sparse: their length costs no disk space.
TEST(DiskFileSystemTest, RecordsFarBeyondTheOpeningLengthReadAndWrite) {
  constexpr std::size_t kRecordSize = 21;
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  struct Case {
    const char* name;
    std::int64_t initialLength;
    std::int64_t farOffset;
  };
  constexpr Case kCases[] = {
      {"empty file, written 80 MiB on", 0, 80 * kMiB},
      {"100 MiB file, its last record", 100 * kMiB, 100 * kMiB - static_cast<std::int64_t>(kRecordSize)},
      {"100 MiB file, written 250 MiB on", 100 * kMiB, 250 * kMiB},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    DiskFileSystem files;
    const std::string path = scratch.path() + "/NAME2.TMP";
    ASSERT_TRUE(files.CreateEmptyFile(path));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.initialLength)), 0);
    const std::int64_t far = c.farOffset / static_cast<std::int64_t>(kRecordSize);
    const std::int64_t middle = far / 2;
    const std::int64_t farByte = far * static_cast<std::int64_t>(kRecordSize);
    const std::int64_t middleByte = middle * static_cast<std::int64_t>(kRecordSize);

    std::unique_ptr<RecordFile> file = OpenOrFail(files, path, kRecordSize);
    ASSERT_NE(file, nullptr);
    Bytes record(kRecordSize);
    for (int round = 0; round < 2; ++round) {  // the second rewrites what the first wrote
      file->WriteRecord(far, Filled(kRecordSize, round));
      file->ReadRecord(far, record);
      EXPECT_EQ(record, Filled(kRecordSize, round)) << "round " << round;
      EXPECT_EQ(ReadAt(path, farByte, kRecordSize), Filled(kRecordSize, round)) << "round " << round;
    }
    file->ReadRecord(middle, record);
    EXPECT_EQ(record, Bytes(kRecordSize, 0)) << "the gap reads as zero bytes";
    file->WriteRecord(middle, Filled(kRecordSize, 9));
    EXPECT_EQ(ReadAt(path, middleByte, kRecordSize), Filled(kRecordSize, 9));
    EXPECT_EQ(file->LengthInBytes(), std::max(c.initialLength, farByte + static_cast<std::int64_t>(kRecordSize)));
    file->Sync();
    file->Close();

    std::unique_ptr<RecordFile> reopened = OpenOrFail(files, path, kRecordSize);
    ASSERT_NE(reopened, nullptr);
    reopened->ReadRecord(far, record);
    EXPECT_EQ(record, Filled(kRecordSize, 1)) << "reopened";
    reopened->ReadRecord(middle, record);
    EXPECT_EQ(record, Filled(kRecordSize, 9)) << "reopened";
  }
}

// Records that end past the file's end fail, also where the end lies inside
// a page or on a page's edge.
TEST(DiskFileSystemTest, ReadsPastTheEndFailNamingFileAndRecord) {
  struct Case {
    std::size_t fileLength;
    std::size_t recordSize;
    std::int64_t record;
    std::size_t records;  // read at once
  };
  constexpr Case kCases[] = {
      {0, 21, 0, 1},        {4096, 64, 64, 1},  {4096, 64, 60, 5}, {4096, 64, 1000, 1},
      {4210, 21, 200, 1},   {4210, 21, 199, 2}, {4210, 21, -1, 1}, {50, 21, 2, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("length " + std::to_string(c.fileLength) + ", record size " + std::to_string(c.recordSize) +
                 ", records " + std::to_string(c.record) + " + " + std::to_string(c.records));
    ScratchDirectory scratch;
    DiskFileSystem files;
    const std::string path = scratch.path() + "/MARR2.DAT";
    PutFile(path, Filled(c.fileLength, 3));
    OpenResult opened = files.OpenRecordFile(path, c.recordSize, "MARR2.DAT");
    ASSERT_NE(opened.file, nullptr);
    Bytes buffer(c.records * c.recordSize);
    try {
      if (c.records == 1) {
        opened.file->ReadRecord(c.record, buffer);
      } else {
        opened.file->ReadRecords(c.record, buffer);
      }
      ADD_FAILURE() << "read";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::kReadFailed);
      EXPECT_EQ(error.file(), "MARR2.DAT");
      EXPECT_EQ(error.record(), c.record);
    }
  }
}

TEST(DiskFileSystemTest, NewFilesTakeTheUmask) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string path = scratch.path() + "/name2.tmp";
  mode_t previous = umask(022);
  const bool created = files.CreateEmptyFile(path);
  umask(previous);
  ASSERT_TRUE(created);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// Puts an environment variable back as it was when the test ends.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(DiskFileSystemTest, HomeDirectoryComesWithoutTrailingSlash) {
  SavedVariable home("HOME");
  DiskFileSystem files;
  setenv("HOME", "/home/ann/", 1);
  EXPECT_EQ(files.HomeDirectory(), "/home/ann");
  unsetenv("HOME");
  EXPECT_FALSE(files.HomeDirectory().ends_with('/')) << "from the password database";
}

TEST(DiskFileSystemTest, StateDirectoryIsAnAbsoluteXdgStateHomeElseUnderHome) {
  SavedVariable home("HOME");
  SavedVariable state("XDG_STATE_HOME");
  setenv("HOME", "/home/ann", 1);
  struct Case {
    const char* xdgStateHome;  // null: unset
    const char* expected;
  };
  constexpr Case kCases[] = {
      {"/scratch/state", "/scratch/state"},
      {"/scratch/state//", "/scratch/state"},
      {nullptr, "/home/ann/.local/state"},
      {"", "/home/ann/.local/state"},
      {"relative/state", "/home/ann/.local/state"},
  };
  DiskFileSystem files;
  for (const Case& c : kCases) {
    if (c.xdgStateHome) {
      setenv("XDG_STATE_HOME", c.xdgStateHome, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(files.StateDirectory(), c.expected) << "XDG_STATE_HOME " << (c.xdgStateHome ? c.xdgStateHome : "unset");
  }
}

TEST(DiskFileSystemTest, AbsolutePathTakesARelativePathFromTheCurrentDirectory) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  ASSERT_TRUE(files.MakeDirectories(scratch.path() + "/paf"));
  const std::optional<std::string> root = files.AbsolutePath(scratch.path());
  ASSERT_TRUE(root.has_value());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  const std::optional<std::string> relative = files.AbsolutePath("paf/");
  const std::optional<std::string> dotted = files.AbsolutePath("./paf/../paf");
  std::filesystem::current_path(previous);
  EXPECT_EQ(relative, *root + "/paf");
  EXPECT_EQ(dotted, *root + "/paf");
}

TEST(DiskFileSystemTest, TimestampsAreUtcInTheirOneForm) {
  EXPECT_EQ(FormatUtcTimestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtcTimestamp(951868799), "2000-02-29T23:59:59Z");
  DiskFileSystem files;
  const std::string now = files.UtcTimestamp();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << now;
}

// A file size limit makes the write stop short, then fail, as a full disk
// would.
TEST(DiskFileSystemTest, AFailedDurableWriteLeavesNoFileBehind) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string path = scratch.path() + "/INDIV2.DAT.part";
  const std::vector<std::uint8_t> bytes(4096, 0x41);
  rlimit previousLimit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
  rlimit small = previousLimit;
  small.rlim_cur = 1000;
  void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = files.WriteFileDurably(path, bytes);
  setrlimit(RLIMIT_FSIZE, &previousLimit);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_FALSE(files.Exists(path));
}

}  // namespace
}  // namespace rollshear
