/*
 * Packs a slot's result into one number and finds where it is kept: the constructor puts slots the
 * hooks treat alike into one group, and the group, the next slot's class and the old record then
 * pick the entry.
 */
#include "app/slot_outcomes.h"

#include <algorithm>

#include "paf/name_file.h"
#include "places/county_terms.h"
#include "places/state_codes.h"

namespace rollshear {

// The record takes the low 16 bits and mark i takes bit 16 + i: record 5 with only marks[0] at 'Y'
// packs to 5 + 65536 = 65541.
SlotOutcomes::Outcome SlotOutcomes::Pack(NamePointer placed, const UsaMarks& marks) {
  Outcome outcome = static_cast<Outcome>(placed);
  for (std::size_t i = 0; i < marks.marks.size(); ++i) {
    if (marks.marks[i] == 'Y') outcome |= Outcome{1} << (kMarkShift + i);
  }
  return outcome;
}

SlotOutcomes::SlotOutcomes(const EditSelection& selection) : tables_(kSlotKinds * kClasses.size()) {
  std::vector<Behaviour> groups;
  for (RecordKind kind : {kIndividual, kMarriage}) {
    for (int slot = 1; slot <= SlotCount(kind); ++slot) {
      const Behaviour behaviour{CountyHookClassifiesNextSlot(kind, slot, selection),
                                StateHookEditsSlot(kind, slot, selection),
                                UsaMarkOfSlot(kind, slot, selection.UsaOption)};
      const auto group = std::find(groups.begin(), groups.end(), behaviour);
      // Taken before the push_back, which invalidates the iterator; for a new behaviour the end
      // position is the index it is about to get.
      groupOfSlot_[SlotIndex(kind, slot)] = static_cast<std::size_t>(group - groups.begin());
      if (group == groups.end()) groups.push_back(behaviour);
      classifiesNext_[SlotIndex(kind, slot)] = behaviour.countyEdit;
    }
  }
}

SlotOutcomes::Outcome* SlotOutcomes::At(RecordKind kind, int slot, StateClass nextClass, NamePointer oldRecord) {
  const int classIndex = kClassIndex[static_cast<std::uint8_t>(nextClass)];
  if (classIndex < 0) return nullptr;
  std::vector<Outcome>& outcomes = tables_[TableOf(kind, slot, static_cast<std::size_t>(classIndex))];
  // Sized once and never resized, so pointers handed out earlier stay good; |oldRecord| must be
  // below kMaxNameRecords.
  if (outcomes.empty()) outcomes.assign(kMaxNameRecords, 0);
  return &outcomes[static_cast<std::size_t>(oldRecord)];
}

}  // namespace rollshear
