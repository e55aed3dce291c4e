#include "inspect/preview.h"

#include <algorithm>
#include <map>
#include <span>
#include <utility>

#include "app/main_flow.h"
#include "app/rehearsal.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/memory_file_system.h"

namespace rollshear {
namespace {

using ChangeCounts = std::map<std::pair<NameText, NameText>, std::int64_t>;

// The record numbers the walk placed in each slot, by record and slot.
class PlacedSlots {
 public:
  explicit PlacedSlots(RecordKind kind) : slots_(static_cast<std::size_t>(SlotCount(kind))) {}

  void Set(std::int64_t record, int slot, NamePointer placed) {
    const std::size_t at = Index(record, slot);
    if (at >= placed_.size()) placed_.resize(at + slots_, 0);
    placed_[at] = placed;
  }
  NamePointer Get(std::int64_t record, int slot) const {
    const std::size_t at = Index(record, slot);
    return at < placed_.size() ? placed_[at] : 0;
  }

 private:
  std::size_t Index(std::int64_t record, int slot) const {
    return static_cast<std::size_t>(record) * slots_ + static_cast<std::size_t>(slot - 1);
  }

  std::size_t slots_;
  std::vector<NamePointer> placed_;
};

class ChangeCollector : public WalkObserver {
 public:
  void ReHomed(RecordKind kind, std::int64_t recordNumber, int slot, std::string_view read,
               std::string_view afterCounty, std::string_view placed, NamePointer placedRecord) override {
    if (read != afterCounty) ++county_[{NameText(read), NameText(afterCounty)}];
    if (afterCounty != placed) ++state_[{NameText(afterCounty), NameText(placed)}];
    (kind == kIndividual ? individuals_ : marriages_).Set(recordNumber, slot, placedRecord);
  }

  const ChangeCounts& county() const { return county_; }
  const ChangeCounts& state() const { return state_; }
  const PlacedSlots& placed(RecordKind kind) const { return kind == kIndividual ? individuals_ : marriages_; }

 private:
  ChangeCounts county_;
  ChangeCounts state_;
  PlacedSlots individuals_{kIndividual};
  PlacedSlots marriages_{kMarriage};
};

std::vector<TextChange> Sorted(const ChangeCounts& counts) {
  std::vector<TextChange> changes;
  for (const auto& [texts, slots] : counts) changes.push_back({texts.first, texts.second, slots});
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TextChange& a, const TextChange& b) { return a.slots > b.slots; });
  return changes;
}

NameText TextAt(const FileSystem::Bytes& names, NamePointer pointer) {
  if (pointer == 0) return {};
  NameRecord record;
  std::copy_n(names.begin() + static_cast<std::ptrdiff_t>(pointer) * static_cast<std::ptrdiff_t>(kNameRecordSize),
              kNameRecordSize, record.begin());
  return TextOfRecord(record);
}

// Every live slot whose pointer after the run is not the one the walk
// placed in it: the USA edit's work, applied after each record's last slot.
void CountUsaChanges(RecordKind kind, const FileSystem::Bytes& before, const FileSystem::Bytes& after,
                     const FileSystem::Bytes& newNames, const PlacedSlots& placed, ChangeCounts& changes) {
  const std::size_t size = RecordSize(kind);
  for (std::size_t number = 1; (number + 1) * size <= before.size() && (number + 1) * size <= after.size();
       ++number) {
    const std::span<const std::uint8_t> old(before.data() + number * size, size);
    if (IsDeleted(kind, old)) continue;
    const std::span<const std::uint8_t> now(after.data() + number * size, size);
    for (int slot = 1; slot <= SlotCount(kind); ++slot) {
      const NamePointer expected =
          GetSlotPointer(kind, old, slot).pointer == 0 ? 0 : placed.Get(static_cast<std::int64_t>(number), slot);
      const NamePointer final = GetSlotPointer(kind, now, slot).pointer;
      if (final != expected) ++changes[{TextAt(newNames, expected), TextAt(newNames, final)}];
    }
  }
}

FileSystem::Bytes FileOf(const MemoryFileSystem& memory, const std::string& path) {
  return memory.GetFile(path).value_or(FileSystem::Bytes());
}

}  // namespace

RunPreview PreviewRun(FileSystem& disk, const DataFiles& files, const EditSelection& selection) {
  RunPreview preview;
  const FilesAsRead asRead = FilesAsRead::Read(disk, AllDataFilePaths(files));
  const auto asReadOf = [&asRead](const std::string& path) {
    const FileSystem::Bytes* bytes = asRead.Find(path);
    return bytes ? *bytes : FileSystem::Bytes();
  };
  ChangeCollector collector;
  Rehearsal rehearsal;
  preview.sizes = RehearseFollowed(disk, files, asRead, selection, collector, rehearsal);
  preview.county = Sorted(collector.county());
  preview.state = Sorted(collector.state());
  ChangeCounts usa;
  const FileSystem::Bytes newNames = FileOf(rehearsal.copies, files.newNames);
  CountUsaChanges(kIndividual, asReadOf(files.individuals), FileOf(rehearsal.copies, files.individuals), newNames,
                  collector.placed(kIndividual), usa);
  CountUsaChanges(kMarriage, asReadOf(files.marriages), FileOf(rehearsal.copies, files.marriages), newNames,
                  collector.placed(kMarriage), usa);
  preview.usa = Sorted(usa);
  return preview;
}

std::string SummaryWords(const RebuildSizes& sizes) {
  const SummaryCount summary = SummaryOf(sizes);
  return std::string(summary.verb) + " " + std::to_string(summary.count) + " records " + summary.preposition;
}

}  // namespace rollshear
