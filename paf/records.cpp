/*
 * Chooses sizes, slot counts and flag bytes by record kind; any kind but kMarriage counts as an
 * individual.
 */
#include "paf/records.h"

namespace rollshear {

std::size_t RecordSize(RecordKind kind) {
  return kind == kMarriage ? kMarriageRecordSize : kIndividualRecordSize;
}

int SlotCount(RecordKind kind) { return kind == kMarriage ? kMarriageSlots : kIndividualSlots; }

bool IsDeleted(RecordKind kind, std::span<const std::uint8_t> record) {
  // The record must be long enough to hold its flag byte.
  return record[kind == kMarriage ? kMarriageFlagByte : kIndividualFlagByte] == kDeletedFlag;
}

}  // namespace rollshear
