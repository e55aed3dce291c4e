// Individual (INDIV2.DAT) and marriage (MARR2.DAT) records: fixed-size
// records numbered from 0, of which only the deletion flag and the numbered
// text slots are interpreted. Every other byte is carried through unchanged.
//
// INDIV2.DAT, 92 bytes:
//
//   bytes  0-9    slots 1-5     texts that are not places
//   byte  10      deletion flag
//   bytes 11-14   not interpreted
//   bytes 15-22   slots 6-9     place 1, birth & death, levels 1-4
//   bytes 23-26   not interpreted
//   bytes 27-34   slots 10-13   place 2, christening, levels 1-4
//   bytes 35-38   not interpreted
//   bytes 39-46   slots 14-17   place 3, birth & death, levels 1-4
//   bytes 47-50   not interpreted
//   bytes 51-58   slots 18-21   place 4, burial, levels 1-4
//   bytes 59-61   not interpreted
//   bytes 62-63   slot 22       a text that is not a place
//   bytes 64-66   not interpreted
//   bytes 67-68   slot 23       a text that is not a place
//   bytes 69-71   not interpreted
//   bytes 72-73   slot 24       a text that is not a place
//   bytes 74-91   not interpreted
//
// MARR2.DAT, 28 bytes:
//
//   bytes  0-9    not interpreted
//   bytes 10-17   slots 1-4     the marriage place, levels 1-4
//   bytes 18-20   not interpreted
//   bytes 21-22   slot 5        a text that is not a place
//   bytes 23-26   not interpreted
//   byte  27      deletion flag
//
// A slot is two bytes, the record number of its text in the name file, low
// byte first; 0 means no text. A place is four texts in four slots one after
// another, levels 1 to 4: level 1 the most local, counties at level 2 or 3,
// states at 3 or 4, "USA" at 4. Places 1 and 3 of an individual are its
// birth and its death place, which a run treats alike.
//
// The slot maps below are the one statement of this layout in the program;
// paf/records_test.cpp holds them against the drawing above.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rollshear {

enum class RecordKind : char { kIndividual = 'I', kMarriage = 'M' };
using enum RecordKind;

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

// The events the level questions name the places by; the marriage place is
// governed by the birth & death answers.
enum class PlaceEvent : std::uint8_t { kBirthDeath, kChristening, kBurial, kMarriage };

// "birth & death", "christening", "burial" or "marriage".
const char* EventName(PlaceEvent event);

// One slot: where its pointer lies and, in a place, which place, level and
// event.
struct SlotLayout {
  std::uint8_t lowByte;      // 0-based; the high byte follows it
  std::uint8_t place = 0;    // 1-4 for an individual, 1 for the marriage place; 0: not a place
  std::uint8_t level = 0;    // 1-4 in a place
  PlaceEvent event = PlaceEvent::kBirthDeath;  // in a place

  constexpr bool InPlace() const { return place != 0; }
};

inline constexpr std::array<SlotLayout, kIndividualSlots> kIndividualSlotMap = {{
    {0}, {2}, {4}, {6}, {8},  // slots 1-5: texts that are not places
    {15, 1, 1, PlaceEvent::kBirthDeath},
    {17, 1, 2, PlaceEvent::kBirthDeath},
    {19, 1, 3, PlaceEvent::kBirthDeath},
    {21, 1, 4, PlaceEvent::kBirthDeath},
    {27, 2, 1, PlaceEvent::kChristening},
    {29, 2, 2, PlaceEvent::kChristening},
    {31, 2, 3, PlaceEvent::kChristening},
    {33, 2, 4, PlaceEvent::kChristening},
    {39, 3, 1, PlaceEvent::kBirthDeath},
    {41, 3, 2, PlaceEvent::kBirthDeath},
    {43, 3, 3, PlaceEvent::kBirthDeath},
    {45, 3, 4, PlaceEvent::kBirthDeath},
    {51, 4, 1, PlaceEvent::kBurial},
    {53, 4, 2, PlaceEvent::kBurial},
    {55, 4, 3, PlaceEvent::kBurial},
    {57, 4, 4, PlaceEvent::kBurial},
    {62}, {67}, {72},  // slots 22-24: texts that are not places
}};

inline constexpr std::array<SlotLayout, kMarriageSlots> kMarriageSlotMap = {{
    {10, 1, 1, PlaceEvent::kMarriage},
    {12, 1, 2, PlaceEvent::kMarriage},
    {14, 1, 3, PlaceEvent::kMarriage},
    {16, 1, 4, PlaceEvent::kMarriage},
    {21},  // slot 5: a text that is not a place
}};

constexpr std::span<const SlotLayout> SlotMapOf(RecordKind kind) {
  if (kind == kMarriage) return kMarriageSlotMap;
  return kIndividualSlotMap;
}

constexpr int SlotCount(RecordKind kind) { return kind == kMarriage ? kMarriageSlots : kIndividualSlots; }

// |slot| 1 to SlotCount(kind).
constexpr const SlotLayout& LayoutOfSlot(RecordKind kind, int slot) {
  return SlotMapOf(kind)[static_cast<std::size_t>(slot - 1)];
}

// The slot of |place| at |level|; 0 when the record has no such slot.
constexpr int PlaceSlot(RecordKind kind, int place, int level) {
  for (int slot = 1; slot <= SlotCount(kind); ++slot) {
    const SlotLayout& layout = LayoutOfSlot(kind, slot);
    if (layout.InPlace() && layout.place == place && layout.level == level) return slot;
  }
  return 0;
}

// The slot one level above each slot of |kind| in its place (index slot -
// 1); 0 at level 4 and outside the places.
template <RecordKind kind>
inline constexpr auto kNextLevelSlots = [] {
  std::array<int, SlotCount(kind)> next{};
  for (int slot = 1; slot <= SlotCount(kind); ++slot) {
    const SlotLayout& layout = LayoutOfSlot(kind, slot);
    if (layout.InPlace()) next[static_cast<std::size_t>(slot - 1)] = PlaceSlot(kind, layout.place, layout.level + 1);
  }
  return next;
}();

// The slot one level above |slot| in its place; 0 at level 4, outside the
// places and for a slot the record does not have. A table, so that the
// walk's unrolled slots read it as a constant.
constexpr int NextLevelSlot(RecordKind kind, int slot) {
  if (slot < 1 || slot > SlotCount(kind)) return 0;
  const auto index = static_cast<std::size_t>(slot - 1);
  return kind == kMarriage ? kNextLevelSlots<kMarriage>[index] : kNextLevelSlots<kIndividual>[index];
}

// Levels 1 to 4 of every place.
inline constexpr int kLevelsPerPlace = 4;

// A place of a record kind, found from its level-1 slot, with the slots of
// its levels looked up once.
struct RecordPlace {
  RecordKind kind;
  int place;
  PlaceEvent event;
  std::array<int, kLevelsPerPlace> slots;  // levels 1 to 4

  // |level| 1 to 4.
  constexpr int SlotAt(int level) const { return slots[static_cast<std::size_t>(level - 1)]; }
};

// The places of a record of |kind|: its slots at level 1.
constexpr int PlaceCount(RecordKind kind) {
  int count = 0;
  for (const SlotLayout& layout : SlotMapOf(kind)) count += layout.InPlace() && layout.level == 1 ? 1 : 0;
  return count;
}

// Every place of both kinds, individuals first, each in place order.
inline constexpr auto kRecordPlaces = [] {
  std::array<RecordPlace, PlaceCount(kIndividual) + PlaceCount(kMarriage)> places{};
  std::size_t count = 0;
  for (RecordKind kind : {kIndividual, kMarriage}) {
    for (const SlotLayout& layout : SlotMapOf(kind)) {
      if (!layout.InPlace() || layout.level != 1) continue;
      std::array<int, kLevelsPerPlace> slots{};
      for (int level = 1; level <= kLevelsPerPlace; ++level) {
        slots[static_cast<std::size_t>(level - 1)] = PlaceSlot(kind, layout.place, level);
      }
      places[count++] = {kind, layout.place, layout.event, slots};
    }
  }
  return places;
}();

static_assert(std::all_of(kRecordPlaces.begin(), kRecordPlaces.end(), [](const RecordPlace& place) {
  for (int level = 1; level <= kLevelsPerPlace; ++level) {
    if (place.SlotAt(level) == 0) return false;
  }
  return true;
}), "every place has all its levels");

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

// The low bytes of the slot map's slots (slot 1 first), for GetSlotPointer.
template <RecordKind kind>
inline constexpr auto kSlotLowBytes = [] {
  std::array<std::size_t, SlotCount(kind)> bytes{};
  for (std::size_t slot = 0; slot < bytes.size(); ++slot) bytes[slot] = SlotMapOf(kind)[slot].lowByte;
  return bytes;
}();

// |slot| is 1 to SlotCount(kind); any other slot gives pointer 0 at position 0.
// Inline, and kept as small as a lookup in a table: the walk asks for every
// slot of every record.
[[gnu::always_inline]] inline SlotPointer GetSlotPointer(RecordKind kind, std::span<const std::uint8_t> record,
                                                     int slot) {
  if (slot < 1 || slot > SlotCount(kind)) return {0, 0, 0};
  const auto index = static_cast<std::size_t>(slot - 1);
  const std::size_t low = kind == kMarriage ? kSlotLowBytes<kMarriage>[index] : kSlotLowBytes<kIndividual>[index];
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
