#include "app/name_walk.h"

#include <array>

#include "paf/name_file.h"
#include "places/county_terms.h"
#include "places/place_slot.h"
#include "places/state_codes.h"

namespace rollshear {
namespace {

constexpr int kRecordNumberColumn = 47;
constexpr int kIndividualProgressRow = 5;
constexpr int kMarriageProgressRow = 9;

bool UsaOptionChosen(const EditSelection& selection) {
  return selection.UsaOption == '5' || selection.UsaOption == '6';
}

}  // namespace

NameWalk::NameWalk(WalkFiles files, const EditSelection& selection, Console& screen, std::int32_t nextFreeRecord,
                   WalkObserver* observer)
    : files_(files),
      selection_(selection),
      screen_(screen),
      nextFreeRecord_(nextFreeRecord),
      index_(IndexSeeds(files.newNames, nextFreeRecord)),
      observer_(observer),
      readOld_([this](NamePointer pointer) { return NameText(ReadOld(pointer)); }),
      oldTexts_(kMaxNameRecords),
      oldTextRead_(kMaxNameRecords, false),
      placedUnchanged_(kMaxNameRecords, 0) {}

void NameWalk::Run() {
  screen_.ClearScreen();
  WriteLineAt(screen_, 25, 2, "***    STANDBY   ***");
  WriteLineAt(screen_, 25, 4, "Processing names in ");
  WriteLineAt(screen_, 20, 5, "Individual record  RIN # ");
  WalkIndividuals();
  WalkMarriages();
}

std::string_view NameWalk::ReadOld(NamePointer pointer) {
  const auto at = static_cast<std::size_t>(pointer);
  std::array<char, kNameTextSize>& known = oldTexts_[at];
  if (!oldTextRead_[at]) {
    const NameText text = ReadNameText(files_.oldNames, pointer);
    std::copy(text.begin(), text.end(), known.begin());
    oldTextRead_[at] = true;
  }
  return {known.data(), known.size()};
}

void NameWalk::WalkIndividuals() { WalkRecords(kIndividual, files_.individuals, kIndividualProgressRow); }

void NameWalk::WalkMarriages() {
  if (files_.marriages.SizeInRecords() < 2) return;
  WriteLineAt(screen_, 25, 8, "Processing names in ");
  WriteLineAt(screen_, 21, 9, "Marriage record MRIN # ");
  WalkRecords(kMarriage, files_.marriages, kMarriageProgressRow);
}

void NameWalk::WalkRecords(RecordKind kind, RecordFile& file, int progressRow) {
  std::array<std::uint8_t, kIndividualRecordSize> buffer;
  const std::span<std::uint8_t> record(buffer.data(), RecordSize(kind));
  const auto size = static_cast<std::int64_t>(record.size());
  // The end test: the walk ends where the next record would begin at or
  // beyond the end of the file; record 0 is never visited.
  for (std::int64_t number = 1; number * size < file.LengthInBytes(); ++number) {
    WriteLineAt(screen_, kRecordNumberColumn, progressRow, std::to_string(number));
    file.ReadRecord(number, record);
    if (IsDeleted(kind, record)) continue;
    ProcessRecord(kind, number, record);
    file.WriteRecord(number, record);
    marks_.Reset();
  }
}

void NameWalk::ProcessRecord(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record) {
  for (int slot = 1; slot <= SlotCount(kind); ++slot) ProcessSlot(kind, recordNumber, record, slot);
  if (UsaOptionChosen(selection_)) ApplyUsaMarks(kind, record, selection_.UsaOption, marks_);
}

NamePointer NameWalk::Place(NamePointer oldPointer, const NameText& text) {
  const bool unchanged = text == ReadOld(oldPointer) && text.back() == '\0';
  NamePointer& known = placedUnchanged_[static_cast<std::size_t>(oldPointer)];
  if (unchanged && known != 0) return known;
  const NamePointer placed = InsertNameTextIndexed(files_.newNames, index_, text, nextFreeRecord_);
  if (unchanged) known = placed;
  return placed;
}

void NameWalk::ProcessSlot(RecordKind kind, std::int64_t recordNumber, std::span<std::uint8_t> record, int slot) {
  const SlotPointer at = GetSlotPointer(kind, record, slot);
  if (at.pointer == 0) return;
  if (observer_) observer_->BeforeSlot(kind, recordNumber, slot, record);
  const std::string_view read = ReadOld(at.pointer);
  NameText& text = text_;
  text.assign(read);
  const PlaceSlot place{kind, record, slot, selection_, readOld_, &memo_};
  ApplyCountyHook(place, text);
  const NameText afterCounty = observer_ ? text : NameText();
  ApplyStateHook(place, text);
  MarkUsaPlace(place, text, marks_);
  const NamePointer placed = Place(at.pointer, text);
  SetSlotPointer(record, placed, at.lowPosition, at.highPosition);
  if (observer_) observer_->AfterSlot(NameText(read), afterCounty, text, placed);
}

}  // namespace rollshear
