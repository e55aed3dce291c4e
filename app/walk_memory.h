// What the walk keeps from one slot to the next, behind one interface with
// two implementations, chosen by whoever starts the walk:
//
//   PlainWalkMemory  keeps nothing: every old text is read and classified
//                    each time it is asked for, and no slot's outcome is
//                    recalled. The reference walk.
//   KeptWalkMemory   classifies each old text once per mode, and recalls
//                    what a slot like one met before came to; for a walk
//                    that is followed, with the texts that slot went
//                    through.
//
// Both give the walk the very same answers: what is kept is what the walk
// would make again. A slot's outcome (the record its text lands on and the
// USA mark it sets) is fixed by its key: what the hooks do at the slot (its
// group: slots where they do the same share one), its old record, and, where
// the county hook acts, the class of the next slot's text. It repeats only
// when the text placed has 17 characters ending in NUL: such a text lands on
// the node it landed on first; any other is placed as a new node each time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "paf/name_file.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "places/state_class.h"
#include "places/usa_level.h"
#include "platform/file_system.h"

namespace rollshear {

// The class of the next slot's text where the county hook does not look.
inline constexpr StateClass kNoClass = StateClass{0};

// The classes a next slot can have, none first, and a class's place among
// them: a key's table is its group and the place of its class.
inline constexpr std::array<StateClass, 5> kNextSlotClasses = {kNoClass, kStateWithCounties, kStateWithParishes,
                                                               kNotAState, kMaybeUsa};
inline constexpr std::array<std::uint8_t, 256> kNextSlotClassIndex = [] {
  std::array<std::uint8_t, 256> index{};
  for (std::size_t i = 0; i < kNextSlotClasses.size(); ++i) {
    index[static_cast<std::uint8_t>(kNextSlotClasses[i])] = static_cast<std::uint8_t>(i);
  }
  return index;
}();
// The table of a key's outcomes: its group, then its next slot's class.
inline std::size_t KeyTableOf(std::uint8_t group, StateClass nextClass) {
  return group * kNextSlotClasses.size() + kNextSlotClassIndex[static_cast<std::uint8_t>(nextClass)];
}

struct SlotKey {
  std::uint8_t group;
  StateClass nextClass;
  NamePointer oldRecord;
};

// What a slot came to: the record of the new name file it points to now,
// and the USA mark it set (-1: none). Small, so that a table of them for
// every old record stays in a few pages of memory.
struct SlotOutcome {
  std::uint16_t placed = 0;
  std::int8_t usaMark = -1;
  void AddMarkTo(UsaMarks& marks) const {
    if (usaMark >= 0) marks.marks[static_cast<std::size_t>(usaMark)] = 'Y';
  }
};

// Whether an outcome may be kept for a slot like this one: its placed text
// lands on the same node every time it is placed.
inline bool RepeatsWherePlaced(const NameText& placed) {
  return placed.size() == kNameTextSize && placed.back() == '\0';
}

// The texts a slot's text went through, as an observer of the walk is told
// them: as read, after the county edit and as placed. Fixed by the slot's
// key, like its outcome; kept only where all three have 17 characters.
struct SlotTexts {
  StoredText read{};
  StoredText afterCounty{};
  StoredText placed{};
};

// The texts kept for a slot like one met before, and their number among
// the texts kept (from 1), the same for every slot they are recalled for;
// no texts when none were kept.
struct RecalledTexts {
  const SlotTexts* texts = nullptr;
  std::uint32_t number = 0;
};

// The three texts to keep; none unless each has 17 characters.
std::optional<SlotTexts> SlotTextsOf(std::string_view read, std::string_view afterCounty, std::string_view placed);

class PlainWalkMemory {
 public:
  explicit PlainWalkMemory(RecordFile& oldNames) : oldNames_(oldNames) {}

  // ReadNameText on the old name file, for a pointer above 0.
  std::string_view OldText(NamePointer pointer);
  // ClassifyStateLevel of the old text behind |pointer| (0: no text).
  StateClass ClassOf(ClassMode mode, NamePointer pointer);
  const SlotOutcome* Recall(const SlotKey&) const { return nullptr; }
  void Keep(const SlotKey&, const SlotOutcome&) {}
  RecalledTexts RecallTexts(const SlotKey&) const { return {}; }
  void KeepTexts(const SlotKey&, const SlotTexts&) {}

 private:
  RecordFile& oldNames_;
  StoredText text_{};
};

// What it keeps is what pays for itself on the largest data sets. An old
// text is read again each time it is needed (from the in-memory copy of the
// old name file): a slot whose outcome is known needs none.
class KeptWalkMemory {
 public:
  // A walk sorts its slots into at most one group per slot.
  static constexpr std::size_t kMaxGroups = kIndividualSlots + kMarriageSlots;

  explicit KeptWalkMemory(RecordFile& oldNames);

  std::string_view OldText(NamePointer pointer) { return reader_.OldText(pointer); }
  // Inline for a class known already: the county hook asks at every slot
  // where it acts.
  StateClass ClassOf(ClassMode mode, NamePointer pointer) {
    if (pointer == 0) return ClassifyStateLevel(mode, nullptr);
    // Beyond the old name file: the read fails.
    if (static_cast<std::size_t>(pointer) >= records_) return reader_.ClassOf(mode, pointer);
    const StateClass known = classes_[static_cast<std::size_t>(pointer)][ModeIndex(mode)];
    return known != kNoClass ? known : Classify(mode, pointer);
  }
  // Inline: the walk asks for nearly every slot.
  const SlotOutcome* Recall(const SlotKey& key) const {
    const SlotOutcome* table = outcomes_[TableIndex(key)].get();
    // A slot beyond the old name file has no outcome: its read fails.
    if (table == nullptr || static_cast<std::size_t>(key.oldRecord) >= records_) return nullptr;
    const SlotOutcome& outcome = table[static_cast<std::size_t>(key.oldRecord)];
    return outcome.placed != 0 ? &outcome : nullptr;
  }
  void Keep(const SlotKey& key, const SlotOutcome& outcome);
  // The texts of a slot like one met before, kept for a walk that is
  // followed, which keeps an outcome only together with its texts.
  RecalledTexts RecallTexts(const SlotKey& key) const {
    const std::uint32_t* table = textsAt_[TableIndex(key)].get();
    if (table == nullptr || static_cast<std::size_t>(key.oldRecord) >= records_) return {};
    const std::uint32_t at = table[static_cast<std::size_t>(key.oldRecord)];
    if (at == 0) return {};
    return {&texts_[at - 1], at};
  }
  void KeepTexts(const SlotKey& key, const SlotTexts& texts);

 private:
  static std::size_t ModeIndex(ClassMode mode) { return mode == kCountyMode ? 1 : 0; }
  // Classifies the old text behind |pointer| in |mode| and keeps the class.
  StateClass Classify(ClassMode mode, NamePointer pointer);

  static std::size_t TableIndex(const SlotKey& key) { return KeyTableOf(key.group, key.nextClass); }

  PlainWalkMemory reader_;
  // The records of the old name file a slot can point to: every table
  // below has one entry for each.
  std::size_t records_;
  // The class of each record of the old name file in mode " " and in mode
  // "C"; kNoClass while not known.
  std::vector<std::array<StateClass, 2>> classes_;
  // Per group and class of the next slot, one outcome per old record (a
  // placed record of 0: not known); made when first needed. Found in the
  // object itself, not through a pointer of its own: the walk looks one
  // up for nearly every slot.
  std::array<std::unique_ptr<SlotOutcome[]>, kMaxGroups * kNextSlotClasses.size()> outcomes_;
  // Laid out alike: where each slot's texts are in |texts_|, counted from
  // 1 (0: none kept).
  std::array<std::unique_ptr<std::uint32_t[]>, kMaxGroups * kNextSlotClasses.size()> textsAt_;
  std::vector<SlotTexts> texts_;
};

}  // namespace rollshear
