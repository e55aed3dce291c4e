#include "tests/support/data_set_builder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace rollshear::testing {
namespace {

// Never "D", so that a pattern byte is never mistaken for a deletion flag
// even where a test moves the flag.
std::uint8_t PatternByte(std::uint8_t seed, std::size_t offset) {
  const auto byte = static_cast<std::uint8_t>((seed * 31u + offset * 7u + 0x51u) & 0xFFu);
  return byte == 'D' ? static_cast<std::uint8_t>('E') : byte;
}

Bytes PatternedRecord(const RecordLayout& layout, std::uint8_t seed) {
  Bytes bytes = ArbitraryRecord(layout.size, seed);
  for (std::size_t low : layout.slotBytes) {
    bytes[low] = 0;
    bytes[low + 1] = 0;
  }
  bytes[layout.flagByte] = ' ';
  return bytes;
}

void PutPointer(Bytes& bytes, std::size_t low, std::uint16_t pointer) {
  bytes[low] = static_cast<std::uint8_t>(pointer & 0xFFu);
  bytes[low + 1] = static_cast<std::uint8_t>(pointer >> 8);
}

std::string TemporaryRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

}  // namespace

RecordBuilder::RecordBuilder(const RecordLayout& layout, std::uint8_t seed)
    : layout_(layout), bytes_(PatternedRecord(layout, seed)) {}

RecordBuilder& RecordBuilder::Slot(int slot, std::uint16_t pointer) {
  if (slot < 1 || static_cast<std::size_t>(slot) > layout_.slotBytes.size()) throw std::out_of_range("no such slot");
  PutPointer(bytes_, layout_.slotBytes[static_cast<std::size_t>(slot - 1)], pointer);
  return *this;
}

RecordBuilder& RecordBuilder::Flag(std::uint8_t flag) {
  bytes_[layout_.flagByte] = flag;
  return *this;
}

Bytes ArbitraryRecord(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = PatternByte(seed, i);
  return bytes;
}

Bytes NameRecord(std::uint16_t left, std::string_view text, std::uint16_t right, std::uint8_t pad) {
  Bytes bytes(kNameSize, 0);
  PutPointer(bytes, 0, left);
  for (std::size_t i = 0; i < 17; ++i) {
    bytes[2 + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
  }
  PutPointer(bytes, 19, right);
  return bytes;
}

Bytes NameHeader(std::int64_t recordCount) {
  Bytes bytes(kNameSize, ' ');
  const std::string digits = std::to_string(recordCount - 1);
  std::copy(digits.begin(), digits.end(), bytes.begin() + 1);
  bytes[11] = '0';
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> records) {
  Bytes bytes;
  for (const Bytes& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = TemporaryRoot() + "/rollshear-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed under " << TemporaryRoot();
  }
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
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
  std::sort(names.begin(), names.end());
  return names;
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
    std::snprintf(text, sizeof text, "%04o %u %u", static_cast<unsigned>(status.st_mode & 07777),
                  static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid));
    owned[path.string()] = text;
  };
  add(top);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) add(entry.path());
  return owned;
}

ProcessUmask::ProcessUmask(unsigned mask) : previous_(umask(static_cast<mode_t>(mask))) {}
ProcessUmask::~ProcessUmask() { umask(static_cast<mode_t>(previous_)); }

::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual, std::size_t recordSize) {
  if (expected == actual) return ::testing::AssertionSuccess();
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

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace rollshear::testing
