// Records of a data set spelled out byte by byte, for tests that compare
// every file with the bytes they expect. The layouts here are the tests'
// own, written down from the record layouts, so that a wrong table in the
// program shows: nothing here uses the program's slot map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rollshear::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kIndividualSize = 92;
inline constexpr std::size_t kMarriageSize = 28;
inline constexpr std::size_t kNameSize = 21;
// A name record's parts: its left link, its 17 bytes of text and its right
// link.
inline constexpr std::size_t kNameTextByte = 2;
inline constexpr std::size_t kNameTextSize = 17;
inline constexpr std::size_t kNameRightLinkByte = 19;

// 0-based byte of each slot's low byte (slot 1 first); the high byte
// follows it.
inline constexpr std::array<std::size_t, 24> kIndividualSlotBytes = {0,  2,  4,  6,  8,  15, 17, 19,
                                                                     21, 27, 29, 31, 33, 39, 41, 43,
                                                                     45, 51, 53, 55, 57, 62, 67, 72};
inline constexpr std::array<std::size_t, 5> kMarriageSlotBytes = {10, 12, 14, 16, 21};
inline constexpr std::size_t kIndividualFlag = 10;
inline constexpr std::size_t kMarriageFlag = 27;

// The places: an individual's places 1 to 4 lie in slots 6-9, 10-13, 14-17
// and 18-21, the marriage place in marriage slots 1-4, levels 1 to 4 in
// that order.
constexpr int IndividualPlaceSlot(int place, int level) { return 1 + 4 * place + level; }
constexpr int MarriagePlaceSlot(int level) { return level; }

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

// A record of a file spelled out by its slots with a text.
struct RecordSlots {
  std::vector<std::pair<int, std::uint16_t>> slots;  // slot, pointer
  bool deleted = false;
};

// A record file: an arbitrary record 0, then one record per entry, each
// seeded by its number.
Bytes RecordFileOf(const RecordLayout& layout, const std::vector<RecordSlots>& records);

// The pointer in |slot| of record |number| of a record file of |layout|.
std::uint16_t SlotPointerOf(const RecordLayout& layout, const Bytes& file, std::size_t number, int slot);

// A record of |size| bytes that means nothing (record 0, a leftover tail).
Bytes ArbitraryRecord(std::size_t size, std::uint8_t seed);

// A name record: links low byte first and the text in bytes 2-18, padded
// with |pad| to 17 bytes (old PAF files pad with blanks, the program's own
// nodes with NUL).
Bytes NameRecord(std::uint16_t left, std::string_view text, std::uint16_t right, std::uint8_t pad = 0x00);
// The header the program leaves: a blank, the digits of recordCount - 1,
// blanks, "0" at byte 11, blanks.
Bytes NameHeader(std::int64_t recordCount);
// The header the program writes first, until the run ends: blanks, 0x02
// at byte 1, "0" at byte 11.
Bytes ProvisionalNameHeader();
// A name file for a run to read, as PAF leaves one: a header of blanks,
// then a record for each text, padded with |pad|, its links 0 (a run reads
// texts by their record, not through the tree).
Bytes UnlinkedNameFile(const std::vector<std::string>& texts, std::uint8_t pad = ' ');

// Records one after the other: the bytes of a whole record file.
Bytes Concat(std::initializer_list<Bytes> records);

// A place as a user types it: levels 1 to 4, "" for no text.
using TypedPlace = std::array<std::string, 4>;

// A data set of places typed level by level: each text once in the name
// file, after a header and the root "NAME", padded with blanks as PAF pads
// them (the tree's links are left 0: a run reads texts by their record);
// each individual's places 1 to 4 and each marriage's place in their slots.
class TypedPlaces {
 public:
  // Places 1 and 3 are the birth and the death place, 2 the christening
  // place, 4 the burial place; an empty place has no text at all.
  TypedPlaces& Individual(const std::array<TypedPlace, 4>& places);
  TypedPlaces& Marriage(const TypedPlace& place);
  Bytes Individuals() const { return RecordFileOf(kIndividualLayout, individuals_); }
  Bytes Marriages() const { return RecordFileOf(kMarriageLayout, marriages_); }
  Bytes Names() const;
  // The name record of |text|, added when it is new.
  std::uint16_t RecordOf(const std::string& text);

 private:
  std::vector<std::string> texts_;  // records 2 on
  std::vector<RecordSlots> individuals_;
  std::vector<RecordSlots> marriages_;
};

// Bytes of a text (code page 437 in a string literal).
Bytes BytesOf(std::string_view text);

}  // namespace rollshear::testing
