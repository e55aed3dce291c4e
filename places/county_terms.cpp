#include "places/county_terms.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace rollshear {
namespace {

// The edits work on the 17 positions of a name-file text. A position past
// them, or past the end of a shorter text, reads NUL and is never written.
constexpr std::size_t kLastPosition = kNameTextSize;

constexpr std::string_view kCountyTerm = " Co.";
constexpr std::string_view kParishTerm = " Par.";

// The name file keeps 16 characters of a text, so a term that is added or
// moved must end by position 16.
constexpr std::size_t kLatestCountyStart = 13;
constexpr std::size_t kLatestParishStart = 12;

char At(const NameText& text, std::size_t position) {
  return position <= kLastPosition ? CharAt(text, position) : '\0';
}

void Put(NameText& text, std::size_t position, char c) {
  if (position <= kLastPosition) SetCharAt(text, position, c);
}

void ClearPositions(NameText& text, std::size_t from, std::size_t to) {
  for (std::size_t position = from; position <= to; ++position) Put(text, position, '\0');
}

std::string_view Field(const NameText& text) {
  return std::string_view(text).substr(0, std::min(text.size(), kLastPosition));
}

// Searches every position, those after the first NUL included.
std::size_t Find(const NameText& text, std::string_view term) { return FindText(term, Field(text)); }

// 0 when every position holds a character.
std::size_t FirstNul(const NameText& text) {
  for (std::size_t position = 1; position <= kLastPosition; ++position) {
    if (At(text, position) == '\0') return position;
  }
  return 0;
}

// Writes |chars| from |start| and a NUL right after them.
void PlaceEndingAt(NameText& text, std::size_t start, std::string_view chars) {
  for (char c : chars) Put(text, start++, c);
  Put(text, start, '\0');
}

// Appends |term| at the end of the text and clears everything after it; a
// name too long for the term loses its last characters to it.
void AppendTerm(NameText& text, std::string_view term, std::size_t latestStart) {
  const std::size_t end = FirstNul(text);
  if (end == 0) return;
  ClearPositions(text, end, kLastPosition);
  PlaceEndingAt(text, std::min(end, latestStart), term);
}

// An unfinished term at the end of the text: when the position endOffset
// after its blank is NUL, the position dotOffset after it becomes ".".
struct UnfinishedTerm {
  std::string_view term;
  std::size_t endOffset;
  std::size_t dotOffset;
};

constexpr std::array<UnfinishedTerm, 4> kUnfinishedCountyTerms = {{
    {" CO", 3, 3},
    {" Co", 3, 3},
    {" CO,", 4, 3},
    {" Co,", 4, 3},
}};

constexpr std::array<UnfinishedTerm, 3> kUnfinishedParishTerms = {{
    {" PAR", 4, 4},
    {" Par", 4, 4},
    {" PAR,", 5, 4},
}};

template <std::size_t Count>
void FinishTerms(NameText& text, const std::array<UnfinishedTerm, Count>& terms) {
  for (const UnfinishedTerm& unfinished : terms) {
    const std::size_t p = Find(text, unfinished.term);
    if (p != 0 && At(text, p + unfinished.endOffset) == '\0') Put(text, p + unfinished.dotOffset, '.');
  }
}

// A term that ends the text: |length| positions from its blank, the last
// of them followed by NUL, are cleared.
struct TrailingTerm {
  std::string_view term;
  std::size_t length;
};

bool CutTrailingTerm(NameText& text, const TrailingTerm& trailing) {
  const std::size_t p = Find(text, trailing.term);
  if (p == 0 || At(text, p + trailing.length) != '\0') return false;
  ClearPositions(text, p, p + trailing.length - 1);
  return true;
}

// County terms that give way to the parish term.
constexpr std::array<TrailingTerm, 3> kCountyTermsInParishes = {{
    {" Co,", 4},
    {" Co.", 4},
    {" County", 7},
}};

// Parish terms in a state with counties; " Par" may carry one more
// character, as in " Par." or " Par,".
constexpr TrailingTerm kSpelledOutParish = {" Parish", 7};
constexpr TrailingTerm kShortParish = {" Par", 5};

constexpr std::array<std::string_view, 2> kKeptParishTerms = {" PAR.", " Par."};
constexpr std::array<std::string_view, 2> kSpelledOutParishTerms = {" Parish", " PARISH"};

// A parish term at |p| keeps its place unless it would end past position
// 16; its case is fixed and the text ends right after it, while characters
// further on stay hidden behind the NUL.
void KeepParishTerm(NameText& text, std::size_t p) {
  if (p > kLatestParishStart) {
    p = kLatestParishStart;
    Put(text, p, ' ');
    Put(text, p + 1, 'P');
  }
  PlaceEndingAt(text, p + 2, "ar.");
}

// A county term at |p| keeps its place unless it would end past position 16.
void KeepCountyTerm(NameText& text, std::size_t p) {
  if (p > kLatestCountyStart) PlaceEndingAt(text, kLatestCountyStart, kCountyTerm);
}

void AddParishTerm(NameText& text) {
  FinishTerms(text, kUnfinishedParishTerms);
  for (const TrailingTerm& county : kCountyTermsInParishes) CutTrailingTerm(text, county);
  for (std::string_view kept : kKeptParishTerms) {
    if (const std::size_t p = Find(text, kept); p != 0) {
      KeepParishTerm(text, p);
      return;
    }
  }
  for (std::string_view spelledOut : kSpelledOutParishTerms) {
    if (const std::size_t p = Find(text, spelledOut); p != 0) Put(text, p, '\0');
  }
  AppendTerm(text, kParishTerm, kLatestParishStart);
}

void AddCountyTermOfCountyState(NameText& text) {
  FinishTerms(text, kUnfinishedCountyTerms);
  if (const std::size_t p = Find(text, " CO."); p != 0) {
    Put(text, p + 2, 'o');
    KeepCountyTerm(text, p);
    return;
  }
  if (const std::size_t p = Find(text, kCountyTerm); p != 0) {
    KeepCountyTerm(text, p);
    return;
  }
  // Cut here; what follows is cleared when the term is appended.
  if (const std::size_t p = Find(text, " County"); p != 0) Put(text, p, '\0');
  // A place already given a parish stays in a parish.
  if (CutTrailingTerm(text, kSpelledOutParish) || CutTrailingTerm(text, kShortParish)) {
    AddParishTerm(text);
    return;
  }
  AppendTerm(text, kCountyTerm, kLatestCountyStart);
}

// Where a term is searched for when removing it, and how near the end of
// the text it must stand.
enum class RemovalEnd { kAnywhere, kNearEnd, kAtEnd };

struct RemovalStep {
  std::string_view countyTerm;
  std::string_view parishTerm;
  bool searchUpperCased;
  RemovalEnd end;
};

// Every step runs; each later one sees the text as the earlier ones left it.
constexpr std::array<RemovalStep, 9> kRemovalSteps = {{
    {" CO.", " PAR.", true, RemovalEnd::kAnywhere},
    {" Co.", " Par.", false, RemovalEnd::kAnywhere},
    {" CO,", " PAR,", true, RemovalEnd::kAnywhere},
    {" CO", " PAR", true, RemovalEnd::kNearEnd},
    {" Co", " Par", false, RemovalEnd::kNearEnd},
    {" County", " Parish", false, RemovalEnd::kAnywhere},
    {" COUNTY", " PARISH", true, RemovalEnd::kAnywhere},
    {" Par", " Co", false, RemovalEnd::kAtEnd},
    {" Parish", " County", false, RemovalEnd::kAnywhere},
}};

// At least two characters must stand before the term's blank.
constexpr std::size_t kEarliestRemovalStart = 3;

bool StandsAtEnd(const NameText& text, std::size_t p, RemovalEnd end) {
  switch (end) {
    case RemovalEnd::kAnywhere:
      return true;
    case RemovalEnd::kNearEnd:
      return At(text, p + 4) == '\0' || At(text, p + 5) == '\0';
    case RemovalEnd::kAtEnd:
      return At(text, p + 4) == '\0';
  }
  return false;
}

// A county slot is the level of a place that the county answer for its
// event names; the state stands in the next slot of the same place, one
// level higher.
bool IsCountySlot(RecordKind kind, int slot, const EditSelection& selection) {
  const SlotLayout& layout = LayoutOfSlot(kind, slot);
  if (!layout.InPlace()) return false;
  const char answer = selection.*AnswerFieldOf(LevelQuestion::kCounties, layout.event);
  return IsAnswerTo(LevelQuestion::kCounties, answer) && layout.level == LevelOfAnswer(answer);
}

bool HasCountiesOrParishes(StateClass stateClass) {
  return stateClass == kStateWithCounties || stateClass == kStateWithParishes;
}

}  // namespace

void AddCountyTerm(NameText& text, StateClass stateClass) {
  if (stateClass == kStateWithCounties) AddCountyTermOfCountyState(text);
  if (stateClass == kStateWithParishes) AddParishTerm(text);
}

void RemoveCountyTerm(NameText& text, StateClass stateClass) {
  if (!HasCountiesOrParishes(stateClass)) return;
  // Made once: the steps that search it see the text as it was passed in,
  // not as earlier steps cut it.
  const std::string upperCased = UpperCased(Field(text));
  for (const RemovalStep& step : kRemovalSteps) {
    const std::string_view term = stateClass == kStateWithCounties ? step.countyTerm : step.parishTerm;
    const std::size_t p = step.searchUpperCased ? FindText(term, upperCased) : Find(text, term);
    if (p >= kEarliestRemovalStart && StandsAtEnd(text, p, step.end)) ClearPositions(text, p, kLastPosition);
  }
}

bool CountyHookActsAt(RecordKind kind, int slot, const EditSelection& selection) {
  const char option = selection.CountyOption;
  return (option == kAddCountyTerms || option == kRemoveCountyTerms) && IsCountySlot(kind, slot, selection);
}

void ApplyCountyEdit(const EditSelection& selection, StateClass nextSlotClass, NameText& text) {
  if (!HasCountiesOrParishes(nextSlotClass)) return;
  if (selection.CountyOption == kAddCountyTerms) AddCountyTerm(text, nextSlotClass);
  if (selection.CountyOption == kRemoveCountyTerms) RemoveCountyTerm(text, nextSlotClass);
}

}  // namespace rollshear
