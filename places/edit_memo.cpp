/*
 * Remembers state classes and edited texts so that repeated names cost a lookup. ClassifyPlaceSlot
 * and ApplyPlaceEdit use a slot's memo when it has one and compute directly otherwise. No entry is
 * refreshed or dropped here, so a memo fits only one set of old names that stays unchanged while
 * it is in use.
 */
#include "places/edit_memo.h"

#include <algorithm>
#include <cstring>

#include "places/county_terms.h"
#include "places/state_codes.h"

namespace rollshear {
namespace {

constexpr std::size_t kPointers = 65536;

void ApplyDirectly(PlaceEdit edit, StateClass stateClass, NameText& text) {
  switch (edit) {
    case PlaceEdit::kAddCountyTerm:
      return AddCountyTerm(text, stateClass);
    case PlaceEdit::kRemoveCountyTerm:
      return RemoveCountyTerm(text, stateClass);
    case PlaceEdit::kStateNameToCode:
      return StateNameToCode(text);
    case PlaceEdit::kCodeToStateName:
      return CodeToStateName(text);
  }
}

}  // namespace

// 0 marks a pointer not classified yet.
PlaceEditMemo::PlaceEditMemo() {
  for (std::vector<char>& classes : classes_) classes.assign(kPointers, 0);
}

std::size_t PlaceEditMemo::KeyHash::operator()(const Key& key) const {
  // The edit, the class and the first 14 characters in two words, then the
  // last three characters.
  std::uint64_t words[2];
  std::memcpy(words, key.data(), sizeof words);
  std::uint64_t tail = 0;
  std::memcpy(&tail, key.data() + sizeof words, key.size() - sizeof words);
  std::uint64_t hash = (words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full));
  // The product carries low bits upwards and the shift folds high bits back down, so both ends of
  // the result depend on much of the key.
  hash *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::size_t>(hash ^ (hash >> 31));
}

StateClass PlaceEditMemo::Classify(RecordKind kind, std::span<const std::uint8_t> record, char mode, int slot,
                                   const OldNameReader& readOld) {
  const bool knownKind = kind == kIndividual || kind == kMarriage;
  const NamePointer pointer = knownKind ? GetSlotPointer(kind, record, slot).pointer : 0;
  // A pointer outside 0 to 65535 has no table entry, so it is classified afresh on each call.
  if (pointer < 0 || pointer >= static_cast<NamePointer>(kPointers)) {
    return ClassifyStateLevel(kind, record, mode, slot, readOld);
  }
  // A reference, so the assignment below fills the table. Modes other than kCountyMode share table
  // 0.
  char& known = classes_[mode == kCountyMode ? 1 : 0][static_cast<std::size_t>(pointer)];
  if (known == 0) known = ClassifyStateLevel(kind, record, mode, slot, readOld);
  return known;
}

void PlaceEditMemo::Apply(PlaceEdit edit, StateClass stateClass, NameText& text) {
  // The key has room for exactly 17 characters; other lengths bypass the memo.
  if (text.size() != kNameTextSize) return ApplyDirectly(edit, stateClass, text);
  Key key;
  key[0] = static_cast<char>(edit);
  key[1] = stateClass;
  std::copy(text.begin(), text.end(), key.begin() + 2);
  // One lookup both finds and inserts. A new entry starts as the unedited text and is edited in
  // place.
  auto [entry, fresh] = edits_.try_emplace(key);
  if (fresh) {
    entry->second = text;
    ApplyDirectly(edit, stateClass, entry->second);
  }
  text = entry->second;
}

StateClass ClassifyPlaceSlot(const PlaceSlot& place, char mode, int slot) {
  if (place.memo) return place.memo->Classify(place.kind, place.record, mode, slot, place.readOld);
  return ClassifyStateLevel(place.kind, place.record, mode, slot, place.readOld);
}

void ApplyPlaceEdit(const PlaceSlot& place, PlaceEdit edit, StateClass stateClass, NameText& text) {
  if (place.memo) return place.memo->Apply(edit, stateClass, text);
  ApplyDirectly(edit, stateClass, text);
}

}  // namespace rollshear
