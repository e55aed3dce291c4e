#include "programs/rollshear-tool/sample_set.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "paf/data_file_names.h"
#include "paf/name_file.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Code page 437: 0x81 u umlaut, 0x82 e acute, 0x87 c cedilla, 0x8A e grave,
// 0x94 o umlaut.
constexpr std::array<std::string_view, 12> kGivenNames = {
    "John", "Mary", "William", "Elizabeth", "James", "Sarah", "Ren\x82" "e", "J\x94rg", "Fran\x87ois",
    "Anna", "Thomas", "Margaret"};
// Both "SMITH" and "Smith", and "BROWN" and "Brown": texts that the new
// name file keeps in one record.
constexpr std::array<std::string_view, 10> kSurnames = {
    "SMITH", "Smith", "Johnson", "BROWN", "Brown", "M\x81ller", "Lef\x8Avre", "Taylor", "Hebert", "O'Neil"};
constexpr std::array<std::string_view, 3> kSuffixes = {"Jr.", "Sr.", "III"};
constexpr std::array<std::string_view, 4> kOccupations = {"Farmer", "Blacksmith", "Teacher", "Merchant"};
// In the name file but pointed to by no record.
constexpr std::array<std::string_view, 4> kUnusedNames = {"Obsolete", "Zebulon", "Old Spelling", "Unused Place"};
// Only deleted records point to it.
constexpr std::string_view kDeletedOnlyName = "Forgotten";
constexpr std::string_view kMarriageNote = "Div.";

// A place as four levels: town, county, state, country; "" is no text.
using Place = std::array<std::string_view, 4>;
constexpr std::array<Place, 16> kSamplePlaces = {{
    {"Quincy", "Adams", "Illinois", "USA"},
    {"Hastings", "Adams Co", "Nebraska", "United States"},
    {"Decatur", "Adams County", "Indiana", ""},
    {"Brighton", "ADAMS CO.", "Colorado", "USA"},
    {"Crowley", "Acadia Parish", "Louisiana", "USA"},
    {"Rayne", "Acadia Parish", "La", ""},
    {"Austin", "Travis", "Texas", "USA"},
    {"Houston", "Harris Co", "TX", "United States"},
    {"Galveston", "Galveston County", "Tex.", ""},
    {"Albany", "Albany", "New York", "USA"},
    {"Buffalo", "Erie Co.", "N.Y.", "USA"},
    {"Toronto", "York", "Ontario", "Canada"},
    {"Kingston", "Frontenac", "Ontario", ""},
    {"Juneau", "Juneau", "Alaska", "USA"},
    {"Washington", "", "District of Colu", "USA"},
    {"Lafayette", "Lafayette Parish", "LA", "United States"},
}};

// Every text fits the 16 characters a name record keeps.
constexpr bool AllFit(auto const& texts) {
  return std::all_of(texts.begin(), texts.end(), [](std::string_view text) { return text.size() <= 16; });
}
static_assert(AllFit(kGivenNames) && AllFit(kSurnames) && AllFit(kSuffixes) && AllFit(kOccupations) &&
              AllFit(kUnusedNames));
static_assert(std::all_of(kSamplePlaces.begin(), kSamplePlaces.end(),
                          [](const Place& place) { return AllFit(place); }));

constexpr int kDeletedIndividualEvery = 13;
constexpr int kDeletedMarriageEvery = 7;

constexpr std::string_view kAlphaBytes = "PAF ALPHA INDEX\r\n\x1a";

// A record as the generator plans it: the text of each used slot.
struct PlannedRecord {
  std::vector<std::pair<int, std::string>> slots;
  bool deleted = false;
};

// The standard fixes mt19937's output, unlike the distributions' results:
// every draw below is taken from it directly, so that a seed gives the same
// set everywhere.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(engine_() & 0xFFu); }
  template <typename Table>
  const auto& From(const Table& table) {
    return table[Below(table.size())];
  }

 private:
  std::mt19937 engine_;
};

// The table entry for the |index|-th draw: each entry in turn first, so
// that every one of them occurs, then at random.
template <typename Table>
auto InTurnThenAtRandom(const Table& table, std::size_t index, Draw& draw) {
  return index < table.size() ? table[index] : table[draw.Below(table.size())];
}

// |place|'s texts in the slots of the record's place |number|.
void AddPlace(PlannedRecord& record, RecordKind kind, int number, const Place& place) {
  for (std::size_t level = 0; level < place.size(); ++level) {
    if (place[level].empty()) continue;
    record.slots.emplace_back(PlaceSlot(kind, number, static_cast<int>(level) + 1), place[level]);
  }
}

PlannedRecord PlanIndividual(int rin, Draw& draw) {
  const auto index = static_cast<std::size_t>(rin - 1);
  PlannedRecord record;
  record.deleted = rin % kDeletedIndividualEvery == 0;
  record.slots.emplace_back(1, InTurnThenAtRandom(kGivenNames, index, draw));
  if (draw.OneIn(3)) record.slots.emplace_back(2, draw.From(kGivenNames));
  record.slots.emplace_back(3, InTurnThenAtRandom(kSurnames, index, draw));
  if (draw.OneIn(6)) record.slots.emplace_back(4, draw.From(kSuffixes));
  if (record.deleted) record.slots.emplace_back(5, kDeletedOnlyName);
  constexpr int kIndividualPlaces = PlaceCount(kIndividual);
  for (int place = 1; place <= kIndividualPlaces; ++place) {
    // Some events have no place at all.
    if (draw.OneIn(6)) continue;
    const std::size_t drawn = index * kIndividualPlaces + static_cast<std::size_t>(place - 1);
    AddPlace(record, kIndividual, place, InTurnThenAtRandom(kSamplePlaces, drawn, draw));
  }
  if (draw.OneIn(4)) record.slots.emplace_back(22, draw.From(kOccupations));
  return record;
}

PlannedRecord PlanMarriage(int mrin, Draw& draw) {
  PlannedRecord record;
  record.deleted = mrin % kDeletedMarriageEvery == 0;
  AddPlace(record, kMarriage, 1, draw.From(kSamplePlaces));
  if (draw.OneIn(5)) record.slots.emplace_back(5, kMarriageNote);
  return record;
}

// The old name file: every text once (as typed, so "SMITH" and "Smith" are
// two records), numbered in a shuffled order and linked into a tree as
// texts are inserted in that order.
class OldNameFile {
 public:
  explicit OldNameFile(std::vector<std::string> texts, Draw& draw) {
    Shuffle(texts, draw);
    records_.push_back({});
    records_.push_back(StoredRecord("NAME"));
    for (const std::string& text : texts) Insert(text);
  }

  NamePointer RecordOf(const std::string& text) const { return recordOf_.at(text); }

  std::vector<NameRecord> Records() const {
    std::vector<NameRecord> records = records_;
    records[0] = FinalHeader(static_cast<std::int64_t>(records.size()));
    return records;
  }

 private:
  static void Shuffle(std::vector<std::string>& texts, Draw& draw) {
    for (std::size_t i = texts.size(); i > 1; --i) std::swap(texts[i - 1], texts[draw.Below(i)]);
  }

  // PAF pads its texts with blanks.
  static NameRecord StoredRecord(std::string_view text) {
    NameRecord record{};
    std::fill(record.begin() + kTextByte, record.begin() + kRightLinkByte, static_cast<std::uint8_t>(' '));
    std::copy(text.begin(), text.end(), record.begin() + kTextByte);
    return record;
  }

  static std::string StoredKey(const NameRecord& record) {
    return UpperCased(std::string(record.begin() + kTextByte, record.begin() + kRightLinkByte));
  }

  // Ordered on the upper-cased 17 stored bytes; a text whose key equals a
  // node's (another letter case of it) goes to the node's right.
  void Insert(const std::string& text) {
    const auto number = static_cast<NamePointer>(records_.size());
    records_.push_back(StoredRecord(text));
    recordOf_[text] = number;
    const std::string key = StoredKey(records_.back());
    NamePointer current = kRootRecord;
    while (true) {
      NameRecord& node = records_[static_cast<std::size_t>(current)];
      const bool left = key < StoredKey(node);
      const NamePointer next = left ? LeftLink(node) : RightLink(node);
      if (next == 0) {
        left ? SetLeftLink(node, number) : SetRightLink(node, number);
        return;
      }
      current = next;
    }
  }

  std::vector<NameRecord> records_;
  std::map<std::string, NamePointer> recordOf_;
};

std::vector<std::string> AllTexts(const std::vector<PlannedRecord>& individuals,
                                  const std::vector<PlannedRecord>& marriages) {
  std::vector<std::string> texts(kUnusedNames.begin(), kUnusedNames.end());
  for (const auto* records : {&individuals, &marriages}) {
    for (const PlannedRecord& record : *records) {
      for (const auto& slot : record.slots) texts.push_back(slot.second);
    }
  }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Bytes the program does not interpret (dates, links, flags of PAF's own)
// are drawn at random; the flag byte says live or deleted.
Bytes RecordBytes(RecordKind kind, const PlannedRecord& planned, const OldNameFile& names, Draw& draw) {
  Bytes bytes(RecordSize(kind));
  std::generate(bytes.begin(), bytes.end(), [&draw] { return draw.Byte(); });
  for (int slot = 1; slot <= SlotCount(kind); ++slot) {
    const SlotPointer place = GetSlotPointer(kind, bytes, slot);
    SetSlotPointer(bytes, 0, place.lowPosition, place.highPosition);
  }
  bytes[kind == kIndividual ? kIndividualFlagByte : kMarriageFlagByte] = planned.deleted ? kDeletedFlag : ' ';
  for (const auto& [slot, text] : planned.slots) {
    const SlotPointer place = GetSlotPointer(kind, bytes, slot);
    SetSlotPointer(bytes, names.RecordOf(text), place.lowPosition, place.highPosition);
  }
  return bytes;
}

void WriteRecordFile(FileSystem& fs, const std::string& directoryPrefix, LetterCase letterCase, DataFile file,
                     std::size_t recordSize, const std::vector<Bytes>& records) {
  const std::string path = directoryPrefix + DataFileName(file, letterCase);
  const std::string displayName = DataFileName(file);
  if (!fs.CreateEmptyFile(path)) throw RunError(ErrorCode::kOpenFailed, "create failed", displayName);
  OpenResult opened = fs.OpenRecordFile(path, recordSize, displayName);
  if (!opened.file) throw RunError(OpenErrorCode(opened.osError), "open failed", displayName);
  for (std::size_t record = 0; record < records.size(); ++record) {
    opened.file->WriteRecord(static_cast<std::int64_t>(record), records[record]);
  }
  opened.file->Close();
}

std::vector<Bytes> RecordFileOf(RecordKind kind, const std::vector<PlannedRecord>& planned,
                                const OldNameFile& names, Draw& draw) {
  // Record 0 means nothing to the program; PAF keeps its own data there.
  Bytes recordZero(RecordSize(kind));
  std::generate(recordZero.begin(), recordZero.end(), [&draw] { return draw.Byte(); });
  std::vector<Bytes> records = {recordZero};
  for (const PlannedRecord& record : planned) records.push_back(RecordBytes(kind, record, names, draw));
  return records;
}

// Made-up surnames of two to four syllables, all different from each other
// and from |taken|; drawn from their own seed, so that the rest of the set
// is the same with and without them.
constexpr std::array<std::string_view, 24> kSyllables = {"ab", "bel", "cor", "dan", "el",  "fen", "gar", "hol",
                                                         "in", "jor", "kel", "lin", "mar", "nor", "ol",  "par",
                                                         "quin", "ros", "sta", "tor", "ul", "ven", "wes", "yor"};

std::vector<std::string> MadeUpSurnames(std::size_t count, const std::vector<std::string>& taken,
                                        std::uint32_t seed) {
  Draw draw(seed ^ 0x5EED5EEDu);
  std::unordered_set<std::string> seen(taken.begin(), taken.end());
  std::vector<std::string> surnames;
  while (surnames.size() < count) {
    std::string surname;
    const std::size_t syllables = 2 + draw.Below(3);
    for (std::size_t i = 0; i < syllables; ++i) surname += draw.From(kSyllables);
    surname[0] = UpperCaseChar(surname[0]);
    if (surname.size() <= kStoredTextLength && seen.insert(surname).second) surnames.push_back(surname);
  }
  return surnames;
}

// Slots 23 and 24 of the individuals take the made-up surnames in turn.
constexpr std::array<int, 2> kMadeUpSurnameSlots = {23, 24};

void AddMadeUpSurnames(std::vector<PlannedRecord>& individuals, const std::vector<std::string>& surnames) {
  std::size_t next = 0;
  for (int slot : kMadeUpSurnameSlots) {
    for (PlannedRecord& record : individuals) {
      if (next == surnames.size()) return;
      record.slots.emplace_back(slot, surnames[next++]);
    }
  }
}

// Renames the texts of live records so that the walk (individuals, then
// marriages, slots in ascending order) first meets them in the tree's
// order, or in its reverse. Each text keeps its own slots: only which text
// they hold changes.
void SortFirstAppearances(std::vector<PlannedRecord>& individuals, std::vector<PlannedRecord>& marriages,
                          bool reverse) {
  std::vector<std::string> firstMet;
  std::unordered_set<std::string> met;
  for (auto* records : {&individuals, &marriages}) {
    for (PlannedRecord& record : *records) {
      std::sort(record.slots.begin(), record.slots.end());
      if (record.deleted) continue;
      for (const auto& slot : record.slots) {
        if (met.insert(slot.second).second) firstMet.push_back(slot.second);
      }
    }
  }
  std::vector<std::string> inTreeOrder = firstMet;
  std::sort(inTreeOrder.begin(), inTreeOrder.end(), [](const std::string& a, const std::string& b) {
    const std::string keyA = UpperCased(a);
    const std::string keyB = UpperCased(b);
    return keyA != keyB ? keyA < keyB : a < b;
  });
  if (reverse) std::reverse(inTreeOrder.begin(), inTreeOrder.end());
  std::unordered_map<std::string, std::string> renamed;
  for (std::size_t i = 0; i < firstMet.size(); ++i) renamed[firstMet[i]] = inTreeOrder[i];
  for (auto* records : {&individuals, &marriages}) {
    for (PlannedRecord& record : *records) {
      for (auto& slot : record.slots) {
        if (const auto found = renamed.find(slot.second); found != renamed.end()) slot.second = found->second;
      }
    }
  }
}

}  // namespace

void WriteSampleDataSet(FileSystem& fs, const std::string& directoryPrefix, const SampleOptions& options) {
  Draw draw(options.seed);
  std::vector<PlannedRecord> individuals;
  for (int rin = 1; rin <= options.individuals; ++rin) individuals.push_back(PlanIndividual(rin, draw));
  std::vector<PlannedRecord> marriages;
  for (int mrin = 1; mrin <= options.marriages; ++mrin) marriages.push_back(PlanMarriage(mrin, draw));
  std::vector<std::string> texts = AllTexts(individuals, marriages);
  if (options.names > static_cast<int>(texts.size())) {
    const std::vector<std::string> surnames =
        MadeUpSurnames(static_cast<std::size_t>(options.names) - texts.size(), texts, options.seed);
    AddMadeUpSurnames(individuals, surnames);
    texts.insert(texts.end(), surnames.begin(), surnames.end());
    std::sort(texts.begin(), texts.end());
  }
  if (options.order != TextOrder::kRandom) {
    SortFirstAppearances(individuals, marriages, options.order == TextOrder::kReverse);
  }
  const OldNameFile names(std::move(texts), draw);

  std::vector<Bytes> nameRecords;
  for (const NameRecord& record : names.Records()) nameRecords.emplace_back(record.begin(), record.end());
  const LetterCase letterCase = options.fileNameCase;
  WriteRecordFile(fs, directoryPrefix, letterCase, DataFile::kNames, kNameRecordSize, nameRecords);
  WriteRecordFile(fs, directoryPrefix, letterCase, DataFile::kIndividuals, kIndividualRecordSize,
                  RecordFileOf(kIndividual, individuals, names, draw));
  WriteRecordFile(fs, directoryPrefix, letterCase, DataFile::kMarriages, kMarriageRecordSize,
                  RecordFileOf(kMarriage, marriages, names, draw));
  WriteRecordFile(fs, directoryPrefix, letterCase, DataFile::kAlpha, kAlphaBytes.size(),
                  {Bytes(kAlphaBytes.begin(), kAlphaBytes.end())});
}

}  // namespace rollshear
