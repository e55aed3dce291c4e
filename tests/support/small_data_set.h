// The data files of small sets for tests in memory, made with the
// program's own record layouts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "paf/name_file.h"
#include "paf/records.h"

namespace rollshear::testing {

// A name file: a header of blanks, then a record for each text, its links
// 0 (no tree).
inline std::vector<std::uint8_t> NameFileWith(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> bytes(kNameRecordSize, ' ');
  for (const std::string& text : texts) {
    NameRecord record{};
    std::copy(text.begin(), text.end(), record.begin() + kTextByte);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// A record file of |kind|: record 0 of bytes that mean nothing, and record
// 1, whose slots point to these name records and whose other bytes are 0.
inline std::vector<std::uint8_t> RecordFileWith(RecordKind kind,
                                                const std::vector<std::pair<int, NamePointer>>& slotsOfRecord1) {
  const std::size_t size = RecordSize(kind);
  std::vector<std::uint8_t> bytes(2 * size, 0x5A);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(size), bytes.end(), 0);
  const std::span<std::uint8_t> record(bytes.data() + size, size);
  for (const auto& [slot, pointer] : slotsOfRecord1) {
    const SlotPointer at = GetSlotPointer(kind, record, slot);
    SetSlotPointer(record, pointer, at.lowPosition, at.highPosition);
  }
  return bytes;
}

}  // namespace rollshear::testing
