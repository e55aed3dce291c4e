/*
 * Looks up old name texts and their classes, and fills the tables that let a walk skip work for a
 * slot like one it has met. KeptWalkMemory reads through its PlainWalkMemory member and stores
 * results by old record number; Keep and KeepTexts index directly, so the key's old record must
 * lie below the old name file's size.
 */
#include "app/walk_memory.h"

#include <algorithm>

namespace rollshear {
namespace {

bool CopyFullText(std::string_view text, StoredText& stored) {
  if (text.size() != stored.size()) return false;
  std::copy(text.begin(), text.end(), stored.begin());
  return true;
}

}  // namespace

std::optional<SlotTexts> SlotTextsOf(std::string_view read, std::string_view afterCounty, std::string_view placed) {
  SlotTexts texts;
  if (!CopyFullText(read, texts.read) || !CopyFullText(afterCounty, texts.afterCounty) ||
      !CopyFullText(placed, texts.placed)) {
    return std::nullopt;
  }
  return texts;
}

// The view points into text_, so the next OldText, or ClassOf with a pointer above 0, overwrites
// it.
std::string_view PlainWalkMemory::OldText(NamePointer pointer) {
  ReadNameTextInto(oldNames_, pointer, text_);
  return {text_.data(), text_.size()};
}

StateClass PlainWalkMemory::ClassOf(ClassMode mode, NamePointer pointer) {
  if (pointer == 0) return ClassifyStateLevel(mode, nullptr);
  const NameText text(OldText(pointer));
  return ClassifyStateLevel(mode, &text);
}

KeptWalkMemory::KeptWalkMemory(RecordFile& oldNames)
    : reader_(oldNames),
      records_(static_cast<std::size_t>(std::clamp<std::int64_t>(oldNames.SizeInRecords(), 0, kMaxNameRecords))),
      classes_(records_, {kNoClass, kNoClass}) {}

StateClass KeptWalkMemory::Classify(ClassMode mode, NamePointer pointer) {
  const StateClass found = reader_.ClassOf(mode, pointer);
  classes_[static_cast<std::size_t>(pointer)][ModeIndex(mode)] = found;
  return found;
}

void KeptWalkMemory::Keep(const SlotKey& key, const SlotOutcome& outcome) {
  std::unique_ptr<SlotOutcome[]>& table = outcomes_[TableIndex(key)];
  // A new table starts with every placed record at 0, which Recall takes as not known.
  if (!table) table = std::make_unique<SlotOutcome[]>(records_);
  table[static_cast<std::size_t>(key.oldRecord)] = outcome;
}

void KeptWalkMemory::KeepTexts(const SlotKey& key, const SlotTexts& texts) {
  std::unique_ptr<std::uint32_t[]>& table = textsAt_[TableIndex(key)];
  if (!table) table = std::make_unique<std::uint32_t[]>(records_);
  // Room for as many texts as a name file has records, taken at once, so
  // that the texts kept are not copied again each time the room runs out.
  if (texts_.capacity() == 0) texts_.reserve(records_);
  texts_.push_back(texts);
  // The size after the push numbers the texts from 1, so 0 keeps meaning none.
  table[static_cast<std::size_t>(key.oldRecord)] = static_cast<std::uint32_t>(texts_.size());
}

}  // namespace rollshear
