// Data sets spelled out byte by byte, for tests that compare every file with
// the bytes they expect. The slot tables here are the tests' own, written
// down from the record layouts, so that a wrong table in the program shows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rollshear::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kIndividualSize = 92;
inline constexpr std::size_t kMarriageSize = 28;
inline constexpr std::size_t kNameSize = 21;

// 0-based byte of each slot's low byte (slot 1 first); the high byte
// follows it.
inline constexpr std::array<std::size_t, 24> kIndividualSlotBytes = {0,  2,  4,  6,  8,  15, 17, 19,
                                                                     21, 27, 29, 31, 33, 39, 41, 43,
                                                                     45, 51, 53, 55, 57, 62, 67, 72};
inline constexpr std::array<std::size_t, 5> kMarriageSlotBytes = {10, 12, 14, 16, 21};
inline constexpr std::size_t kIndividualFlag = 10;
inline constexpr std::size_t kMarriageFlag = 27;

// A record file's layout: its record size, each slot's low byte (slot 1
// first) and the byte of the deletion flag.
struct RecordLayout {
  std::size_t size;
  std::span<const std::size_t> slotBytes;
  std::size_t flagByte;
};
inline constexpr RecordLayout kIndividualLayout{kIndividualSize, kIndividualSlotBytes, kIndividualFlag};
inline constexpr RecordLayout kMarriageLayout{kMarriageSize, kMarriageSlotBytes, kMarriageFlag};

// Bytes that a record's layout leaves alone are filled with a pattern that
// depends on |seed|, so that any byte the program should carry through but
// changes shows in a comparison. Slots start at 0 and the flag at " ".
class RecordBuilder {
 public:
  RecordBuilder(const RecordLayout& layout, std::uint8_t seed);
  // |slot| 1 to the layout's slot count.
  RecordBuilder& Slot(int slot, std::uint16_t pointer);
  RecordBuilder& Flag(std::uint8_t flag);
  Bytes Build() const { return bytes_; }

 private:
  RecordLayout layout_;
  Bytes bytes_;
};

// Slots 1 to 24.
class IndividualBuilder : public RecordBuilder {
 public:
  explicit IndividualBuilder(std::uint8_t seed) : RecordBuilder(kIndividualLayout, seed) {}
};

// Slots 1 to 5.
class MarriageBuilder : public RecordBuilder {
 public:
  explicit MarriageBuilder(std::uint8_t seed) : RecordBuilder(kMarriageLayout, seed) {}
};

// A record of |size| bytes that means nothing (record 0, a leftover tail).
Bytes ArbitraryRecord(std::size_t size, std::uint8_t seed);

// A name record: links low byte first and the text in bytes 2-18, padded
// with |pad| to 17 bytes (old PAF files pad with blanks, the program's own
// nodes with NUL).
Bytes NameRecord(std::uint16_t left, std::string_view text, std::uint16_t right, std::uint8_t pad = 0x00);
// The header the program leaves: a blank, the digits of recordCount - 1,
// blanks, "0" at byte 11, blanks.
Bytes NameHeader(std::int64_t recordCount);

// Records one after the other: the bytes of a whole record file.
Bytes Concat(std::initializer_list<Bytes> records);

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

void WriteFileBytes(const std::string& path, const Bytes& bytes);
// Fails the test (and gives no bytes) when the file cannot be read.
Bytes ReadFileBytes(const std::string& path);
// The entry names of a directory, sorted.
std::vector<std::string> DirectoryEntries(const std::string& path);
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

// Bytes of a text (code page 437 in a string literal).
Bytes BytesOf(std::string_view text);

}  // namespace rollshear::testing
