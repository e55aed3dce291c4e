// Individual (INDIV2.DAT) and marriage (MARR2.DAT) records: fixed-size
// records numbered from 0, of which only the deletion flag and the numbered
// text slots are interpreted. Every other byte is carried through unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rollshear {

// "I" for an individual record, "M" for a marriage record.
using RecordKind = char;
inline constexpr RecordKind kIndividual = 'I';
inline constexpr RecordKind kMarriage = 'M';

// Record sizes in bytes.
inline constexpr std::size_t kIndividualRecordSize = 92;
inline constexpr std::size_t kMarriageRecordSize = 28;

// Slots per record: individual slots 1-24, marriage slots 1-5.
inline constexpr int kIndividualSlots = 24;
inline constexpr int kMarriageSlots = 5;

// Byte of the deletion flag; "D" (capital only) marks a deleted record.
inline constexpr std::size_t kIndividualFlagByte = 10;
inline constexpr std::size_t kMarriageFlagByte = 27;
inline constexpr std::uint8_t kDeletedFlag = 'D';

// The record number of a text in a name file; 0 means no text. Held as a
// signed 32-bit number that is never negative (0 to 65535).
using NamePointer = std::int32_t;

// What GetSlotPointer gives for a slot: the pointer and the 1-based byte
// positions of its low and high byte.
struct SlotPointer {
  NamePointer pointer;
  int lowPosition;
  int highPosition;
};

std::size_t RecordSize(RecordKind kind);
int SlotCount(RecordKind kind);
bool IsDeleted(RecordKind kind, std::span<const std::uint8_t> record);

// Unsigned 16-bit numbers, low byte first, as in slots and name-file links.
inline NamePointer DecodeUint16(std::uint8_t low, std::uint8_t high) {
  return static_cast<NamePointer>(low) + 256 * static_cast<NamePointer>(high);
}
inline void EncodeUint16(NamePointer value, std::uint8_t& low, std::uint8_t& high) {
  const auto bits = static_cast<std::uint32_t>(value);
  low = static_cast<std::uint8_t>(bits & 0xFF);
  high = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
}

// 0-based byte of each slot's low byte; the high byte always follows it.
inline constexpr std::array<std::size_t, kIndividualSlots> kIndividualSlotBytes = {
    0,  2,  4,  6,  8,           // slots 1-5: texts that are not places
    15, 17, 19, 21,              // slots 6-9: place 1 (birth or death), levels 1-4
    27, 29, 31, 33,              // slots 10-13: place 2 (christening)
    39, 41, 43, 45,              // slots 14-17: place 3 (birth or death)
    51, 53, 55, 57,              // slots 18-21: place 4 (burial)
    62, 67, 72};                 // slots 22-24: texts that are not places

inline constexpr std::array<std::size_t, kMarriageSlots> kMarriageSlotBytes = {
    10, 12, 14, 16,              // slots 1-4: the marriage place, levels 1-4
    21};                         // slot 5: a text that is not a place

// |slot| is 1 to SlotCount(kind); any other slot gives pointer 0 at position 0.
// Inline: the walk asks for every slot of every record.
inline SlotPointer GetSlotPointer(RecordKind kind, std::span<const std::uint8_t> record, int slot) {
  if (slot < 1 || slot > (kind == kMarriage ? kMarriageSlots : kIndividualSlots)) return {0, 0, 0};
  const std::size_t index = static_cast<std::size_t>(slot - 1);
  const std::size_t low = kind == kMarriage ? kMarriageSlotBytes[index] : kIndividualSlotBytes[index];
  return {DecodeUint16(record[low], record[low + 1]), static_cast<int>(low) + 1, static_cast<int>(low) + 2};
}

// Stores |value| (0 to 65535) low byte first at the two 1-based positions.
// Positions outside the record, such as the 0 GetSlotPointer gives for a
// slot the record does not have, write nothing.
inline void SetSlotPointer(std::span<std::uint8_t> record, NamePointer value, int lowPosition, int highPosition) {
  const auto inRecord = [&record](int position) {
    return position >= 1 && static_cast<std::size_t>(position) <= record.size();
  };
  if (!inRecord(lowPosition) || !inRecord(highPosition)) return;
  EncodeUint16(value, record[static_cast<std::size_t>(lowPosition - 1)],
               record[static_cast<std::size_t>(highPosition - 1)]);
}

}  // namespace rollshear
