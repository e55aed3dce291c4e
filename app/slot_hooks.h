// What the place-name hooks do at each slot for the choices of a run, and
// the edit they make of a slot's text: the same for every walk.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "paf/name_text.h"
#include "paf/records.h"
#include "places/county_terms.h"
#include "places/edit_selection.h"
#include "places/state_class.h"
#include "places/state_codes.h"
#include "places/usa_level.h"

namespace rollshear {

// What the three hooks do at one slot, for the choices of the run.
struct SlotHooks {
  bool county = false;  // the county edit, by the class of the next slot's text
  bool state = false;   // the state edit
  int usaMark = -1;     // the USA mark the slot may set; -1: none
  std::uint8_t group = 0;
};

// The hooks of every slot, from the hooks' own tables. Slots where they do
// the same share a group.
class HooksOfSlots {
 public:
  explicit HooksOfSlots(const EditSelection& selection);

  const SlotHooks& At(RecordKind kind, int slot) const { return hooks_[Index(kind, slot)]; }
  // Groups are numbered from 0 up to this.
  std::size_t GroupCount() const { return groups_.size(); }
  const SlotHooks& OfGroup(std::uint8_t group) const { return groups_[group]; }

 private:
  static std::size_t Index(RecordKind kind, int slot) {
    return static_cast<std::size_t>((kind == kMarriage ? kIndividualSlots : 0) + slot - 1);
  }
  std::uint8_t GroupOf(const SlotHooks& hooks);

  std::array<SlotHooks, kIndividualSlots + kMarriageSlots> hooks_{};
  std::vector<SlotHooks> groups_;
};

// The hooks' edit of the text read for a slot, in place: the county edit
// (by |nextClass|, the class of the place's next level), then the state
// edit; |afterCounty|, when given, gets the text between the two. Returns
// the USA mark the slot sets (-1: none). |slotClass| gives the class of the
// slot's own old text in mode " ", asked only where the USA option needs it.
template <typename SlotClass>
std::int8_t EditSlotText(const EditSelection& selection, const SlotHooks& hooks, StateClass nextClass, NameText& text,
                         NameText* afterCounty, const SlotClass& slotClass) {
  if (hooks.county) ApplyCountyEdit(selection, nextClass, text);
  if (afterCounty) afterCounty->assign(text);
  if (hooks.state) ApplyStateEdit(selection, text);
  if (hooks.usaMark < 0) return -1;
  // Option 5 judges the state as the old name file holds it.
  const char option = selection.UsaOption;
  const StateClass classOfSlot = UsaHookClassifiesSlot(option) ? slotClass() : StateClass{0};
  return MarksUsaPlace(option, classOfSlot, text) ? static_cast<std::int8_t>(hooks.usaMark) : std::int8_t{-1};
}

}  // namespace rollshear
