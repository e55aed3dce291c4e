/*
 * Holds the slot maps against three separate statements of the layout: the drawing in the header's
 * comment, parsed from the source text at run time, the tests' record builder, and literal lists
 * of byte offsets. For the first, DrawnLayout splits the drawing into rows of bytes and SlotsOfRow
 * turns each row into single slots, which are then compared with LayoutOfSlot. The other tests
 * cover the pointer functions at their edges: byte order, positions outside the record, the last
 * level of a place and near misses of the deletion flag.
 */
#include "paf/records.h"

#include <array>
#include <fstream>
#include <map>
#include <regex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/record_builder.h"

namespace rollshear {
namespace {

// The layout as drawn in the comment at the top of records.h, one row per
// run of bytes.
struct DrawnRow {
  RecordKind kind;
  // Both ends are 0-based and inclusive, so a row holds lastByte + 1 - firstByte bytes.
  std::size_t firstByte;
  std::size_t lastByte;
  std::string holds;  // "slots 6-9     place 1, birth & death, levels 1-4", "deletion flag", ...
};

struct DrawnRecord {
  std::size_t size = 0;
  std::vector<DrawnRow> rows;
};

// Reads the header line by line: a heading such as "INDIV2.DAT, 92 bytes:" sets the kind, and the
// rows after it go to that kind until the next heading. Lines that match neither pattern are
// skipped. If the header can't be opened the loop ends at once and the map comes back empty, which
// the caller's check for each kind then reports.
std::map<RecordKind, DrawnRecord> DrawnLayout() {
  std::ifstream header(ROLLSHEAR_RECORDS_HEADER);
  EXPECT_TRUE(header) << "cannot read " << ROLLSHEAR_RECORDS_HEADER;
  const std::regex file(R"(^// (INDIV2|MARR2)\.DAT, (\d+) bytes:$)");
  // Accepts "byte  10" as well as "bytes 15-22"; the last group keeps the rest of the line, inner
  // spaces included, for SlotsOfRow to parse.
  const std::regex row(R"(^//   bytes? +(\d+)(?:-(\d+))? +(.*)$)");
  std::map<RecordKind, DrawnRecord> drawn;
  RecordKind kind = kIndividual;
  std::smatch match;
  for (std::string line; std::getline(header, line);) {
    if (std::regex_match(line, match, file)) {
      kind = match[1] == "INDIV2" ? kIndividual : kMarriage;
      drawn[kind].size = std::stoul(match[2]);
    } else if (std::regex_match(line, match, row)) {
      const std::size_t first = std::stoul(match[1]);
      // A row of one byte has no second number, so it ends where it starts.
      const std::size_t last = match[2].matched ? std::stoul(match[2]) : first;
      drawn[kind].rows.push_back({kind, first, last, match[3]});
    }
  }
  return drawn;
}

// What one slot of a drawn row holds.
struct DrawnSlot {
  int slot;
  std::size_t lowByte;
  int place;  // 0: not a place
  int level;
  std::string event;
};

// The slots of a row that holds slots, none for any other.
std::vector<DrawnSlot> SlotsOfRow(const DrawnRow& row) {
  const std::regex slots(R"(^slots? (\d+)(?:-(\d+))? +(.*)$)");
  const std::regex place(R"(^place (\d), ([a-z& ]+), levels 1-4$)");
  std::smatch match;
  // "deletion flag" and "not interpreted" don't match and give no slots; the caller tells those
  // two apart.
  if (!std::regex_match(row.holds, match, slots)) return {};
  const int first = std::stoi(match[1]);
  const int last = match[2].matched ? std::stoi(match[2]) : first;
  const std::string holds = match[3];
  // Each slot takes two bytes: slots 6-9 are four slots and fill the eight bytes 15-22.
  EXPECT_EQ(row.lastByte + 1 - row.firstByte, static_cast<std::size_t>(2 * (last - first + 1))) << row.holds;
  std::smatch inPlace;
  const bool isMarriagePlace = holds == "the marriage place, levels 1-4";
  // For the marriage place the second pattern is never tried and |inPlace| stays empty, so the
  // loop below must not read a place number from it.
  const bool isPlace = isMarriagePlace || std::regex_match(holds, inPlace, place);
  if (!isPlace) {
    EXPECT_TRUE(holds == "texts that are not places" || holds == "a text that is not a place") << holds;
  }
  std::vector<DrawnSlot> drawn;
  for (int slot = first; slot <= last; ++slot) {
    // Slots lie back to back and levels count up from 1 in a row: in the row of slots 6-9 from
    // byte 15, slot 8 has its low byte at 15 + 2 * 2 = 19 and level 8 - 6 + 1 = 3.
    const std::size_t low = row.firstByte + 2 * static_cast<std::size_t>(slot - first);
    if (!isPlace) {
      drawn.push_back({slot, low, 0, 0, ""});
    } else if (isMarriagePlace) {
      drawn.push_back({slot, low, 1, slot - first + 1, "marriage"});
    } else {
      drawn.push_back({slot, low, std::stoi(inPlace[1]), slot - first + 1, inPlace[2]});
    }
  }
  return drawn;
}

TEST(RecordsTest, TheSlotMapIsTheLayoutDrawnInTheHeader) {
  const std::map<RecordKind, DrawnRecord> drawn = DrawnLayout();
  for (RecordKind kind : {kIndividual, kMarriage}) {
    SCOPED_TRACE(kind == kIndividual ? "INDIV2.DAT" : "MARR2.DAT");
    ASSERT_TRUE(drawn.contains(kind));
    const DrawnRecord& record = drawn.at(kind);
    EXPECT_EQ(record.size, RecordSize(kind));
    std::size_t next = 0;
    std::vector<DrawnSlot> slots;
    for (const DrawnRow& row : record.rows) {
      // With each row starting where the last one ended, and the end equal to the record size, the
      // drawing has neither gaps nor overlaps.
      EXPECT_EQ(row.firstByte, next) << "the rows follow one another: " << row.holds;
      next = row.lastByte + 1;
      const std::vector<DrawnSlot> inRow = SlotsOfRow(row);
      slots.insert(slots.end(), inRow.begin(), inRow.end());
      if (row.holds == "deletion flag") {
        EXPECT_EQ(row.firstByte, kind == kIndividual ? kIndividualFlagByte : kMarriageFlagByte);
        EXPECT_EQ(row.lastByte, row.firstByte);
      } else if (inRow.empty()) {
        EXPECT_EQ(row.holds, "not interpreted");
      }
    }
    EXPECT_EQ(next, RecordSize(kind)) << "the rows cover the record";
    ASSERT_EQ(slots.size(), static_cast<std::size_t>(SlotCount(kind)));
    for (const DrawnSlot& slot : slots) {
      SCOPED_TRACE("slot " + std::to_string(slot.slot));
      const SlotLayout& layout = LayoutOfSlot(kind, slot.slot);
      EXPECT_EQ(layout.lowByte, slot.lowByte);
      EXPECT_EQ(layout.place, slot.place);
      // Outside a place the map leaves level and event at their defaults, and the default event
      // has a name while the drawn one is empty, so they are not compared.
      if (slot.place == 0) continue;
      EXPECT_EQ(layout.level, slot.level);
      EXPECT_EQ(EventName(layout.event), slot.event);
    }
  }
}

// The record builder of the tests keeps its own statement of the layout,
// written down apart from the program's.
TEST(RecordsTest, TheSlotMapPutsEachPointerWhereTheTestsBuilderDoes) {
  for (const auto& [kind, layout] :
       {std::pair{kIndividual, testing::kIndividualLayout}, std::pair{kMarriage, testing::kMarriageLayout}}) {
    const testing::Bytes blank = testing::RecordBuilder(layout, 7).Build();
    ASSERT_EQ(blank.size(), RecordSize(kind));
    for (int slot = 1; slot <= SlotCount(kind); ++slot) {
      testing::Bytes record = blank;
      const SlotPointer at = GetSlotPointer(kind, record, slot);
      // 0xBEEF has two different bytes, so swapping low and high would show; comparing whole
      // records also catches a write to any other byte.
      SetSlotPointer(record, 0xBEEF, at.lowPosition, at.highPosition);
      EXPECT_EQ(record, testing::RecordBuilder(layout, 7).Slot(slot, 0xBEEF).Build())
          << static_cast<char>(kind) << " slot " << slot;
    }
    EXPECT_EQ(IsDeleted(kind, testing::RecordBuilder(layout, 7).Flag(kDeletedFlag).Build()), true);
    EXPECT_EQ(IsDeleted(kind, blank), false);
  }
  for (int place = 1; place <= PlaceCount(kIndividual); ++place) {
    for (int level = 1; level <= 4; ++level) {
      EXPECT_EQ(PlaceSlot(kIndividual, place, level), testing::IndividualPlaceSlot(place, level))
          << "place " << place << " level " << level;
    }
  }
  for (int level = 1; level <= 4; ++level) {
    EXPECT_EQ(PlaceSlot(kMarriage, 1, level), testing::MarriagePlaceSlot(level)) << "level " << level;
  }
}

TEST(RecordsTest, EachLevelOfAPlaceLeadsToTheNextAndTheLastToNone) {
  for (const RecordPlace& place : kRecordPlaces) {
    for (int level = 1; level <= 4; ++level) {
      const int slot = place.SlotAt(level);
      EXPECT_EQ(NextLevelSlot(place.kind, slot), level < 4 ? place.SlotAt(level + 1) : 0)
          << static_cast<char>(place.kind) << " place " << place.place << " level " << level;
    }
  }
  // The first three are real slots outside the places, whose table entry is 0; the last two are
  // just outside the slot range, where the table must not be read at all.
  for (const auto& [kind, slot] : {std::pair{kIndividual, 1}, std::pair{kIndividual, 22}, std::pair{kMarriage, 5},
                                   std::pair{kIndividual, 0}, std::pair{kMarriage, 6}}) {
    EXPECT_EQ(NextLevelSlot(kind, slot), 0) << static_cast<char>(kind) << " slot " << slot;
  }
}

TEST(RecordsTest, SlotTablesPlaceEveryPointer) {
  // 0-based low bytes of individual slots 1-24 and marriage slots 1-5.
  const std::vector<int> individual = {0,  2,  4,  6,  8,  15, 17, 19, 21, 27, 29, 31,
                                       33, 39, 41, 43, 45, 51, 53, 55, 57, 62, 67, 72};
  const std::vector<int> marriage = {10, 12, 14, 16, 21};
  std::array<std::uint8_t, kIndividualRecordSize> person{};
  std::array<std::uint8_t, kMarriageRecordSize> couple{};
  for (int slot = 1; slot <= kIndividualSlots; ++slot) {
    SlotPointer at = GetSlotPointer(kIndividual, person, slot);
    // The lists are 0-based and positions 1-based: slot 6 has low byte 15, so its positions are 16
    // and 17.
    EXPECT_EQ(at.lowPosition, individual[slot - 1] + 1) << "individual slot " << slot;
    EXPECT_EQ(at.highPosition, individual[slot - 1] + 2) << "individual slot " << slot;
  }
  for (int slot = 1; slot <= kMarriageSlots; ++slot) {
    SlotPointer at = GetSlotPointer(kMarriage, couple, slot);
    EXPECT_EQ(at.lowPosition, marriage[slot - 1] + 1) << "marriage slot " << slot;
  }
}

// Each value is read from a record and then stored into a blank one, which must give the same
// bytes. 0x00, 0x80 would come out negative if read as a signed 16-bit number, and 0x02, 0x01 is 2
// + 256 * 1 = 258.
TEST(RecordsTest, PointersAreUnsignedLowByteFirst) {
  struct Case {
    std::uint8_t low, high;
    NamePointer value;
  } cases[] = {{0xFF, 0xFF, 65535}, {0x00, 0x80, 32768}, {0x02, 0x01, 258}, {0, 0, 0}, {0x34, 0x12, 0x1234}};
  for (const Case& c : cases) {
    std::array<std::uint8_t, kIndividualRecordSize> record{};
    // Slot 8 has its low byte at 19.
    record[19] = c.low;
    record[20] = c.high;
    EXPECT_EQ(GetSlotPointer(kIndividual, record, 8).pointer, c.value) << "value " << c.value;

    std::array<std::uint8_t, kIndividualRecordSize> stored{};
    SlotPointer at = GetSlotPointer(kIndividual, stored, 8);
    SetSlotPointer(stored, c.value, at.lowPosition, at.highPosition);
    EXPECT_EQ(stored, record) << "storing " << c.value;
  }
}

TEST(RecordsTest, SetSlotPointerTouchesOnlyItsTwoBytes) {
  std::array<std::uint8_t, kIndividualRecordSize> record;
  record.fill(0xAA);
  SlotPointer at = GetSlotPointer(kIndividual, record, 9);
  SetSlotPointer(record, 258, at.lowPosition, at.highPosition);
  for (std::size_t i = 0; i < record.size(); ++i) {
    // Slot 9 starts at byte 21, and 258 is 0x0102, stored as 0x02 then 0x01. Neither equals the
    // fill 0xAA, so a missing write shows as well as a stray one.
    std::uint8_t expected = i == 21 ? 0x02 : i == 22 ? 0x01 : 0xAA;
    EXPECT_EQ(record[i], expected) << "byte " << i;
  }
}

TEST(RecordsTest, PositionsOutsideTheRecordWriteNothing) {
  // The record lies inside a larger buffer, so that a write beside it shows.
  std::vector<std::uint8_t> buffer(kIndividualRecordSize + 4, 0xAA);
  // Leaves two guard bytes on each side of the record.
  const std::span<std::uint8_t> record(buffer.data() + 2, kIndividualRecordSize);
  const SlotPointer unknown = GetSlotPointer(kIndividual, record, kIndividualSlots + 1);
  // The 1-based position 93, one past the last byte of a 92-byte record. In the last two cases one
  // position is valid, yet its byte must stay untouched too: both are checked before either is
  // written.
  const int past = static_cast<int>(kIndividualRecordSize) + 1;
  const struct {
    const char* name;
    int low;
    int high;
  } cases[] = {{"a slot the record does not have", unknown.lowPosition, unknown.highPosition},
               {"low byte before the record", 0, 1},
               {"high byte past the record", past - 1, past}};
  for (const auto& c : cases) {
    SetSlotPointer(record, 0x1234, c.low, c.high);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(kIndividualRecordSize + 4, 0xAA)) << c.name;
  }
}

TEST(RecordsTest, OnlyCapitalDMarksADeletedRecord) {
  struct Case {
    std::uint8_t flag;
    bool deleted;
  } cases[] = {{'D', true}, {'d', false}, {' ', false}, {0x00, false}, {0xC4, false}};
  // 'd' differs from 'D' (0x44) in one bit, and 0xC4 is 'D' with the top bit set, so a comparison
  // that ignored case or the high bit would fail here.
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
