// Individual (INDIV2.DAT) and marriage (MARR2.DAT) records: fixed-size
// records numbered from 0, of which only the deletion flag and the numbered
// text slots are interpreted. Every other byte is carried through unchanged.
#pragma once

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

// |slot| is 1 to SlotCount(kind); any other slot gives pointer 0 at position 0.
SlotPointer GetSlotPointer(RecordKind kind, std::span<const std::uint8_t> record, int slot);

// Stores |value| (0 to 65535) low byte first at the two 1-based positions.
void SetSlotPointer(std::span<std::uint8_t> record, NamePointer value, int lowPosition, int highPosition);

// Unsigned 16-bit numbers, low byte first, as in slots and name-file links.
NamePointer DecodeUint16(std::uint8_t low, std::uint8_t high);
void EncodeUint16(NamePointer value, std::uint8_t& low, std::uint8_t& high);

}  // namespace rollshear
