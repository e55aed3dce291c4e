#include "platform/disk_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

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

TEST(DiskFileSystemTest, HomeDirectoryComesWithoutTrailingSlash) {
  const char* saved = std::getenv("HOME");
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  DiskFileSystem files;
  setenv("HOME", "/home/ann/", 1);
  EXPECT_EQ(files.HomeDirectory(), "/home/ann");
  unsetenv("HOME");
  EXPECT_FALSE(files.HomeDirectory().ends_with('/')) << "from the password database";
  if (previous) setenv("HOME", previous->c_str(), 1);
}

}  // namespace
}  // namespace rollshear
