#include "app/walk_memory.h"

namespace rollshear {
namespace {

std::size_t ModeIndex(char mode) { return mode == kCountyMode ? 1 : 0; }

}  // namespace

std::string_view PlainWalkMemory::OldText(NamePointer pointer) {
  ReadNameTextInto(oldNames_, pointer, text_);
  return {text_.data(), text_.size()};
}

StateClass PlainWalkMemory::ClassOf(char mode, NamePointer pointer) {
  if (pointer == 0) return ClassifyStateLevel(mode, nullptr);
  const NameText text(OldText(pointer));
  return ClassifyStateLevel(mode, &text);
}

KeptWalkMemory::KeptWalkMemory(RecordFile& oldNames, std::size_t groups)
    : reader_(oldNames), classes_(kMaxNameRecords, {kNoClass, kNoClass}), outcomes_(groups * kClasses.size()) {}

StateClass KeptWalkMemory::ClassOf(char mode, NamePointer pointer) {
  if (pointer == 0) return ClassifyStateLevel(mode, nullptr);
  StateClass& known = classes_[static_cast<std::size_t>(pointer)][ModeIndex(mode)];
  if (known == kNoClass) known = reader_.ClassOf(mode, pointer);
  return known;
}

void KeptWalkMemory::Keep(const SlotKey& key, const SlotOutcome& outcome) {
  std::vector<SlotOutcome>& table = outcomes_[TableIndex(key)];
  if (table.empty()) table.resize(kMaxNameRecords);
  table[static_cast<std::size_t>(key.oldRecord)] = outcome;
}

}  // namespace rollshear
