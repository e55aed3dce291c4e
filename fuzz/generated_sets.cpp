#include "fuzz/generated_sets.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "paf/name_file.h"
#include "paf/records.h"

namespace rollshear::fuzz {
namespace {

const std::vector<std::string> kTexts = {
    "Adams", "ADAMS", "adams", "Adams Co", "Adams Co.", "Adams County", "Acadia Parish", "Acadia Par",
    "Lake Park", "Texas", "TX", "tx", "Tex", "Louisiana", "La", "LA", "Alaska", "Guam", "DC", "District of Colu",
    "Ontario", "York", "New York", "N.Y.", "Illinois", "USA", "Usa", "The USA", "United States", "England",
    "Smith", "SMITH", "John", "Ren\x82" "e", "Abcdefghijklmnopq", "ABCDEFGHIJKLMNOPQ", "Cook Co", "Washington",
    "Kent", "", "PR", "VI", "BC", "NT", "Nebraska"};

constexpr std::size_t kGeneratedTexts = 60;
constexpr std::size_t kPeople = 40;
constexpr std::size_t kCouples = 15;

// A header, then one record per text, padded with blanks (as old PAF files
// are) or, for about one in four, with NULs.
Bytes NameFile(const std::vector<std::string>& texts, std::mt19937& random) {
  Bytes bytes(kNameRecordSize, ' ');
  for (const std::string& text : texts) {
    NameRecord record{};
    const std::uint8_t pad = random() % 4 == 0 ? 0 : ' ';
    std::fill(record.begin() + kTextByte, record.begin() + kRightLinkByte, pad);
    std::copy(text.begin(), text.end(), record.begin() + kTextByte);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Record 0, then |count| live records with every slot pointing where
// |pointer| says; the bytes the slots leave alone are filled, so that a
// byte the walk changes shows.
template <typename Pointer>
Bytes RecordFile(const RecordLayout& layout, std::size_t count, Pointer pointer) {
  Bytes bytes(layout.size, 0x5A);
  for (std::size_t r = 0; r < count; ++r) {
    Bytes record(layout.size, static_cast<std::uint8_t>(0x60 + r));
    record[layout.flagByte] = ' ';
    for (const std::size_t low : layout.slotBytes) {
      const NamePointer value = pointer();
      record[low] = static_cast<std::uint8_t>(value & 0xFF);
      record[low + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// The way SelectionNumber gives an option (0 blank, 1 or 2 its keys) and
// the three answers in the low bits of |answers|.
unsigned OptionWay(unsigned option, unsigned answers) {
  return option == 0 ? 1 + answers : 9 + (option - 1) * 8 + answers;
}

}  // namespace

DataSetInput GeneratedDataSet(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kGeneratedTexts; ++i) texts.push_back(kTexts[below(kTexts.size())]);
  DataSetInput set;
  set.names = NameFile(texts, random);
  const auto pointer = [&]() -> NamePointer {
    if (below(6) == 0) return 0;
    // A few texts behind many slots.
    return static_cast<NamePointer>(1 + (below(3) == 0 ? below(5) : below(texts.size())));
  };
  set.individuals = RecordFile(kIndividualLayout, kPeople, pointer);
  set.marriages = RecordFile(kMarriageLayout, kCouples, pointer);
  return set;
}

unsigned OptionSetNumber(int optionSet, std::mt19937& random) {
  const unsigned county = OptionWay(optionSet % 3, random() % 8);
  const unsigned state = OptionWay(optionSet / 3 % 3, random() % 8);
  return (county * 25 + state) * 3 + static_cast<unsigned>(optionSet / 9 % 3);
}

}  // namespace rollshear::fuzz
