/*
 * Asks the hook functions once for each slot of both record kinds and numbers the distinct answers
 * in the order first met.
 */
#include "app/slot_hooks.h"

namespace rollshear {

HooksOfSlots::HooksOfSlots(const EditSelection& selection) {
  for (RecordKind kind : {kIndividual, kMarriage}) {
    for (int slot = 1; slot <= SlotCount(kind); ++slot) {
      SlotHooks hooks{CountyHookActsAt(kind, slot, selection), StateHookActsAt(kind, slot, selection),
                      UsaMarkOfSlot(kind, slot, selection.UsaOption)};
      // GroupOf copies a new entry before this assignment, so the group field inside groups_ stays
      // 0; only hooks_ carries the number.
      hooks.group = GroupOf(hooks);
      hooks_[Index(kind, slot)] = hooks;
    }
  }
}

std::uint8_t HooksOfSlots::GroupOf(const SlotHooks& hooks) {
  for (std::size_t group = 0; group < groups_.size(); ++group) {
    const SlotHooks& other = groups_[group];
    if (other.county == hooks.county && other.state == hooks.state && other.usaMark == hooks.usaMark) {
      return static_cast<std::uint8_t>(group);
    }
  }
  // The index becomes the group's number, so entries must keep their order.
  groups_.push_back(hooks);
  return static_cast<std::uint8_t>(groups_.size() - 1);
}

}  // namespace rollshear
