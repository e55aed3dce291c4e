/*
 * Puts bytes on disk for tests and reads them back in forms that compare directly. Files are
 * written from a map of names to bytes and collected into the same kind of map, so a test can
 * change the expected map and compare the two. Trouble with the file system is mostly recorded as
 * a non-fatal test failure, after which the helper carries on or returns what it has. Scratch
 * directories and the umask are tied to object lifetimes.
 */
#include "tests/support/data_set_builder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace rollshear::testing {
namespace {

std::string TemporaryRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the scratch path would start at the file system
  // root.
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::string pattern = TemporaryRoot() + "/rollshear-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern holds the real
  // name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed under " << TemporaryRoot();
  }
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ignored);
}

void PutFiles(const std::string& directory, const std::map<std::string, Bytes>& files) {
  // The map is sorted and a prefix sorts first, so "sub/" is created before "sub/a" is written
  // into it.
  for (const auto& [name, bytes] : files) {
    const std::string path = directory + "/" + name;
    if (!name.ends_with('/')) {
      WriteFileBytes(path, bytes);
    } else if (!std::filesystem::create_directory(path)) {
      ADD_FAILURE() << "cannot make the directory " << path;
    }
  }
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  if (error) ADD_FAILURE() << "cannot list " << path << ": " << error.message();
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, Bytes> FilesIn(const std::string& directory) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : DirectoryEntries(directory)) files[name] = ReadFileBytes(directory + "/" + name);
  return files;
}

std::map<std::string, std::string> OwnershipUnder(const std::string& top) {
  std::map<std::string, std::string> owned;
  const auto add = [&owned](const std::filesystem::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      ADD_FAILURE() << "cannot look at " << path;
      return;
    }
    char text[64];
    // The mask drops the file type and keeps setuid, setgid and sticky with the permissions:
    // 0100600 gives "0600".
    std::snprintf(text, sizeof text, "%04o %u %u", static_cast<unsigned>(status.st_mode & 07777),
                  static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid));
    owned[path.string()] = text;
  };
  // The recursive iterator does not yield its starting directory.
  add(top);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) add(entry.path());
  return owned;
}

// umask returns the old mask as it sets the new one; nested objects must end in reverse order to
// restore it.
ProcessUmask::ProcessUmask(unsigned mask) : previous_(umask(static_cast<mode_t>(mask))) {}
ProcessUmask::~ProcessUmask() { umask(static_cast<mode_t>(previous_)); }

::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual, std::size_t recordSize) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // With both ends given, the search stops at the shorter input. If 8 bytes match 10 and
  // recordSize is 4, the offset is 8: record 2, byte 0, got "(end)". recordSize must not be zero.
  const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto offset = static_cast<std::size_t>(mismatch.first - expected.begin());
  auto describe = [](const Bytes& bytes, std::size_t at) {
    if (at >= bytes.size()) return std::string("(end)");
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", bytes[at]);
    return std::string(text);
  };
  return ::testing::AssertionFailure()
         << "expected " << expected.size() << " bytes, got " << actual.size() << "; first difference at offset "
         << offset << " (record " << offset / recordSize << ", byte " << offset % recordSize << "): expected "
         << describe(expected, offset) << ", got " << describe(actual, offset);
}

}  // namespace rollshear::testing
