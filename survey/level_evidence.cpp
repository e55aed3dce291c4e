#include "survey/level_evidence.h"

#include <algorithm>
#include <span>
#include <utility>

#include "paf/name_file.h"
#include "places/county_terms.h"
#include "places/state_class.h"

namespace rollshear {
namespace {

// The level of a question's lower answer (|which| 0) or its higher one.
constexpr int LevelOf(LevelQuestion question, std::size_t which) {
  return LevelOfAnswer(which == 0 ? LowestAnswer(question) : HighestAnswer(question));
}

// The old texts as a run reads them, each classified once in each mode:
// a data set names the same few places again and again.
class OldTexts {
 public:
  explicit OldTexts(const FileSystem::Bytes& names)
      : names_(names),
        records_(static_cast<NamePointer>(std::min<std::size_t>(names.size() / kNameRecordSize, kMaxNameRecords))),
        classes_(static_cast<std::size_t>(records_), {kUnknown, kUnknown}),
        terms_(static_cast<std::size_t>(records_), {kUnknownTerm, kUnknownTerm}) {}

  // Empty for no text and for a pointer beyond the end of the file.
  NameText TextOf(NamePointer pointer) const {
    if (!Readable(pointer)) return {};
    NameRecord record;
    std::copy_n(names_.begin() + static_cast<std::ptrdiff_t>(pointer) * static_cast<std::ptrdiff_t>(kNameRecordSize),
                kNameRecordSize, record.begin());
    return TextOfRecord(record);
  }

  // ClassifyStateLevel of the text, as the walk asks it: a slot without a
  // text is classified as such, and a text beyond the end names nothing.
  StateClass ClassOf(ClassMode mode, NamePointer pointer) {
    if (pointer == 0) return ClassifyStateLevel(mode, nullptr);
    if (!Readable(pointer)) return kNotAState;
    StateClass& known = classes_[static_cast<std::size_t>(pointer)][mode == kCountyMode ? 1 : 0];
    if (known == kUnknown) {
      const NameText text = TextOf(pointer);
      known = ClassifyStateLevel(mode, &text);
    }
    return known;
  }

  // Whether the county edit for a place in a state of |stateClass| ("S" or
  // "P") finds a county or parish term in the text: removing it would
  // change the text.
  bool HoldsCountyTerm(NamePointer pointer, StateClass stateClass) {
    if (!Readable(pointer)) return false;
    std::uint8_t& known = terms_[static_cast<std::size_t>(pointer)][stateClass == kStateWithParishes ? 1 : 0];
    if (known == kUnknownTerm) {
      const NameText text = TextOf(pointer);
      NameText removed = text;
      RemoveCountyTerm(removed, stateClass);
      known = removed != text ? 1 : 0;
    }
    return known == 1;
  }

 private:
  static constexpr StateClass kUnknown = StateClass{0};
  static constexpr std::uint8_t kUnknownTerm = 2;

  bool Readable(NamePointer pointer) const { return pointer > 0 && pointer < records_; }

  const FileSystem::Bytes& names_;
  NamePointer records_;
  // By mode (" ", "C") and by class ("S", "P").
  std::vector<std::array<StateClass, 2>> classes_;
  std::vector<std::array<std::uint8_t, 2>> terms_;
};

std::size_t GroupIndex(PlaceEvent event) {
  return static_cast<std::size_t>(std::find(kLevelGroups.begin(), kLevelGroups.end(), event) - kLevelGroups.begin());
}

// One place of a live record, its four pointers read once.
struct PlaceInRecord {
  const RecordPlace& place;
  std::int64_t record;
  std::array<NamePointer, kLevelsPerPlace> pointers;

  NamePointer At(int level) const { return pointers[static_cast<std::size_t>(level - 1)]; }
};

PlaceExample ExampleOf(const PlaceInRecord& in, int level, OldTexts& texts) {
  PlaceExample example{in.place.kind, in.record, in.place.SlotAt(level), {}};
  for (int at = 1; at <= kLevelsPerPlace; ++at) {
    example.texts[static_cast<std::size_t>(at - 1)] = texts.TextOf(in.At(at));
  }
  return example;
}

// A place that points to the lower answer, the higher one or both.
void Tally(QuestionEvidence& question, const std::array<bool, 2>& points, const PlaceInRecord& in, OldTexts& texts) {
  if (points[0] && points[1]) {
    ++question.both;
    return;
  }
  for (std::size_t which = 0; which < 2; ++which) {
    if (!points[which]) continue;
    ++question.places[which];
    std::vector<PlaceExample>& examples = question.examples[which];
    if (examples.size() < kExamplesKept) examples.push_back(ExampleOf(in, LevelOf(question.question, which), texts));
  }
}

// A state at level 3 or 4: a text the classification names a state, as it
// does for the USA marks.
void AddStates(GroupEvidence& group, const PlaceInRecord& in, OldTexts& texts) {
  std::array<bool, 2> points{};
  for (std::size_t which = 0; which < 2; ++which) {
    points[which] = texts.ClassOf(kPlainMode, in.At(LevelOf(LevelQuestion::kStates, which))) ==
                    kStateWithCounties;
  }
  Tally(group.states, points, in, texts);
  if (!points[0] && !points[1]) ++group.noState;
  if (texts.ClassOf(kPlainMode, in.At(kLevelsPerPlace)) == kMaybeUsa) ++group.usaOrNoneAtFour;
}

// A county at level 2 or 3: a text the county edits would act on, the
// level above it naming a state with counties or parishes.
void AddCounties(GroupEvidence& group, const PlaceInRecord& in, OldTexts& texts) {
  std::array<bool, 2> points{};
  std::array<bool, 2> withTerm{};
  for (std::size_t which = 0; which < 2; ++which) {
    const int level = LevelOf(LevelQuestion::kCounties, which);
    const StateClass above = texts.ClassOf(kCountyMode, in.At(level + 1));
    points[which] = in.At(level) != 0 && (above == kStateWithCounties || above == kStateWithParishes);
    withTerm[which] = points[which] && texts.HoldsCountyTerm(in.At(level), above);
  }
  Tally(group.counties, points, in, texts);
  for (std::size_t which = 0; which < 2; ++which) {
    if (points[which] && !points[1 - which] && withTerm[which]) ++group.countiesWithTerm[which];
  }
}

void AddRecords(RecordKind kind, const FileSystem::Bytes& file, OldTexts& texts, LevelEvidence& evidence) {
  const std::size_t size = RecordSize(kind);
  const std::size_t records = file.size() / size;
  for (std::size_t number = 1; number < records; ++number) {
    const std::span<const std::uint8_t> record(file.data() + number * size, size);
    if (IsDeleted(kind, record)) continue;
    for (const RecordPlace& place : kRecordPlaces) {
      if (place.kind != kind) continue;
      PlaceInRecord in{place, static_cast<std::int64_t>(number), {}};
      for (int level = 1; level <= kLevelsPerPlace; ++level) {
        in.pointers[static_cast<std::size_t>(level - 1)] = GetSlotPointer(kind, record, place.SlotAt(level)).pointer;
      }
      if (std::all_of(in.pointers.begin(), in.pointers.end(), [](NamePointer p) { return p == 0; })) continue;
      GroupEvidence& group = evidence.groups[GroupIndex(place.event)];
      ++group.places;
      AddStates(group, in, texts);
      AddCounties(group, in, texts);
    }
  }
}

void Judge(QuestionEvidence& question) {
  const std::int64_t pointing = question.Pointing();
  if (pointing == 0) return;
  question.evidence = Evidence::kUnclear;
  if (question.places[0] == question.places[1]) return;
  const std::size_t lead = question.places[0] > question.places[1] ? 0 : 1;
  question.answer = lead == 0 ? LowestAnswer(question.question) : HighestAnswer(question.question);
  const std::int64_t ahead = question.places[lead];
  if (ahead * kClearShareIn >= pointing * kClearShareOf && ahead >= kClearPlaces) question.evidence = Evidence::kClear;
}

}  // namespace

std::int64_t QuestionEvidence::PointingTo(char answerGiven) const {
  if (answerGiven == LowestAnswer(question)) return places[0];
  if (answerGiven == HighestAnswer(question)) return places[1];
  return 0;
}

LevelEvidence GatherLevelEvidence(const DataSetBytes& files) {
  LevelEvidence evidence;
  for (std::size_t i = 0; i < kLevelGroups.size(); ++i) {
    evidence.groups[i].event = kLevelGroups[i];
    evidence.groups[i].counties.question = LevelQuestion::kCounties;
    evidence.groups[i].states.question = LevelQuestion::kStates;
  }
  OldTexts texts(files.names);
  AddRecords(kIndividual, files.individuals, texts, evidence);
  AddRecords(kMarriage, files.marriages, texts, evidence);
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
