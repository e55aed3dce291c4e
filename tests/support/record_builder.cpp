/*
 * Fills records with a seeded byte pattern, then overwrites the bytes that carry meaning;
 * RecordFileOf strings such records together behind a record 0. Pointers are stored low byte first
 * by PutPointer, and SlotPointerOf reads them back the same way. TypedPlaces ties record files to
 * a name file: RecordOf numbers the texts as places are added, and Names writes them in that
 * order. Names must therefore be called after the last place is added, or the slots may point past
 * its end.
 */
#include "tests/support/record_builder.h"

#include <algorithm>
#include <stdexcept>

namespace rollshear::testing {
namespace {

// Never "D", so that a pattern byte is never mistaken for a deletion flag
// even where a test moves the flag.
std::uint8_t PatternByte(std::uint8_t seed, std::size_t offset) {
  const auto byte = static_cast<std::uint8_t>((seed * 31u + offset * 7u + 0x51u) & 0xFFu);
  // Seed 3 at offset 58 gives 93 + 406 + 81 = 580, which is 68 or "D" in the low byte, so "E" is
  // returned.
  return byte == 'D' ? static_cast<std::uint8_t>('E') : byte;
}

Bytes PatternedRecord(const RecordLayout& layout, std::uint8_t seed) {
  Bytes bytes = ArbitraryRecord(layout.size, seed);
  for (std::size_t low : layout.slotBytes) {
    bytes[low] = 0;
    bytes[low + 1] = 0;
  }
  bytes[layout.flagByte] = ' ';
  return bytes;
}

void PutPointer(Bytes& bytes, std::size_t low, std::uint16_t pointer) {
  bytes[low] = static_cast<std::uint8_t>(pointer & 0xFFu);
  bytes[low + 1] = static_cast<std::uint8_t>(pointer >> 8);
}

}  // namespace

// The copied layout still refers to the caller's slot table through its span, so that table must
// outlive the builder.
RecordBuilder::RecordBuilder(const RecordLayout& layout, std::uint8_t seed)
    : layout_(layout), bytes_(PatternedRecord(layout, seed)) {}

RecordBuilder& RecordBuilder::Slot(int slot, std::uint16_t pointer) {
  // Checked before anything is written. Slots count from 1: slot 6 of an individual is entry 5 of
  // the table, bytes 15 and 16.
  if (slot < 1 || static_cast<std::size_t>(slot) > layout_.slotBytes.size()) throw std::out_of_range("no such slot");
  PutPointer(bytes_, layout_.slotBytes[static_cast<std::size_t>(slot - 1)], pointer);
  return *this;
}

RecordBuilder& RecordBuilder::Flag(std::uint8_t flag) {
  bytes_[layout_.flagByte] = flag;
  return *this;
}

Bytes RecordFileOf(const RecordLayout& layout, const std::vector<RecordSlots>& records) {
  Bytes bytes = ArbitraryRecord(layout.size, 0);
  for (std::size_t number = 1; number <= records.size(); ++number) {
    // The seed is the record number cut to 8 bits, so patterns repeat after 256 records: record
    // 256 has the same pattern as record 0.
    RecordBuilder record(layout, static_cast<std::uint8_t>(number));
    const RecordSlots& planned = records[number - 1];
    for (const auto& [slot, pointer] : planned.slots) record.Slot(slot, pointer);
    if (planned.deleted) record.Flag('D');
    const Bytes built = record.Build();
    bytes.insert(bytes.end(), built.begin(), built.end());
  }
  return bytes;
}

std::uint16_t SlotPointerOf(const RecordLayout& layout, const Bytes& file, std::size_t number, int slot) {
  if (slot < 1 || static_cast<std::size_t>(slot) > layout.slotBytes.size()) throw std::out_of_range("no such slot");
  // Record 0 takes up the first layout.size bytes, so no 1 is subtracted: slot 5 of marriage
  // record 2 starts at 2 * 28 + 21 = 77. A file too short for it makes at() throw.
  const std::size_t low = number * layout.size + layout.slotBytes[static_cast<std::size_t>(slot - 1)];
  return static_cast<std::uint16_t>(file.at(low) | file.at(low + 1) << 8);
}

Bytes ArbitraryRecord(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = PatternByte(seed, i);
  return bytes;
}

Bytes NameRecord(std::uint16_t left, std::string_view text, std::uint16_t right, std::uint8_t pad) {
  Bytes bytes(kNameSize, 0);
  PutPointer(bytes, 0, left);
  for (std::size_t i = 0; i < kNameTextSize; ++i) {
    // Text past 17 bytes is cut off; "NAME" fills bytes 2 to 5 and the pad bytes 6 to 18.
    bytes[kNameTextByte + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
  }
  PutPointer(bytes, kNameRightLinkByte, right);
  return bytes;
}

Bytes NameHeader(std::int64_t recordCount) {
  Bytes bytes(kNameSize, ' ');
  // The count includes the header, so this is the number of the last record: 12 records put "11"
  // in bytes 1 and 2. Up to ten digits fit before the "0" at byte 11.
  const std::string digits = std::to_string(recordCount - 1);
  std::copy(digits.begin(), digits.end(), bytes.begin() + 1);
  bytes[11] = '0';
  return bytes;
}

Bytes ProvisionalNameHeader() {
  Bytes bytes(kNameSize, ' ');
  bytes[1] = 0x02;
  bytes[11] = '0';
  return bytes;
}

Bytes UnlinkedNameFile(const std::vector<std::string>& texts, std::uint8_t pad) {
  Bytes bytes(kNameSize, ' ');
  for (const std::string& text : texts) {
    const Bytes record = NameRecord(0, text, 0, pad);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> records) {
  Bytes bytes;
  for (const Bytes& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

TypedPlaces& TypedPlaces::Individual(const std::array<TypedPlace, 4>& places) {
  RecordSlots record;
  for (int place = 1; place <= 4; ++place) {
    for (int level = 1; level <= 4; ++level) {
      const std::string& text = places[static_cast<std::size_t>(place - 1)][static_cast<std::size_t>(level - 1)];
      // An empty level leaves its slot at 0. Place 2, level 3 goes to slot 1 + 8 + 3 = 12.
      if (!text.empty()) record.slots.emplace_back(IndividualPlaceSlot(place, level), RecordOf(text));
    }
  }
  individuals_.push_back(record);
  return *this;
}

TypedPlaces& TypedPlaces::Marriage(const TypedPlace& place) {
  RecordSlots record;
  for (int level = 1; level <= 4; ++level) {
    const std::string& text = place[static_cast<std::size_t>(level - 1)];
    if (!text.empty()) record.slots.emplace_back(MarriagePlaceSlot(level), RecordOf(text));
  }
  marriages_.push_back(record);
  return *this;
}

Bytes TypedPlaces::Names() const {
  Bytes names = Concat({NameHeader(static_cast<std::int64_t>(texts_.size()) + 2), NameRecord(0, "NAME", 0, ' ')});
  for (const std::string& text : texts_) {
    const Bytes record = NameRecord(0, text, 0, ' ');
    names.insert(names.end(), record.begin(), record.end());
  }
  return names;
}

std::uint16_t TypedPlaces::RecordOf(const std::string& text) {
  // Texts are compared exactly, so a repeated one gets its first number again. The first text is
  // record 2, behind the header and the root "NAME".
  auto known = std::find(texts_.begin(), texts_.end(), text);
  if (known == texts_.end()) known = texts_.insert(texts_.end(), text);
  return static_cast<std::uint16_t>(2 + (known - texts_.begin()));
}

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace rollshear::testing
