// What the places of a data set say about the level questions: at which
// level each group of places holds its United States states and counties,
// judged with the program's own classification of the old texts (as a run
// classifies them) and the county edits' own recognition of a county term.
// Pure: the bytes of the files in, counts and examples out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "paf/name_text.h"
#include "paf/records.h"
#include "places/edit_selection.h"
#include "survey/data_set_check.h"

namespace rollshear {

// Evidence is clear when at least 9 in 10 of the places that point to an
// answer point to the same one, and at least 5 places do: the few places
// typed otherwise in a large set do not hide it, and a handful of places
// does not make it.
inline constexpr std::int64_t kClearShareOf = 9;
inline constexpr std::int64_t kClearShareIn = 10;
inline constexpr std::int64_t kClearPlaces = 5;

// The groups of places one level question governs, in the order the menu
// asks them; the marriage place follows the birth & death answers.
inline constexpr std::array<PlaceEvent, 4> kLevelGroups = {PlaceEvent::kBirthDeath, PlaceEvent::kChristening,
                                                           PlaceEvent::kBurial, PlaceEvent::kMarriage};

// No place points to an answer; the places point to both, with none clearly
// ahead; or clearly to one.
enum class Evidence { kNone, kUnclear, kClear };

// A place met as evidence, for the user to look it up.
struct PlaceExample {
  RecordKind kind;
  std::int64_t record;
  int slot;  // the slot of the state or the county in question
  // Levels 1 to 4 as a run reads them; empty: no text.
  std::array<NameText, kLevelsPerPlace> texts;
  bool operator==(const PlaceExample&) const = default;
};

// The first places of each kind are kept as examples.
inline constexpr std::size_t kExamplesKept = 5;

// What the places of one group say about one question: how many point to
// its lower answer ("2" for counties, "3" for states) and to its higher
// one, and how many to both.
struct QuestionEvidence {
  LevelQuestion question = LevelQuestion::kCounties;
  std::array<std::int64_t, 2> places{};
  std::int64_t both = 0;
  std::array<std::vector<PlaceExample>, 2> examples;
  char answer = ' ';  // the one the places point to; " " when none is ahead
  Evidence evidence = Evidence::kNone;

  // The question's lower answer (|which| 0) or its higher one (1), as
  // places and examples are counted.
  char AnswerAt(std::size_t which) const { return which == 0 ? LowestAnswer(question) : HighestAnswer(question); }
  // The places that point to |answer|, one the question takes.
  std::int64_t PointingTo(char answer) const;
  // The places that point to one answer or the other.
  std::int64_t Pointing() const { return places[0] + places[1]; }
};

struct GroupEvidence {
  PlaceEvent event = PlaceEvent::kBirthDeath;
  std::int64_t places = 0;    // places with at least one text
  QuestionEvidence counties;  // a county at level 2 or 3
  // Of the places with a county at level 2 only and at level 3 only, those
  // whose county carries a county or parish term already.
  std::array<std::int64_t, 2> countiesWithTerm{};
  QuestionEvidence states;           // a state at level 3 or 4
  std::int64_t noState = 0;          // places that name a state at neither level
  std::int64_t usaOrNoneAtFour = 0;  // places with "USA" or no text at level 4

  const QuestionEvidence& Of(LevelQuestion question) const {
    return question == LevelQuestion::kCounties ? counties : states;
  }
};

struct LevelEvidence {
  std::array<GroupEvidence, kLevelGroups.size()> groups;
};

// The evidence of every live record's places. A slot pointing beyond the
// end of NAME2.DAT counts as a text that names nothing (check reports it).
LevelEvidence GatherLevelEvidence(const FileSystem::Bytes& individuals, const FileSystem::Bytes& marriages,
                                  const FileSystem::Bytes& names);
inline LevelEvidence GatherLevelEvidence(const DataSetBytes& files) {
  return GatherLevelEvidence(files.individuals, files.marriages, files.names);
}

// An answer given that the clear evidence of a group's places contradicts.
struct LevelWarning {
  PlaceEvent event;
  LevelQuestion question;
  char answered;
  char evidenceAnswer;
  std::int64_t places;    // that point to the evidence's answer
  std::int64_t pointing;  // that point to either answer
  bool operator==(const LevelWarning&) const = default;
};

// Whether |selection| answers |question|: it chose a county edit for the
// county question, a state edit for the state question.
bool GivesLevelAnswers(const EditSelection& selection, LevelQuestion question);

// The answers of |selection| that clear evidence contradicts, for the
// questions it answers.
std::vector<LevelWarning> ContradictedAnswers(const LevelEvidence& evidence, const EditSelection& selection);

// "birth & death states are at level 3 in 8,412 of 8,450 places; you
// answered 4". For the marriage place the answer is the birth & death one.
std::string LevelWarningText(const LevelWarning& warning);

// "counties" or "states".
const char* QuestionWord(LevelQuestion question);

// "8,412".
std::string WithThousands(std::int64_t count);

}  // namespace rollshear
