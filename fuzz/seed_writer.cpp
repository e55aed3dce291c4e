// Writes the seed corpus of the fuzz targets into DIR/name_records and
// DIR/data_set: small name files of the texts the place edits care about,
// and a few data sets with one selection of each kind. The corpus in the
// source tree is this program's output; run it again after changing it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/generated_sets.h"

namespace rollshear::fuzz {
namespace {

constexpr std::size_t kNameSize = 21;
constexpr std::size_t kIndividualSize = 92;
constexpr std::size_t kMarriageSize = 28;

// A name record as old name files hold it: the text padded with |pad|.
Bytes NameRecord(std::string_view text, std::uint8_t pad, std::uint8_t left = 0) {
  Bytes record(kNameSize, 0);
  record[0] = left;
  for (std::size_t i = 0; i < 17; ++i) record[2 + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
  return record;
}

Bytes NameFile(std::initializer_list<std::string_view> texts, std::uint8_t pad) {
  Bytes file;
  for (std::string_view text : texts) {
    const Bytes record = NameRecord(text, pad);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

void SetSlot(Bytes& file, std::size_t start, std::size_t low, std::uint16_t pointer) {
  file[start + low] = static_cast<std::uint8_t>(pointer % 256);
  file[start + low + 1] = static_cast<std::uint8_t>(pointer / 256);
}

struct SlotValue {
  std::size_t low;
  std::uint16_t pointer;
};

// Records of |size| bytes filled with a pattern, record 0 first; record n
// gets the slots of |slots[n - 1]|; |deleted| marks it at |flagByte|.
Bytes RecordFile(std::size_t size, std::size_t flagByte, std::vector<std::vector<SlotValue>> slots,
                 std::size_t deleted = 0) {
  Bytes file((slots.size() + 1) * size, 0);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(0x41 + i % 26);
  for (std::size_t record = 0; record <= slots.size(); ++record) {
    const std::size_t start = record * size;
    file[start + flagByte] = record == deleted && deleted != 0 ? 'D' : ' ';
    if (record == 0) continue;
    for (const SlotValue& slot : slots[record - 1]) SetSlot(file, start, slot.low, slot.pointer);
  }
  return file;
}

// Every slot of every record 0 except those given.
std::vector<SlotValue> IndividualSlots(std::initializer_list<SlotValue> given) {
  std::vector<SlotValue> slots;
  for (std::size_t low : {0, 2, 4, 6, 8, 15, 17, 19, 21, 27, 29, 31, 33, 39, 41, 43, 45, 51, 53, 55, 57, 62, 67, 72}) {
    slots.push_back({low, 0});
  }
  slots.insert(slots.end(), given);
  return slots;
}

std::vector<SlotValue> MarriageSlots(std::initializer_list<SlotValue> given) {
  std::vector<SlotValue> slots;
  for (std::size_t low : {10, 12, 14, 16, 21}) slots.push_back({low, 0});
  slots.insert(slots.end(), given);
  return slots;
}

// Selection numbers as SelectionNumber reads them: ((county * 25) + state) * 3 + usa.
constexpr unsigned Selection(unsigned county, unsigned state, unsigned usa) { return (county * 25 + state) * 3 + usa; }

void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The fuzz target reads at most kRecordsPerSeed records of an input, so
// longer lists are split over several seeds.
constexpr std::size_t kRecordsPerSeed = 12;

void WriteNameSeeds(const std::filesystem::path& dir, const std::string& name,
                    std::initializer_list<std::string_view> texts, std::uint8_t pad, std::uint8_t firstLeft = 0) {
  const std::vector<std::string_view> all(texts);
  for (std::size_t first = 0, part = 1; first < all.size(); first += kRecordsPerSeed, ++part) {
    Bytes file;
    for (std::size_t i = first; i < std::min(all.size(), first + kRecordsPerSeed); ++i) {
      const Bytes record = NameRecord(all[i], pad, i == first ? firstLeft : 0);
      file.insert(file.end(), record.begin(), record.end());
    }
    Write(dir / (name + "_" + std::to_string(part)), file);
  }
}

void WriteNameRecordSeeds(const std::filesystem::path& dir) {
  WriteNameSeeds(dir, "county_texts",
                 {"Adams", "Adams Co", "ADAMS CO", "Adams Co,", "ADAMS CO,", "Adams County", "ADAMS COUNTY",
                  "Adams Co.", "Abcdefghijklmnop", "Abcdefghijklm Co", "ABCDEFGHIJKLM CO", "Acadia Parish",
                  "Acadia Par.", "ACADIA PAR", "ACADIA PARISH", "LA COSTA CO", "La Costa CO", "Cape Cod",
                  "Lake Park", "LAKE PARKER", "XY Co.", "Contra Costa Co.", "X CO.YYYYYYYY Co", "X PAR.YYYYYY Par"},
                 ' ');
  WriteNameSeeds(dir, "state_texts",
                 {"Texas", "TEXAS", "TX.", "tx", "Cal", "Cal.", "Calif.", "Co.", "Vermont", "Arkansas", "W. Va",
                  "W. Va.", "Wyoming", "Ont.", "Ala.", "District of Colu", "Northwest Territ", "Prince Edward Is",
                  "DC", "NT", "PE", "BC", "XX", "India", "England"},
                 0, 1);
  WriteNameSeeds(dir, "raw_bytes",
                 {"NAME", "name", "USA", "usa", "", "ABC \x01", "Abcdefghijklmnopq", std::string_view("AB\0CD", 5),
                  "\x8e\x99\xe1 \x84", "Acadia Par. X"},
                 ' ', 1);
}

struct DataSetSeed {
  const char* name;
  unsigned selection;
  std::uint8_t flags;
};

void WriteDataSetSeeds(const std::filesystem::path& dir) {
  DataSetInput set;
  set.names = NameFile({" 9", "NAME", "Austin", "Travis", "Texas", "USA", "Baton Rouge", "East Baton Rouge Parish",
                        "La", "Adams Co", "Ohio", "tx", "Springfield", "England"},
                       ' ');
  set.individuals = RecordFile(kIndividualSize, 10,
                               {IndividualSlots({{0, 11}, {15, 2}, {17, 3}, {19, 4}, {21, 5}}),
                                IndividualSlots({{27, 6}, {29, 7}, {31, 8}, {39, 12}, {41, 9}, {43, 10}}),
                                IndividualSlots({{51, 12}, {53, 9}, {55, 11}, {57, 5}}),
                                IndividualSlots({{15, 13}, {21, 13}})},
                               4);
  set.marriages = RecordFile(kMarriageSize, 27, {MarriageSlots({{10, 2}, {12, 3}, {14, 11}, {16, 5}}),
                                                 MarriageSlots({{12, 9}, {14, 10}, {21, 1}})});
  set.leftover = NameFile({" 2", "NAME", "Old", "Older", "Oldest"}, 0);
  const std::initializer_list<DataSetSeed> seeds = {
      {"no_edits", Selection(0, 0, 0), 0},
      {"add_county_codes_usa", Selection(9, 9, 1), DataSetInput::kWithLeftover},
      {"remove_county_names_no_usa", Selection(24, 24, 2), DataSetInput::kUpperCaseNames},
      {"mixed_answers_folded", Selection(13, 20, 1), DataSetInput::kFoldPointers},
      {"no_name_file", Selection(0, 0, 0), DataSetInput::kWithoutNames},
  };
  for (const DataSetSeed& seed : seeds) {
    set.selectionNumber = seed.selection;
    set.flags = seed.flags;
    Write(dir / seed.name, set.Serialise());
  }
  // The first generated set of the suite, under three of its option sets
  // (1+3+5, 2+3 and 2+4+6) with the suite's level answers.
  DataSetInput generated = GeneratedDataSet(1);
  std::mt19937 answers(1);
  for (int optionSet = 0; optionSet < 27; ++optionSet) {
    generated.selectionNumber = OptionSetNumber(optionSet, answers);
    if (optionSet == 13 || optionSet == 5 || optionSet == 26) {
      Write(dir / ("generated_1_option_set_" + std::to_string(optionSet)), generated.Serialise());
    }
  }
}

}  // namespace
}  // namespace rollshear::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer CORPUS_DIR\n");
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  std::filesystem::create_directories(corpus / "name_records");
  std::filesystem::create_directories(corpus / "data_set");
  rollshear::fuzz::WriteNameRecordSeeds(corpus / "name_records");
  rollshear::fuzz::WriteDataSetSeeds(corpus / "data_set");
  return 0;
}
