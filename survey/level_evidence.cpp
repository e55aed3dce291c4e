#include "survey/level_evidence.h"

#include <algorithm>
#include <span>
#include <tuple>
#include <utility>

#include "paf/name_file.h"
#include "places/county_terms.h"
#include "places/state_class.h"

namespace rollshear {
namespace {

// What the evidence asks of one old text, found once: a data set names the
// same few places again and again.
enum TextFact : std::uint8_t {
  kKnown = 1,            // the facts below are found
  kNamesState = 2,       // classified "S" as the USA marks classify (mode " ")
  kMaybeUsaText = 4,     // classified "Y" so: "USA", or no text
  kCountyState = 8,      // classified "S" as the county edits classify (mode "C")
  kParishState = 16,     // classified "P" so
  kCountyTerm = 32,      // the county edit for a state with counties finds a term in it
  kParishTerm = 64,      // the county edit for a state with parishes finds one
};

// The old texts as a run reads them, and their facts.
class OldTexts {
 public:
  explicit OldTexts(const FileSystem::Bytes& names)
      : names_(names),
        records_(static_cast<NamePointer>(std::min<std::size_t>(names.size() / kNameRecordSize, kMaxNameRecords))),
        facts_(static_cast<std::size_t>(records_), 0) {}

  // Empty for no text and for a pointer beyond the end of the file.
  NameText TextOf(NamePointer pointer) const {
    if (!Readable(pointer)) return {};
    NameRecord record;
    std::copy_n(names_.begin() + static_cast<std::ptrdiff_t>(pointer) * static_cast<std::ptrdiff_t>(kNameRecordSize),
                kNameRecordSize, record.begin());
    return TextOfRecord(record);
  }

  // The facts of the text behind |pointer|: a slot without a text is
  // classified as such, and a text beyond the end names nothing.
  std::uint8_t FactsOf(NamePointer pointer) {
    if (pointer == 0) return noText_;
    if (!Readable(pointer)) return kKnown;
    std::uint8_t& known = facts_[static_cast<std::size_t>(pointer)];
    if (known == 0) {
      const NameText text = TextOf(pointer);
      known = Facts(&text);
    }
    return known;
  }

 private:
  static std::uint8_t Facts(const NameText* text) {
    std::uint8_t facts = kKnown;
    const StateClass plain = ClassifyStateLevel(kPlainMode, text);
    const StateClass county = ClassifyStateLevel(kCountyMode, text);
    if (plain == kStateWithCounties) facts |= kNamesState;
    if (plain == kMaybeUsa) facts |= kMaybeUsaText;
    if (county == kStateWithCounties) facts |= kCountyState;
    if (county == kStateWithParishes) facts |= kParishState;
    if (text && HoldsTerm(*text, kStateWithCounties)) facts |= kCountyTerm;
    if (text && HoldsTerm(*text, kStateWithParishes)) facts |= kParishTerm;
    return facts;
  }

  // The county edits' own recognition: removing the term would change the
  // text.
  static bool HoldsTerm(const NameText& text, StateClass stateClass) {
    NameText removed = text;
    RemoveCountyTerm(removed, stateClass);
    return removed != text;
  }

  bool Readable(NamePointer pointer) const { return pointer > 0 && pointer < records_; }

  const FileSystem::Bytes& names_;
  NamePointer records_;
  std::uint8_t noText_ = Facts(nullptr);
  std::vector<std::uint8_t> facts_;  // 0 while not found
};

std::size_t GroupIndex(PlaceEvent event) {
  return static_cast<std::size_t>(std::find(kLevelGroups.begin(), kLevelGroups.end(), event) - kLevelGroups.begin());
}

// What one place says, as bits: found from its texts' facts once for each
// four texts, as a data set types the same few places again and again.
enum PlaceVerdict : std::uint8_t {
  kStateAtThree = 1,
  kStateAtFour = 2,
  kUsaOrNoneAtFour = 4,
  kCountyAtTwo = 8,
  kCountyAtThree = 16,
  kTermAtTwo = 32,    // the county at level 2 carries a county or parish term
  kTermAtThree = 64,  // the county at level 3 does
};

// One place of a live record: its four pointers and what it says.
struct PlaceInRecord {
  const RecordPlace& place;
  std::int64_t record;
  std::array<NamePointer, kLevelsPerPlace> pointers;
  std::uint8_t verdict;

  NamePointer At(int level) const { return pointers[static_cast<std::size_t>(level - 1)]; }
  bool Says(std::uint8_t bits) const { return (verdict & bits) != 0; }
};

std::uint8_t VerdictOf(const std::array<NamePointer, kLevelsPerPlace>& pointers, OldTexts& texts) {
  std::array<std::uint8_t, kLevelsPerPlace> facts{};
  for (std::size_t level = 0; level < facts.size(); ++level) facts[level] = texts.FactsOf(pointers[level]);
  std::uint8_t verdict = 0;
  if (facts[2] & kNamesState) verdict |= kStateAtThree;
  if (facts[3] & kNamesState) verdict |= kStateAtFour;
  if (facts[3] & kMaybeUsaText) verdict |= kUsaOrNoneAtFour;
  // A county: a text the county edits would act on, the level above it
  // naming a state with counties or parishes.
  for (const auto& [level, county, term] : {std::tuple{2, kCountyAtTwo, kTermAtTwo},
                                          std::tuple{3, kCountyAtThree, kTermAtThree}}) {
    const std::uint8_t above = facts[static_cast<std::size_t>(level)];
    if (pointers[static_cast<std::size_t>(level - 1)] == 0 || !(above & (kCountyState | kParishState))) continue;
    verdict |= county;
    if (facts[static_cast<std::size_t>(level - 1)] & (above & kParishState ? kParishTerm : kCountyTerm)) {
      verdict |= term;
    }
  }
  return verdict;
}

// The verdicts of the places met, by their four pointers: a table with
// open addressing that doubles as it fills.
class PlaceVerdicts {
 public:
  std::uint8_t Of(const std::array<NamePointer, kLevelsPerPlace>& pointers, OldTexts& texts) {
    std::uint64_t key = 0;
    for (NamePointer pointer : pointers) key = key << 16 | static_cast<std::uint16_t>(pointer);
    for (std::size_t at = Home(key);; at = (at + 1) & (keys_.size() - 1)) {
      if (keys_[at] == key) return verdicts_[at];
      if (keys_[at] != kEmpty) continue;
      const std::uint8_t verdict = VerdictOf(pointers, texts);
      keys_[at] = key;
      verdicts_[at] = verdict;
      if (++held_ * 2 > keys_.size()) Grow();
      return verdict;
    }
  }

 private:
  // No place is looked up without a text.
  static constexpr std::uint64_t kEmpty = 0;

  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 40) & (keys_.size() - 1);
  }

  void Grow() {
    std::vector<std::uint64_t> keys(keys_.size() * 2, kEmpty);
    std::vector<std::uint8_t> verdicts(keys.size(), 0);
    std::swap(keys, keys_);
    std::swap(verdicts, verdicts_);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == kEmpty) continue;
      std::size_t at = Home(keys[i]);
      while (keys_[at] != kEmpty) at = (at + 1) & (keys_.size() - 1);
      keys_[at] = keys[i];
      verdicts_[at] = verdicts[i];
    }
  }

  std::vector<std::uint64_t> keys_ = std::vector<std::uint64_t>(1024, kEmpty);
  std::vector<std::uint8_t> verdicts_ = std::vector<std::uint8_t>(1024, 0);
  std::size_t held_ = 0;
};

PlaceExample ExampleOf(const PlaceInRecord& in, int level, OldTexts& texts) {
  PlaceExample example{in.place.kind, in.record, in.place.SlotAt(level), {}};
  for (int at = 1; at <= kLevelsPerPlace; ++at) {
    example.texts[static_cast<std::size_t>(at - 1)] = texts.TextOf(in.At(at));
  }
  return example;
}

// A place that points to the lower answer (|low|), the higher one (|high|)
// or both. The first places of each answer are kept as examples: its count
// tells.
void Tally(QuestionEvidence& question, bool low, bool high, const PlaceInRecord& in, OldTexts& texts) {
  if (low == high) {
    question.both += low ? 1 : 0;
    return;
  }
  const std::size_t which = low ? 0 : 1;
  if (question.places[which]++ < static_cast<std::int64_t>(kExamplesKept)) {
    question.examples[which].push_back(ExampleOf(in, LevelOfAnswer(question.AnswerAt(which)), texts));
  }
}

void Add(GroupEvidence& group, const PlaceInRecord& in, OldTexts& texts) {
  ++group.places;
  Tally(group.states, in.Says(kStateAtThree), in.Says(kStateAtFour), in, texts);
  if (!in.Says(kStateAtThree | kStateAtFour)) ++group.noState;
  if (in.Says(kUsaOrNoneAtFour)) ++group.usaOrNoneAtFour;
  const bool atTwo = in.Says(kCountyAtTwo);
  const bool atThree = in.Says(kCountyAtThree);
  Tally(group.counties, atTwo, atThree, in, texts);
  if (atTwo && !atThree && in.Says(kTermAtTwo)) ++group.countiesWithTerm[0];
  if (atThree && !atTwo && in.Says(kTermAtThree)) ++group.countiesWithTerm[1];
}

// The places of records of |kind|, with the bytes of their levels'
// pointers: the walk reads four of them for nearly every place.
template <RecordKind kind>
constexpr auto kPlacesOfKind = [] {
  std::array<std::pair<const RecordPlace*, std::array<std::size_t, kLevelsPerPlace>>, PlaceCount(kind)> places{};
  std::size_t count = 0;
  for (const RecordPlace& place : kRecordPlaces) {
    if (place.kind != kind) continue;
    places[count].first = &place;
    for (int level = 1; level <= kLevelsPerPlace; ++level) {
      places[count].second[static_cast<std::size_t>(level - 1)] = LayoutOfSlot(kind, place.SlotAt(level)).lowByte;
    }
    ++count;
  }
  return places;
}();

template <RecordKind kind>
void AddRecords(const FileSystem::Bytes& file, OldTexts& texts, PlaceVerdicts& verdicts, LevelEvidence& evidence) {
  const std::size_t size = RecordSize(kind);
  const std::size_t records = file.size() / size;
  for (std::size_t number = 1; number < records; ++number) {
    const std::span<const std::uint8_t> record(file.data() + number * size, size);
    if (IsDeleted(kind, record)) continue;
    for (const auto& [place, lowBytes] : kPlacesOfKind<kind>) {
      std::array<NamePointer, kLevelsPerPlace> pointers{};
      NamePointer any = 0;
      for (std::size_t level = 0; level < lowBytes.size(); ++level) {
        pointers[level] = DecodeUint16(record[lowBytes[level]], record[lowBytes[level] + 1]);
        any |= pointers[level];
      }
      if (any == 0) continue;
      const PlaceInRecord in{*place, static_cast<std::int64_t>(number), pointers, verdicts.Of(pointers, texts)};
      Add(evidence.groups[GroupIndex(place->event)], in, texts);
    }
  }
}

void Judge(QuestionEvidence& question) {
  const std::int64_t pointing = question.Pointing();
  if (pointing == 0) return;
  question.evidence = Evidence::kUnclear;
  if (question.places[0] == question.places[1]) return;
  const std::size_t lead = question.places[0] > question.places[1] ? 0 : 1;
  question.answer = question.AnswerAt(lead);
  const std::int64_t ahead = question.places[lead];
  if (ahead * kClearShareIn >= pointing * kClearShareOf && ahead >= kClearPlaces) question.evidence = Evidence::kClear;
}

}  // namespace

std::int64_t QuestionEvidence::PointingTo(char answerGiven) const {
  if (answerGiven == LowestAnswer(question)) return places[0];
  if (answerGiven == HighestAnswer(question)) return places[1];
  return 0;
}

LevelEvidence GatherLevelEvidence(const FileSystem::Bytes& individuals, const FileSystem::Bytes& marriages,
                                  const FileSystem::Bytes& names) {
  LevelEvidence evidence;
  for (std::size_t i = 0; i < kLevelGroups.size(); ++i) {
    evidence.groups[i].event = kLevelGroups[i];
    evidence.groups[i].counties.question = LevelQuestion::kCounties;
    evidence.groups[i].states.question = LevelQuestion::kStates;
  }
  OldTexts texts(names);
  PlaceVerdicts verdicts;
  AddRecords<kIndividual>(individuals, texts, verdicts, evidence);
  AddRecords<kMarriage>(marriages, texts, verdicts, evidence);
  for (GroupEvidence& group : evidence.groups) {
    Judge(group.counties);
    Judge(group.states);
  }
  return evidence;
}

bool GivesLevelAnswers(const EditSelection& selection, LevelQuestion question) {
  return question == LevelQuestion::kCounties
             ? selection.CountyOption == kAddCountyTerms || selection.CountyOption == kRemoveCountyTerms
             : selection.StateOption == kStateNamesToCodes || selection.StateOption == kCodesToStateNames;
}

std::vector<LevelWarning> ContradictedAnswers(const LevelEvidence& evidence, const EditSelection& selection) {
  std::vector<LevelWarning> warnings;
  for (const LevelQuestion question : {LevelQuestion::kCounties, LevelQuestion::kStates}) {
    if (!GivesLevelAnswers(selection, question)) continue;
    for (const GroupEvidence& group : evidence.groups) {
      const QuestionEvidence& found = group.Of(question);
      const char answered = selection.*AnswerFieldOf(question, group.event);
      if (found.evidence != Evidence::kClear || answered == found.answer) continue;
      warnings.push_back(
          {group.event, question, answered, found.answer, found.PointingTo(found.answer), found.Pointing()});
    }
  }
  return warnings;
}

const char* QuestionWord(LevelQuestion question) {
  return question == LevelQuestion::kCounties ? "counties" : "states";
}

std::string WithThousands(std::int64_t count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return count < 0 ? "-" + digits : digits;
}

std::string LevelWarningText(const LevelWarning& warning) {
  return std::string(EventName(warning.event)) + " " + QuestionWord(warning.question) +
                     " are at level " + warning.evidenceAnswer + " in " + WithThousands(warning.places) + " of " +
                     WithThousands(warning.pointing) + " places; you answered " + warning.answered;
}

}  // namespace rollshear
