// Remembers the results of the place edits for one walk. The edits and the
// classification are pure: the same text always gives the same result, and
// the same old record the same class. A data set names the same places over
// and over, so a walk computes each result once.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "paf/name_text.h"
#include "places/place_slot.h"
#include "places/state_class.h"

namespace rollshear {

enum class PlaceEdit : char { kAddCountyTerm, kRemoveCountyTerm, kStateNameToCode, kCodeToStateName };

class PlaceEditMemo {
 public:
  PlaceEditMemo();

  StateClass Classify(RecordKind kind, std::span<const std::uint8_t> record, char mode, int slot,
                      const OldNameReader& readOld);
  // The class Classify gave for the text of |pointer| (0: no text); 0 while
  // not known.
  StateClass KnownClass(char mode, NamePointer pointer) const {
    return classes_[mode == kCountyMode ? 1 : 0][static_cast<std::uint16_t>(pointer)];
  }
  void Apply(PlaceEdit edit, StateClass stateClass, NameText& text);

 private:
  // The edit, the class and a 17-character text.
  using Key = std::array<char, 2 + kNameTextSize>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  // Per mode, the class of each old record; 0 while not known.
  std::array<std::vector<char>, 2> classes_;
  std::unordered_map<Key, NameText, KeyHash> edits_;
};

// What the hooks call: through the slot's memo when it has one.
StateClass ClassifyPlaceSlot(const PlaceSlot& place, char mode, int slot);
void ApplyPlaceEdit(const PlaceSlot& place, PlaceEdit edit, StateClass stateClass, NameText& text);

}  // namespace rollshear
