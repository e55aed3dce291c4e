#include "paf/records.h"

#include <array>

namespace rollshear {
namespace {

// 0-based byte of each slot's low byte; the high byte always follows it.
constexpr std::array<std::size_t, kIndividualSlots> kIndividualSlotBytes = {
    0,  2,  4,  6,  8,           // slots 1-5: texts that are not places
    15, 17, 19, 21,              // slots 6-9: place 1 (birth or death), levels 1-4
    27, 29, 31, 33,              // slots 10-13: place 2 (christening)
    39, 41, 43, 45,              // slots 14-17: place 3 (birth or death)
    51, 53, 55, 57,              // slots 18-21: place 4 (burial)
    62, 67, 72};                 // slots 22-24: texts that are not places

constexpr std::array<std::size_t, kMarriageSlots> kMarriageSlotBytes = {
    10, 12, 14, 16,              // slots 1-4: the marriage place, levels 1-4
    21};                         // slot 5: a text that is not a place

}  // namespace

std::size_t RecordSize(RecordKind kind) {
  return kind == kMarriage ? kMarriageRecordSize : kIndividualRecordSize;
}

int SlotCount(RecordKind kind) { return kind == kMarriage ? kMarriageSlots : kIndividualSlots; }

bool IsDeleted(RecordKind kind, std::span<const std::uint8_t> record) {
  return record[kind == kMarriage ? kMarriageFlagByte : kIndividualFlagByte] == kDeletedFlag;
}

NamePointer DecodeUint16(std::uint8_t low, std::uint8_t high) {
  return static_cast<NamePointer>(low) + 256 * static_cast<NamePointer>(high);
}

void EncodeUint16(NamePointer value, std::uint8_t& low, std::uint8_t& high) {
  low = static_cast<std::uint8_t>(value % 256);
  high = static_cast<std::uint8_t>((value / 256) % 256);
}

SlotPointer GetSlotPointer(RecordKind kind, std::span<const std::uint8_t> record, int slot) {
  if (slot < 1 || slot > SlotCount(kind)) return {0, 0, 0};
  std::size_t low = kind == kMarriage ? kMarriageSlotBytes[slot - 1] : kIndividualSlotBytes[slot - 1];
  return {DecodeUint16(record[low], record[low + 1]), static_cast<int>(low) + 1, static_cast<int>(low) + 2};
}

void SetSlotPointer(std::span<std::uint8_t> record, NamePointer value, int lowPosition, int highPosition) {
  EncodeUint16(value, record[lowPosition - 1], record[highPosition - 1]);
}

}  // namespace rollshear
