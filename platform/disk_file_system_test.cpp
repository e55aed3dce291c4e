#include "platform/disk_file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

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
  opened.file->WriteRecord(1, record);

  std::ifstream onDisk(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(onDisk), {}};
  EXPECT_EQ(bytes, std::string("\0\0\0abc", 6)) << "seen by another reader before any close";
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
