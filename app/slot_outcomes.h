// What slots came to in a walk, kept per walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "paf/records.h"
#include "places/edit_selection.h"
#include "places/state_class.h"
#include "places/usa_level.h"

namespace rollshear {

// What slots came to in a walk, so that a slot like one seen before costs
// no edit and no search. A slot's outcome is decided by what the hooks do
// at the slot (its group: slots where they do the same share one), its old
// record and, for a slot the county hook looks at, the class of the next
// slot's text; it repeats whenever the text placed has 17 characters
// ending in NUL, since such a text always lands on the node it landed on
// first.
class SlotOutcomes {
 public:
  // Individual slots and marriage slots.
  static constexpr std::size_t kSlotKinds = kIndividualSlots + kMarriageSlots;

  // The record placed on and the USA marks set, packed; 0 while not known.
  using Outcome = std::uint32_t;

  static Outcome Pack(NamePointer placed, const UsaMarks& marks);
  static NamePointer PlacedOf(Outcome outcome) { return static_cast<NamePointer>(outcome & 0xFFFF); }
  // Sets the marks the outcome holds; leaves the others as they are.
  static void AddMarksOf(Outcome outcome, UsaMarks& marks) {
    if (outcome >> kMarkShift == 0) return;
    for (std::size_t i = 0; i < marks.marks.size(); ++i) {
      if (outcome & (Outcome{1} << (kMarkShift + i))) marks.marks[i] = 'Y';
    }
  }

  // Sorts the slots into groups for |selection|.
  explicit SlotOutcomes(const EditSelection& selection);

  // Whether the county hook classifies the next slot's text at this slot.
  bool ClassifiesNextSlot(RecordKind kind, int slot) const { return classifiesNext_[SlotIndex(kind, slot)]; }
  // The outcome kept for the slot; null for a class the walk never gives.
  Outcome* At(RecordKind kind, int slot, StateClass nextClass, NamePointer oldRecord);
  // The same without making room: 0 while not known. Inline: the walk asks
  // for nearly every slot.
  Outcome Known(RecordKind kind, int slot, StateClass nextClass, NamePointer oldRecord) const {
    const Outcome* outcome = Find(kind, slot, nextClass, oldRecord);
    return outcome ? *outcome : 0;
  }
  // Starts fetching the outcome from memory, for a Known soon after.
  void Prefetch(RecordKind kind, int slot, StateClass nextClass, NamePointer oldRecord) const {
    if (const Outcome* outcome = Find(kind, slot, nextClass, oldRecord)) __builtin_prefetch(outcome);
  }

 private:
  static constexpr std::size_t kMarkShift = 16;
  // The classes of the next slot an outcome is kept for: none (0) first.
  static constexpr std::array<StateClass, 5> kClasses = {0, kStateWithCounties, kStateWithParishes, kNotAState,
                                                         kMaybeUsa};
  // A class's place in kClasses, by its byte; -1 for any other byte.
  static constexpr std::array<int, 256> kClassIndex = [] {
    std::array<int, 256> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < kClasses.size(); ++i) index[static_cast<std::uint8_t>(kClasses[i])] = static_cast<int>(i);
    return index;
  }();

  // Individual slots first, then marriage slots, from 0.
  static std::size_t SlotIndex(RecordKind kind, int slot) {
    return static_cast<std::size_t>((kind == kMarriage ? kIndividualSlots : 0) + slot - 1);
  }

  // What the hooks do at a slot.
  struct Behaviour {
    bool countyEdit;
    bool stateEdit;
    int usaMark;
    bool operator==(const Behaviour&) const = default;
  };

  // Where the outcome is kept; null while its table is not made.
  const Outcome* Find(RecordKind kind, int slot, StateClass nextClass, NamePointer oldRecord) const {
    const int classIndex = kClassIndex[static_cast<std::uint8_t>(nextClass)];
    if (classIndex < 0) return nullptr;
    const std::vector<Outcome>& outcomes = tables_[TableOf(kind, slot, static_cast<std::size_t>(classIndex))];
    return outcomes.empty() ? nullptr : outcomes.data() + oldRecord;
  }

  // The table of the slot's group for the class.
  std::size_t TableOf(RecordKind kind, int slot, std::size_t classIndex) const {
    return groupOfSlot_[SlotIndex(kind, slot)] * kClasses.size() + classIndex;
  }

  // Per slot (individual slots, then marriage slots): its group, and
  // whether the county hook classifies the next slot's text there.
  std::array<std::size_t, kSlotKinds> groupOfSlot_{};
  std::array<bool, kSlotKinds> classifiesNext_{};
  // Per group and class of the next slot, one outcome per old record; made
  // when first needed.
  std::vector<std::vector<Outcome>> tables_;
};

}  // namespace rollshear
