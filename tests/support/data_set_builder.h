// Data sets spelled out byte by byte (tests/support/record_builder.h) and
// the files they are written to and read from, for tests that compare
// every file with the bytes they expect.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/record_builder.h"

namespace rollshear::testing {

// A directory made with mkdtemp under $TMPDIR (or /tmp), removed with all it
// holds when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // |name| inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Each file of |files| written into |directory| by its name; a name that
// ends in "/" is made a directory instead.
void PutFiles(const std::string& directory, const std::map<std::string, Bytes>& files);
inline void PutFiles(const ScratchDirectory& directory, const std::map<std::string, Bytes>& files) {
  PutFiles(directory.path(), files);
}

void WriteFileBytes(const std::string& path, const Bytes& bytes);
// Fails the test (and gives no bytes) when the file cannot be read.
Bytes ReadFileBytes(const std::string& path);
// The entry names of a directory, sorted.
std::vector<std::string> DirectoryEntries(const std::string& path);
// Every file of a directory by its name, with its bytes.
std::map<std::string, Bytes> FilesIn(const std::string& directory);
// Who owns |top| and everything under it, and the permission bits, by path:
// "0600 1000 1000" (mode, owner, group); links are not followed.
std::map<std::string, std::string> OwnershipUnder(const std::string& top);

// The umask of this process, and so of the programs it starts, while the
// object lives.
class ProcessUmask {
 public:
  explicit ProcessUmask(unsigned mask);
  ~ProcessUmask();
  ProcessUmask(const ProcessUmask&) = delete;
  ProcessUmask& operator=(const ProcessUmask&) = delete;

 private:
  unsigned previous_;
};

// Equal bytes; otherwise the sizes and the first differing offset, with its
// record number and byte in the record for records of |recordSize| bytes.
::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual, std::size_t recordSize);

}  // namespace rollshear::testing
