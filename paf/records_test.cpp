/*
 * Checks how records are read and changed: where each slot's pointer lies, how its two bytes
 * encode a number, and which flag byte marks deletion. Slots are looked up with GetSlotPointer,
 * and the positions it gives are passed on to SetSlotPointer, so the tests cover the two as a
 * pair. Expected offsets are written out as literals, so a changed table entry shows up as a
 * failure.
 */
#include "paf/records.h"

#include <array>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace rollshear {
namespace {

TEST(RecordsTest, SlotTablesPlaceEveryPointer) {
  // 0-based low bytes of individual slots 1-24 and marriage slots 1-5.
  const std::vector<int> individual = {0,  2,  4,  6,  8,  15, 17, 19, 21, 27, 29, 31,
                                       33, 39, 41, 43, 45, 51, 53, 55, 57, 62, 67, 72};
  const std::vector<int> marriage = {10, 12, 14, 16, 21};
  std::array<std::uint8_t, kIndividualRecordSize> person{};
  std::array<std::uint8_t, kMarriageRecordSize> couple{};
  for (int slot = 1; slot <= kIndividualSlots; ++slot) {
    // Positions are 1-based, hence the added 1: slot 6 has its low byte at offset 15, so its
    // positions are 16 and 17.
    SlotPointer at = GetSlotPointer(kIndividual, person, slot);
    EXPECT_EQ(at.lowPosition, individual[slot - 1] + 1) << "individual slot " << slot;
    EXPECT_EQ(at.highPosition, individual[slot - 1] + 2) << "individual slot " << slot;
  }
  for (int slot = 1; slot <= kMarriageSlots; ++slot) {
    SlotPointer at = GetSlotPointer(kMarriage, couple, slot);
    EXPECT_EQ(at.lowPosition, marriage[slot - 1] + 1) << "marriage slot " << slot;
  }
}

TEST(RecordsTest, PointersAreUnsignedLowByteFirst) {
  struct Case {
    std::uint8_t low, high;
    NamePointer value;
  } cases[] = {{0xFF, 0xFF, 65535}, {0x00, 0x80, 32768}, {0x02, 0x01, 258}, {0, 0, 0}, {0x34, 0x12, 0x1234}};
  for (const Case& c : cases) {
    std::array<std::uint8_t, kIndividualRecordSize> record{};
    // Slot 8 keeps its low byte at offset 19 and its high byte at 20; 0x02 and 0x01 there read as
    // 2 + 256 * 1 = 258.
    record[19] = c.low;
    record[20] = c.high;
    EXPECT_EQ(GetSlotPointer(kIndividual, record, 8).pointer, c.value) << "value " << c.value;

    std::array<std::uint8_t, kIndividualRecordSize> stored{};
    // The positions depend on the slot alone, so an all-zero record serves to find them.
    SlotPointer at = GetSlotPointer(kIndividual, stored, 8);
    SetSlotPointer(stored, c.value, at.lowPosition, at.highPosition);
    EXPECT_EQ(stored, record) << "storing " << c.value;
  }
}

TEST(RecordsTest, SetSlotPointerTouchesOnlyItsTwoBytes) {
  std::array<std::uint8_t, kIndividualRecordSize> record;
  // The filler differs from both bytes written below, so a store to the wrong place or a missing
  // one shows.
  record.fill(0xAA);
  SlotPointer at = GetSlotPointer(kIndividual, record, 9);
  SetSlotPointer(record, 258, at.lowPosition, at.highPosition);
  for (std::size_t i = 0; i < record.size(); ++i) {
    std::uint8_t expected = i == 21 ? 0x02 : i == 22 ? 0x01 : 0xAA;
    EXPECT_EQ(record[i], expected) << "byte " << i;
  }
}

TEST(RecordsTest, PositionsOutsideTheRecordWriteNothing) {
  // The record lies inside a larger buffer, so that a write beside it shows.
  std::vector<std::uint8_t> buffer(kIndividualRecordSize + 4, 0xAA);
  // Two filler bytes stay on each side of the record.
  const std::span<std::uint8_t> record(buffer.data() + 2, kIndividualRecordSize);
  // Slot 25 does not exist, so both positions come back as 0.
  const SlotPointer unknown = GetSlotPointer(kIndividual, record, kIndividualSlots + 1);
  // This is 93, the first 1-based position beyond the 92 bytes. In the last case the low position,
  // 92, is valid, yet nothing may be written: both positions are tested before either byte is
  // stored.
  const int past = static_cast<int>(kIndividualRecordSize) + 1;
  const struct {
    const char* name;
    int low;
    int high;
  } cases[] = {{"a slot the record does not have", unknown.lowPosition, unknown.highPosition},
               {"low byte before the record", 0, 1},
               {"high byte past the record", past - 1, past}};
  // The buffer is not refilled between cases, so a stray write also fails the cases after it.
  for (const auto& c : cases) {
    SetSlotPointer(record, 0x1234, c.low, c.high);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(kIndividualRecordSize + 4, 0xAA)) << c.name;
  }
}

TEST(RecordsTest, OnlyCapitalDMarksADeletedRecord) {
  struct Case {
    std::uint8_t flag;
    // 0xC4 is 'D' with the top bit set, which shows that the whole byte is compared.
    bool deleted;
  } cases[] = {{'D', true}, {'d', false}, {' ', false}, {0x00, false}, {0xC4, false}};
  for (const Case& c : cases) {
    std::array<std::uint8_t, kIndividualRecordSize> person{};
    std::array<std::uint8_t, kMarriageRecordSize> couple{};
    person[10] = c.flag;
    couple[27] = c.flag;
    EXPECT_EQ(IsDeleted(kIndividual, person), c.deleted) << "flag " << int(c.flag);
    EXPECT_EQ(IsDeleted(kMarriage, couple), c.deleted) << "flag " << int(c.flag);
  }
}

}  // namespace
}  // namespace rollshear
