// What the file services do on Windows beyond the contract that both file
// systems share (memory_file_system_test.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk_file_system.h"
#include "platform/scratch_directory.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets an environment variable for one test and puts the old value back.
class SavedVariable {
 public:
  SavedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(name, old, 32768);
    had_ = length > 0;
    if (had_) old_.assign(old, length);
    SetEnvironmentVariableW(name, value);
  }
  ~SavedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

TEST(DiskFileSystemWin32Test, NamesMatchInAnyLetterCaseAndAReplacedFileKeepsItsName) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string directory = scratch.path() + "/";
  ASSERT_TRUE(files.WriteFileDurably(directory + "NAME2.DAT", Bytes{1}));
  ASSERT_TRUE(files.WriteFileDurably(directory + "name2.tmp", Bytes{2}));
  EXPECT_TRUE(files.Exists(directory + "name2.dat"));
  EXPECT_EQ(files.ReadWholeFile(directory + "Name2.Dat"), Bytes{1});

  ASSERT_TRUE(files.RenameReplacing(directory + "name2.tmp", directory + "name2.dat"));
  EXPECT_EQ(files.ListDirectory(scratch.path()), std::vector<std::string>{"NAME2.DAT"});
  EXPECT_EQ(files.ReadWholeFile(directory + "NAME2.DAT"), Bytes{2});
}

TEST(DiskFileSystemWin32Test, PathsComeBackWithForwardSlashes) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  ASSERT_TRUE(files.MakeDirectories(scratch.path() + "\\PAF\\data"));
  std::string backslashed = scratch.path() + "\\PAF\\data\\";
  const std::optional<std::string> absolute = files.AbsolutePath(backslashed);
  ASSERT_TRUE(absolute.has_value());
  EXPECT_EQ(*absolute, files.AbsolutePath(scratch.path()).value() + "/PAF/data");
  EXPECT_EQ(absolute->find('\\'), std::string::npos) << *absolute;
  ASSERT_GE(absolute->size(), 3u);
  EXPECT_EQ(absolute->substr(1, 2), ":/") << *absolute;
  EXPECT_EQ(files.AbsolutePath(absolute->substr(0, 2) + "\\"), absolute->substr(0, 3)) << "a drive's root";
}

TEST(DiskFileSystemWin32Test, StateAndHomeComeFromTheUserProfile) {
  {
    SavedVariable local(L"LOCALAPPDATA", L"C:\\Users\\Ann\\AppData\\Local\\");
    SavedVariable profile(L"USERPROFILE", L"C:\\Users\\Ann");
    DiskFileSystem files;
    EXPECT_EQ(files.StateDirectory(), "C:/Users/Ann/AppData/Local");
    EXPECT_EQ(files.HomeDirectory(), "C:/Users/Ann");
  }
  SavedVariable local(L"LOCALAPPDATA", nullptr);
  SavedVariable profile(L"USERPROFILE", L"D:\\Home\\Bob\\");
  DiskFileSystem files;
  EXPECT_EQ(files.StateDirectory(), "D:/Home/Bob/AppData/Local");
}

TEST(DiskFileSystemWin32Test, TimestampsAreUtcInTheirOneForm) {
  EXPECT_EQ(FormatUtcTimestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtcTimestamp(951868799), "2000-02-29T23:59:59Z");
  const std::string now = DiskFileSystem().UtcTimestamp();
  ASSERT_EQ(now.size(), 20u) << now;
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
}  // namespace rollshear
