#include "platform/disk_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_file_system.h"
#include "platform/run_error.h"
#include "platform/posix/test_process.h"
#include "platform/scratch_directory.h"

// The behaviour shared with the memory file system is tested on both in
// memory_file_system_test.cpp; here is what only the disk has.

namespace rollshear {
namespace {

using testing::AsUnlistedUser;
using testing::InChild;
using testing::kNoOtherUser;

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

// A large file is read in parts side by side: every size reads whole, the
// parts' ends falling anywhere.
TEST(DiskFileSystemTest, ALargeFileIsReadWhole) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t size : {4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 3, 9 * kMiB + 5}) {
    SCOPED_TRACE("size " + std::to_string(size));
    Bytes bytes(size);
    for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<std::uint8_t>(at * 7 + at / 4093);
    ScratchDirectory scratch;
    const std::string path = scratch.path() + "/INDIV2.DAT";
    PutFile(path, bytes);
    EXPECT_EQ(DiskFileSystem().ReadWholeFile(path), bytes);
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

// A data directory's own files take the umask, as a user's files do; what
// the backup store keeps, and a new name file until it takes the access of
// the one it replaces, is its user's alone, whatever the umask (even one
// that takes the owner's own bits).
TEST(DiskFileSystemTest, NewFilesTakeTheUmaskOrAreTheUsersAlone) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  const struct {
    const char* how;
    std::function<bool(const std::string&)> create;
    mode_t underUmask022;  // 0: its user's alone, whatever the umask
  } creators[] = {
      {"CreateEmptyFile", [&](const std::string& path) { return files.CreateEmptyFile(path); }, 0644},
      {"MakeDirectories", [&](const std::string& path) { return files.MakeDirectories(path + "/inner"); }, 0755},
      {"CreateRecordFile",
       [&](const std::string& path) { return files.CreateRecordFile(path, 1, "NAME2.TMP").file != nullptr; }, 0},
      {"WriteFileDurably", [&](const std::string& path) { return files.WriteFileDurably(path, bytes); }, 0},
      {"MakeDirectory", [&](const std::string& path) { return files.MakeDirectory(path); }, 0},
  };
  for (const mode_t mask : {mode_t{022}, mode_t{0277}}) {
    for (const auto& creator : creators) {
      if (creator.underUmask022 != 0 && mask != 022) continue;
      SCOPED_TRACE(std::string(creator.how) + " under umask " + std::to_string(mask));
      const std::string path = scratch.path() + "/" + creator.how + std::to_string(mask);
      mode_t previous = umask(mask);
      const bool created = creator.create(path);
      umask(previous);
      ASSERT_TRUE(created);
      struct stat status {};
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      const mode_t own = S_ISDIR(status.st_mode) ? 0700 : 0600;
      EXPECT_EQ(status.st_mode & 0777, creator.underUmask022 != 0 ? creator.underUmask022 : own);
    }
  }
}

void MakeSocketAt(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  std::copy(path.begin(), path.end(), address.sun_path);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  close(fd);  // the name stays, leading to no socket anyone listens on
}

// A FIFO without a writer would hold a blocking open or read for ever, and
// /dev/zero would be read without end: each is refused at once.
TEST(DiskFileSystemTest, NothingButARegularFileIsOpenedOrReadAndNothingIsWaitedFor) {
  ScratchDirectory scratch;
  const std::string fifo = scratch.path() + "/INDIV2.DAT";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string linkToZero = scratch.path() + "/MARR2.DAT";
  ASSERT_EQ(symlink("/dev/zero", linkToZero.c_str()), 0);
  const std::string socketName = scratch.path() + "/NAME2.DAT";
  MakeSocketAt(socketName);
  const std::string directory = scratch.path() + "/ALPHA.DAT";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::string path;
    int openError;
    FileKind kind;
    bool symbolicLink;
  };
  const Case cases[] = {
      {"a FIFO", fifo, kNotRegularFileError, FileKind::kSpecial, false},
      {"a link to /dev/zero", linkToZero, kNotRegularFileError, FileKind::kSpecial, true},
      {"/dev/null", "/dev/null", kNotRegularFileError, FileKind::kSpecial, false},
      {"a socket", socketName, kNotRegularFileError, FileKind::kSpecial, false},
      {"a directory", directory, EISDIR, FileKind::kDirectory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InChild([&] { return DiskFileSystem().OpenRecordFile(c.path, 4, "INDIV2.DAT").osError; }), c.openError)
        << "OpenRecordFile's error; nothing when it waited";
    EXPECT_EQ(InChild([&] { return DiskFileSystem().ReadWholeFile(c.path) ? 1 : 0; }), 0)
        << "ReadWholeFile gave bytes (1) or waited (nothing)";
    EXPECT_EQ(InChild([&] { return DiskFileSystem().HoldForChange(c.path).hold ? 1 : 0; }), 0)
        << "HoldForChange held it (1) or waited (nothing)";
    const std::optional<FileStatus> status = DiskFileSystem().StatusOf(c.path);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind, c.kind);
    EXPECT_EQ(status->symbolicLink, c.symbolicLink);
  }
}

TEST(DiskFileSystemTest, StatusTellsTheLinkFromWhereItLeads) {
  ScratchDirectory scratch;
  const std::string real = std::filesystem::canonical(scratch.path()).string();
  const std::string file = scratch.path() + "/INDIV2.DAT";
  PutFile(file, Bytes(7, 1));
  const std::string shared = scratch.path() + "/shared";
  PutFile(shared, Bytes(3, 1));
  ASSERT_EQ(link(shared.c_str(), (scratch.path() + "/other-name").c_str()), 0);
  const auto linkTo = [&](const std::string& target, const std::string& name) {
    const std::string path = scratch.path() + "/" + name;
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << name;
    return path;
  };
  const std::string toFile = linkTo(file, "to-file");
  struct Case {
    const char* what;
    std::string path;
    FileKind kind;
    bool symbolicLink;
    std::uint64_t size;
    std::uint64_t names;
    std::string linkTarget;
  };
  const Case cases[] = {
      {"a file", file, FileKind::kRegular, false, 7, 1, ""},
      {"a file with another name", shared, FileKind::kRegular, false, 3, 2, ""},
      {"a link to a file", toFile, FileKind::kRegular, true, 7, 1, real + "/INDIV2.DAT"},
      {"a link to a link to a file", linkTo(toFile, "to-link"), FileKind::kRegular, true, 7, 1, real + "/INDIV2.DAT"},
      {"a link to a directory", linkTo(scratch.path(), "to-directory"), FileKind::kDirectory, true, 0, 1, real},
      {"a dangling link", linkTo("nowhere", "dangling"), FileKind::kMissing, true, 0, 1, "nowhere"},
      {"a link to itself", linkTo(scratch.path() + "/loop", "loop"), FileKind::kMissing, true, 0, 1,
       scratch.path() + "/loop"},
      {"a name below a link to a file", toFile + "/below", FileKind::kMissing, false, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<FileStatus> status = DiskFileSystem().StatusOf(c.path);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind, c.kind);
    EXPECT_EQ(status->symbolicLink, c.symbolicLink);
    EXPECT_EQ(status->size, c.size);
    EXPECT_EQ(status->names, c.names);
    EXPECT_EQ(status->linkTarget, c.linkTarget);
  }
}

TEST(DiskFileSystemTest, ALinkToARegularFileOpensAndReadsIt) {
  ScratchDirectory scratch;
  const std::string file = scratch.path() + "/INDIV2.DAT";
  PutFile(file, Bytes{1, 2, 3, 4});
  const std::string link = scratch.path() + "/indiv2.dat";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  DiskFileSystem files;
  EXPECT_EQ(files.ReadWholeFile(link), (Bytes{1, 2, 3, 4}));
  std::unique_ptr<RecordFile> opened = OpenOrFail(files, link, 2);
  ASSERT_NE(opened, nullptr);
  opened->WriteRecord(1, Bytes{9, 9});
  opened->Close();
  EXPECT_EQ(files.ReadWholeFile(file), (Bytes{1, 2, 9, 9})) << "written through the link";
}

#ifdef __linux__
struct DescriptorFlags {
  int status;      // F_GETFL
  int descriptor;  // F_GETFD
};

// The flags of the descriptor this process has open on |path|; nothing when
// it has none.
std::optional<DescriptorFlags> FlagsOfDescriptorOn(const std::string& path) {
  const std::filesystem::path canonical = std::filesystem::canonical(path);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) != canonical) continue;
    const int fd = std::stoi(entry.path().filename().string());
    return DescriptorFlags{fcntl(fd, F_GETFL), fcntl(fd, F_GETFD)};
  }
  return std::nullopt;
}

// The open does not wait on a FIFO; what it opened must not keep that, nor
// pass into programs the process starts.
TEST(DiskFileSystemTest, ARecordFileBlocksAsUsualAndClosesOnExec) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string existing = scratch.path() + "/INDIV2.DAT";
  PutFile(existing, Bytes{1, 2});
  const std::string created = scratch.path() + "/NAME2.TMP";
  const struct {
    const char* how;
    std::string path;
    std::function<OpenResult()> open;
  } opens[] = {
      {"OpenRecordFile", existing, [&] { return files.OpenRecordFile(existing, 2, "INDIV2.DAT"); }},
      {"CreateRecordFile", created, [&] { return files.CreateRecordFile(created, 2, "NAME2.TMP"); }},
  };
  for (const auto& open : opens) {
    SCOPED_TRACE(open.how);
    const OpenResult opened = open.open();
    ASSERT_NE(opened.file, nullptr) << "errno " << opened.osError;
    const std::optional<DescriptorFlags> flags = FlagsOfDescriptorOn(open.path);
    ASSERT_TRUE(flags.has_value()) << "no descriptor open on " << open.path;
    EXPECT_EQ(flags->status & O_NONBLOCK, 0) << "O_NONBLOCK is for the open alone";
    EXPECT_EQ(flags->status & O_ACCMODE, O_RDWR);
    EXPECT_NE(flags->descriptor & FD_CLOEXEC, 0);
  }
}
#endif

// O_EXCL: a name that exists as a link, even one leading nowhere, is not
// written through.
TEST(DiskFileSystemTest, CreateRecordFileFollowsNoLink) {
  ScratchDirectory scratch;
  const std::string target = scratch.path() + "/NAME2.DAT";
  PutFile(target, Bytes{1, 2, 3});
  const std::string nowhere = scratch.path() + "/nowhere";
  const struct {
    const char* what;
    std::string leadsTo;
  } links[] = {{"a link to a file", target}, {"a dangling link", nowhere}};
  DiskFileSystem files;
  for (const auto& link : links) {
    SCOPED_TRACE(link.what);
    const std::string path = scratch.path() + "/NAME2.TMP";
    ASSERT_EQ(symlink(link.leadsTo.c_str(), path.c_str()), 0);
    const OpenResult created = files.CreateRecordFile(path, 1, "NAME2.TMP");
    EXPECT_EQ(created.file, nullptr);
    EXPECT_EQ(created.osError, EEXIST);
    EXPECT_EQ(files.ReadWholeFile(target), (Bytes{1, 2, 3})) << "the file a link leads to is untouched";
    EXPECT_FALSE(files.Exists(nowhere)) << "nothing is made where a link leads";
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

// What a hostile user may plant under a scratch name before the write: the
// write removes it without following or opening it and writes a file of
// its own; what a link led to is untouched, and a FIFO is never waited on.
// A directory of the name stays, and the write fails.
TEST(DiskFileSystemTest, ADurableWriteTakesItsNameFromWhateverHadIt) {
  ScratchDirectory scratch;
  const std::string target = scratch.path() + "/victim";
  PutFile(target, Bytes{1, 2, 3});
  const std::string elsewhere = scratch.path() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
    bool written;
  } cases[] = {
      {"nothing", [](const std::string&) {}, true},
      {"a file left by a write cut short", [](const std::string& path) { PutFile(path, Bytes(9, 7)); }, true},
      {"a link to another file", [&](const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); },
       true},
      {"a dangling link",
       [&](const std::string& path) { ASSERT_EQ(symlink((elsewhere + "/new").c_str(), path.c_str()), 0); }, true},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, true},
      {"a link to /dev/null", [](const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); },
       true},
      {"a directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, false},
      {"a link to a directory",
       [&](const std::string& path) { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); }, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch.path() + "/.rollshear-INDIV2.DAT" + std::to_string(++n);
    c.plant(path);
    const std::optional<int> written =
        InChild([&] { return DiskFileSystem().WriteFileDurably(path, Bytes{4, 5}) ? 1 : 0; });
    ASSERT_TRUE(written.has_value()) << "the write waited";
    EXPECT_EQ(*written, c.written ? 1 : 0);
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    if (c.written) {
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(status.st_mode & 0777, 0600u);
      EXPECT_EQ(DiskFileSystem().ReadWholeFile(path), (Bytes{4, 5}));
    } else {
      EXPECT_TRUE(S_ISDIR(status.st_mode)) << "a directory of the name stays";
    }
    EXPECT_EQ(DiskFileSystem().ReadWholeFile(target), (Bytes{1, 2, 3})) << "what a link led to is untouched";
    EXPECT_EQ(DiskFileSystem().ListDirectory(elsewhere), std::vector<std::string>{}) << "nothing made through a link";
  }
}

// A symbolic link at |path| that leads to |target|; its path.
std::string LinkTo(const std::string& target, const std::string& path) {
  EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  return path;
}

// A new directory at |path| of |mode|; its path.
std::string MadeDirectory(const std::string& path, mode_t mode) {
  EXPECT_EQ(mkdir(path.c_str(), mode), 0) << path;
  return path;
}

// A new directory of the store's own: a name taken in any form, a link to a
// directory included, is refused, so that nothing is ever made in a place
// a link leads to.
TEST(DiskFileSystemTest, MakeDirectoryTakesOnlyAFreeName) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string elsewhere = MadeDirectory(scratch.path() + "/elsewhere", 0755);
  const std::string link = LinkTo(elsewhere, scratch.path() + "/link");
  const std::string dangling = LinkTo(elsewhere + "/new", scratch.path() + "/dangling");
  for (const std::string& taken : {elsewhere, link, dangling}) {
    EXPECT_FALSE(files.MakeDirectory(taken)) << taken;
  }
  EXPECT_FALSE(files.Exists(elsewhere + "/new"));
  struct stat status {};
  ASSERT_EQ(stat(elsewhere.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u) << "an existing directory is left as it is";
  EXPECT_TRUE(files.MakeDirectory(scratch.path() + "/new"));
}

// The access a file takes from another: its permission bits and, where
// the process may set them, its owner and group; never through a link, and
// never waiting on a FIFO in the file's place.
TEST(DiskFileSystemTest, AFileTakesTheAccessOfAnother) {
  ScratchDirectory scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  DiskFileSystem files;
  const std::string model = scratch.path() + "/NAME2.DAT";
  PutFile(model, Bytes{1});
  ASSERT_EQ(chmod(model.c_str(), 0640), 0);
  const std::string copy = scratch.path() + "/NAME2.TMP";
  ASSERT_TRUE(files.WriteFileDurably(copy, Bytes{2}));
  const std::optional<FileAccess> access = files.AccessOf(model);
  ASSERT_TRUE(access);
  EXPECT_EQ(access->text, "0640 " + std::to_string(getuid()) + " " + std::to_string(getgid()));
  EXPECT_TRUE(files.OpenToOthers(model));
  EXPECT_FALSE(files.OpenToOthers(copy));
  ASSERT_TRUE(files.SetAccess(copy, *access));
  EXPECT_EQ(files.AccessOf(copy), access);
  ASSERT_TRUE(files.SetAccess(copy, FileAccess{}));
  EXPECT_EQ(files.AccessOf(copy)->text.substr(0, 4), "0600") << "the empty access: its user's alone";
  EXPECT_TRUE(files.SetAccess(scratch.path(), FileAccess{}));
  EXPECT_EQ(files.AccessOf(scratch.path())->text.substr(0, 4), "0700") << "a directory's";
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  EXPECT_FALSE(files.SetAccess(copy, FileAccess{"0640 x y"})) << "an access of another host";

  const std::string link = scratch.path() + "/link";
  ASSERT_EQ(symlink(model.c_str(), link.c_str()), 0);
  EXPECT_FALSE(files.SetAccess(link, FileAccess{})) << "a link is not followed";
  EXPECT_EQ(files.AccessOf(model), access) << "nor is what it leads to changed";
  EXPECT_FALSE(files.AccessOf(link)) << "a link has no access of its own";
  const std::string fifo = scratch.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(InChild([&] { return DiskFileSystem().SetAccess(fifo, FileAccess{}) ? 1 : 0; }), 0)
      << "a FIFO is refused (0), not given the access (1) or waited on (nothing)";

  // Root gives a file to another user; a user who is no member of the
  // group cannot give it that group, and the group's bits go with it.
  const FileAccess otherOwners{"0640 4242 4343"};
  const std::optional<int> given = AsUnlistedUser([&] {
    const std::string own = scratch.path() + "/own";
    return DiskFileSystem().WriteFileDurably(own, Bytes{3}) && DiskFileSystem().SetAccess(own, otherOwners) ? 0 : 1;
  });
  if (given == kNoOtherUser) GTEST_SKIP() << "the tests do not run as root";
  ASSERT_EQ(chmod(scratch.path().c_str(), 0777), 0);
  const std::optional<int> givenByUser = AsUnlistedUser([&] {
    const std::string own = scratch.path() + "/own";
    return DiskFileSystem().WriteFileDurably(own, Bytes{3}) && DiskFileSystem().SetAccess(own, otherOwners) ? 0 : 1;
  });
  EXPECT_EQ(givenByUser, 0);
  struct stat status {};
  ASSERT_EQ(stat((scratch.path() + "/own").c_str(), &status), 0);
  EXPECT_NE(status.st_uid, 4242u) << "only root gives a file away";
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "the group it could not set gets no bits";
  ASSERT_TRUE(files.SetAccess(copy, otherOwners));
  EXPECT_EQ(files.AccessOf(copy), otherOwners) << "root sets the owner and the group";
}

TEST(DiskFileSystemTest, ADirectoryIsKnownByItsIdentityWhateverItsSpelling) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string data = MadeDirectory(scratch.path() + "/paf", 0700);
  const std::string link = LinkTo(data, scratch.path() + "/to-paf");
  const std::optional<std::string> identity = files.IdentityOf(data);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->substr(0, 7), "device ");
  EXPECT_EQ(files.IdentityOf(link), identity);
  EXPECT_EQ(files.IdentityOf(data + "/"), identity);
  // Another directory put in its place, the first still there elsewhere.
  ASSERT_EQ(rename(data.c_str(), (scratch.path() + "/moved").c_str()), 0);
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  EXPECT_NE(files.IdentityOf(data), identity);
  EXPECT_EQ(files.IdentityOf(scratch.path() + "/moved"), identity);
  EXPECT_FALSE(files.IdentityOf(scratch.path() + "/gone"));
}

TEST(DiskFileSystemTest, APathBeyondTheSystemsLimitsIsTold) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const long longest = pathconf(scratch.path().c_str(), _PC_PATH_MAX) - 1;
  const std::string base = scratch.path() + "/";
  const std::string fits = base + std::string(200, 'a');
  EXPECT_FALSE(files.PathTooLong(fits, FileKind::kRegular));
  const std::string longName = base + std::string(256, 'a');
  EXPECT_EQ(files.PathTooLong(longName, FileKind::kRegular), "holds a name 256 bytes long, beyond the 255 the "
                                                              "system takes");
  std::string deep = base;
  while (static_cast<long>(deep.size()) <= longest) deep += std::string(100, 'b') + "/";
  EXPECT_EQ(files.PathTooLong(deep, FileKind::kDirectory),
            std::to_string(deep.size()) + " bytes long, beyond the " + std::to_string(longest) + " the system takes");
  std::string edge = base;
  edge += std::string(static_cast<std::size_t>(longest) - edge.size(), 'c');
  for (std::size_t at = base.size() + 200; at < edge.size(); at += 200) edge[at] = '/';
  EXPECT_FALSE(files.PathTooLong(edge, FileKind::kRegular)) << "a path at the limit fits";
  EXPECT_TRUE(files.PathTooLong(edge + "c", FileKind::kRegular)) << "one byte more does not";
}

// Through a link the files of another directory would be removed.
TEST(DiskFileSystemTest, ALinkInADirectorysPlaceIsNotRemovedWithItsFiles) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string elsewhere = scratch.path() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  PutFile(elsewhere + "/INDIV2.DAT", Bytes{1});
  const std::string link = scratch.path() + "/.incoming-2026-01-01T00-00-00Z";
  ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
  EXPECT_FALSE(files.RemoveDirectoryWithFiles(link));
  EXPECT_FALSE(files.RemoveDirectoryWithFiles(link + "/"));
  EXPECT_EQ(files.ListDirectory(elsewhere), std::vector<std::string>{"INDIV2.DAT"});
}

// A child process, killed and reaped when the test ends unless that was done
// already: its id is never signalled once it may belong to another.
class KilledAtEnd {
 public:
  explicit KilledAtEnd(pid_t pid) : pid_(pid) {}
  ~KilledAtEnd() {
    if (pid_ > 0) KillAndReap();
  }
  KilledAtEnd(const KilledAtEnd&) = delete;
  KilledAtEnd& operator=(const KilledAtEnd&) = delete;

  // The wait status of the killed child.
  int KillAndReap() {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

// Another program may put its own file in the lock file's place while it
// is held: letting go erases only the file made, and leaves that one.
TEST(DiskFileSystemTest, ALockFileReplacedWhileHeldStaysWhenItsHolderLetsGo) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string lockFile = scratch.path() + "/rollshear.lock";
  const std::string other = scratch.path() + "/other";
  LockFileResult made = files.MakeLockFile(lockFile, Bytes{1});
  ASSERT_NE(made.file, nullptr) << "errno " << made.osError;
  ASSERT_TRUE(files.WriteFileDurably(other, Bytes{2}));
  ASSERT_EQ(std::rename(other.c_str(), lockFile.c_str()), 0) << std::strerror(errno);
  made.file.reset();
  EXPECT_EQ(files.ReadWholeFile(lockFile), Bytes{2}) << "the other program's file was erased";
}

TEST(DiskFileSystemTest, TheLockOfAKilledProcessIsReleased) {
  ScratchDirectory scratch;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    const LockResult held = DiskFileSystem().LockDirectory(scratch.path());
    const char taken = held.lock ? 'y' : 'n';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  KilledAtEnd holderProcess(holder);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1) << "the holder ended before it told";
  close(ready[0]);
  ASSERT_EQ(taken, 'y') << "the holder took no lock";

  enum Outcome { kTaken, kHeldElsewhere, kRefused };
  const auto tryLock = [&] {
    const LockResult result = DiskFileSystem().LockDirectory(scratch.path());
    if (result.lock) return kTaken;
    return result.heldElsewhere ? kHeldElsewhere : kRefused;
  };
  EXPECT_EQ(InChild(tryLock), kHeldElsewhere) << "while the holder lives (nothing: the lock was waited for)";
  const auto look = [&] { return DiskFileSystem().DirectoryLockHeld(scratch.path()) ? 1 : 0; };
  EXPECT_EQ(InChild(look), 1) << "while the holder lives (nothing: the look waited)";
  const int status = holderProcess.KillAndReap();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(InChild(look), 0) << "once the holder was killed";
  EXPECT_EQ(InChild(tryLock), kTaken) << "once the holder was killed";
}

#ifdef __linux__
// /proc/self/mem is a regular file whose read at offset 0 fails with EIO:
// a read repeated on any error but EINTR would never end.
TEST(DiskFileSystemTest, AFailedReadEndsTheRead) {
  EXPECT_EQ(InChild([] { return DiskFileSystem().ReadWholeFile("/proc/self/mem") ? 1 : 0; }), 0)
      << "ReadWholeFile gave bytes (1) or never ended (nothing)";
  const auto readRecord = [] {
    OpenResult opened = DiskFileSystem().OpenRecordFile("/proc/self/mem", 4, "INDIV2.DAT");
    if (!opened.file) return 2;
    Bytes record(4);
    try {
      opened.file->ReadRecord(0, record);
      return 1;
    } catch (const RunError&) {
      return 0;
    }
  };
  EXPECT_EQ(InChild(readRecord), 0) << "the record was read (1), did not open (2) or never ended (nothing)";
}

// fsync on a directory of procfs fails with EINVAL, and the close succeeds.
TEST(DiskFileSystemTest, AFailedDirectoryFlushIsReported) { EXPECT_FALSE(DiskFileSystem().SyncDirectory("/proc")); }

// The kernel's error for the unlink of a name something is mounted on is
// EBUSY, whoever asks; a mount namespace of its own keeps the mount from the
// rest of the system.
TEST(DiskFileSystemTest, ADirectoryWithAFileThatCannotBeRemovedIsNotRemoved) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string backup = scratch.path() + "/backup";
  ASSERT_TRUE(files.MakeDirectories(backup));
  for (const char* name : {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"}) PutFile(backup + "/" + name, Bytes{1});
  const std::string cover = scratch.path() + "/cover";
  PutFile(cover, Bytes{2});
  enum Outcome { kRemoved, kRefused, kNoNamespace, kNoPrivateMounts, kNoBindMount };
  const std::optional<int> outcome = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0) return kNoNamespace;
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoPrivateMounts;
    if (mount(cover.c_str(), (backup + "/MARR2.DAT").c_str(), nullptr, MS_BIND, nullptr) != 0) return kNoBindMount;
    return DiskFileSystem().RemoveDirectoryWithFiles(backup) ? kRemoved : kRefused;
  });
  if (outcome == kNoNamespace) GTEST_SKIP() << "unshare(CLONE_NEWNS) is not permitted here";
  if (outcome == kNoPrivateMounts) GTEST_SKIP() << "the mounts cannot be made private here";
  if (outcome == kNoBindMount) GTEST_SKIP() << "a file cannot be bind-mounted here";
  EXPECT_EQ(outcome, kRefused) << "removed (0), or the child died (nothing)";
  EXPECT_EQ(files.ListDirectory(backup), (std::vector<std::string>{"MARR2.DAT", "NAME2.DAT"}))
      << "the removal stops at the file it cannot remove";
}
#endif

// The scratch directory is root's and closed to others: a user without
// rights cannot tell what lies in it.
TEST(DiskFileSystemTest, WhatLiesBehindADirectoryClosedToTheUserIsUnknown) {
  ScratchDirectory scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0700), 0);
  const std::string file = scratch.path() + "/INDIV2.DAT";
  PutFile(file, Bytes{1});
  const std::optional<int> outcome = AsUnlistedUser([&] { return DiskFileSystem().StatusOf(file) ? 1 : 0; });
  if (outcome == kNoOtherUser) GTEST_SKIP() << "the tests do not run as root";
  EXPECT_EQ(outcome, 0) << "a status was given (1), or the child died (nothing)";
}

// A data set the user may only read, on a disk mounted read-only say, is
// still read and checked; a change is refused, as another's file, or as a
// read-only one when no one may write it.
TEST(DiskFileSystemTest, AFileTheUserMayOnlyReadIsReadAndRefusedForAChange) {
  ScratchDirectory scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  const std::string file = scratch.path() + "/INDIV2.DAT";
  PutFile(file, Bytes{1, 2});
  for (const auto& [mode, refusal] : {std::pair{0644, UseRefusal::kNoPermission}, {0444, UseRefusal::kReadOnly}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
    const std::optional<int> outcome = AsUnlistedUser([&] {
      DiskFileSystem files;
      return files.ReadWholeFile(file) == Bytes{1, 2} ? static_cast<int>(files.HoldForChange(file).refusal) : -1;
    });
    if (outcome == kNoOtherUser) GTEST_SKIP() << "the tests do not run as root";
    EXPECT_EQ(outcome, static_cast<int>(refusal)) << "the refusal; -1: not read; nothing: the child died";
  }
}

// A directory the user may not read cannot be listed, yet it can be removed
// while it is empty, its parent being open to the user: one not listed must
// not count as empty.
TEST(DiskFileSystemTest, ADirectoryThatCannotBeListedIsNotRemoved) {
  ScratchDirectory scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0777), 0);
  const std::string backup = scratch.path() + "/backup";
  ASSERT_EQ(mkdir(backup.c_str(), 0700), 0);
  const std::optional<int> outcome =
      AsUnlistedUser([&] { return DiskFileSystem().RemoveDirectoryWithFiles(backup) ? 1 : 0; });
  if (outcome == kNoOtherUser) GTEST_SKIP() << "the tests do not run as root";
  EXPECT_EQ(outcome, 0) << "removed (1), or the child died (nothing)";
  EXPECT_TRUE(DiskFileSystem().IsDirectory(backup));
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
