/*
 * Answers questions by record kind, its size and whether its flag byte marks it deleted, and gives
 * each event its name.
 */
#include "paf/records.h"

namespace rollshear {

const char* EventName(PlaceEvent event) {
  switch (event) {
    case PlaceEvent::kBirthDeath:
      return "birth & death";
    case PlaceEvent::kChristening:
      return "christening";
    case PlaceEvent::kBurial:
      return "burial";
    case PlaceEvent::kMarriage:
      return "marriage";
  }
  return "";
}

std::size_t RecordSize(RecordKind kind) {
  return kind == kMarriage ? kMarriageRecordSize : kIndividualRecordSize;
}

// |record| must reach its kind's flag byte: at least 11 bytes for an individual, 28 for a
// marriage.
bool IsDeleted(RecordKind kind, std::span<const std::uint8_t> record) {
  return record[kind == kMarriage ? kMarriageFlagByte : kIndividualFlagByte] == kDeletedFlag;
}

}  // namespace rollshear
