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

// Where the walk placed a slot's text: the record of the new name file and
// the number of the spelling it was placed in.
struct Placement {
  NamePointer record = 0;
  std::uint32_t spelling = 0;
};

// The placements of every slot the walk re-homed, by record and slot.
class PlacedSlots {
 public:
  explicit PlacedSlots(RecordKind kind) : slots_(static_cast<std::size_t>(SlotCount(kind))) {}

  void Set(std::int64_t record, int slot, Placement placement) {
    const std::size_t at = Index(record, slot);
    if (at >= placed_.size()) placed_.resize(at + slots_);
    placed_[at] = placement;
  }
  Placement Get(std::int64_t record, int slot) const {
    const std::size_t at = Index(record, slot);
    return at < placed_.size() ? placed_[at] : Placement{};
  }

 private:
  std::size_t Index(std::int64_t record, int slot) const {
    return static_cast<std::size_t>(record) * slots_ + static_cast<std::size_t>(slot - 1);
  }

  std::size_t slots_;
  std::vector<Placement> placed_;
};

// A placed text as its node would keep it: the first 16 characters, NUL up
// to 17. Two placements in one record with the same stored form are one
// spelling.
NameText StoredForm(std::string_view placed) {
  NameText stored(placed.substr(0, kStoredTextLength));
  stored.resize(kNameTextSize, '\0');
  return stored;
}

class ChangeCollector : public WalkObserver {
 public:
  void ReHomed(RecordKind kind, std::int64_t recordNumber, int slot, std::string_view read,
               std::string_view afterCounty, std::string_view placed, NamePointer placedRecord) override {
    if (read != afterCounty) ++county_[{NameText(read), NameText(afterCounty)}];
    if (afterCounty != placed) ++state_[{NameText(afterCounty), NameText(placed)}];
    (kind == kIndividual ? individuals_ : marriages_).Set(recordNumber, slot, {placedRecord, SpellingOf(placed)});
  }

  const ChangeCounts& county() const { return county_; }
  const ChangeCounts& state() const { return state_; }
  const PlacedSlots& placed(RecordKind kind) const { return kind == kIndividual ? individuals_ : marriages_; }
  const NameText& spelling(std::uint32_t number) const { return spellings_[number]; }

 private:
  std::uint32_t SpellingOf(std::string_view placed) {
    const auto number = static_cast<std::uint32_t>(spellings_.size());
    const auto [at, added] = spellingNumbers_.try_emplace(StoredForm(placed), number);
    if (added) spellings_.push_back(at->first);
    return at->second;
  }

  ChangeCounts county_;
  ChangeCounts state_;
  PlacedSlots individuals_{kIndividual};
  PlacedSlots marriages_{kMarriage};
  std::map<NameText, std::uint32_t> spellingNumbers_;
  std::vector<NameText> spellings_;
};

std::vector<TextChange> Sorted(const ChangeCounts& counts) {
  std::vector<TextChange> changes;
  for (const auto& [texts, slots] : counts) changes.push_back({texts.first, texts.second, slots});
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TextChange& a, const TextChange& b) { return a.slots > b.slots; });
  return changes;
}

NameRecord RecordAt(const FileSystem::Bytes& names, NamePointer pointer) {
  NameRecord record;
  std::copy_n(names.begin() + static_cast<std::ptrdiff_t>(pointer) * static_cast<std::ptrdiff_t>(kNameRecordSize),
              kNameRecordSize, record.begin());
  return record;
}

NameText TextAt(const FileSystem::Bytes& names, NamePointer pointer) {
  if (pointer == 0) return {};
  return TextOfRecord(RecordAt(names, pointer));
}

// The 17 bytes a node of the new name file holds, as it holds them.
NameText StoredTextAt(const FileSystem::Bytes& names, NamePointer pointer) {
  const NameRecord record = RecordAt(names, pointer);
  return NameText(record.begin() + kTextByte, record.begin() + kRightLinkByte);
}

// The live slots that carry each spelling after the run, by the record of
// the new name file and the spelling's number.
using SpellingCounts = std::map<std::pair<NamePointer, std::uint32_t>, std::int64_t>;

// Every live slot as its record was written back. A slot whose pointer is
// not the one the walk placed in it is the USA edit's work, applied after
// each record's last slot; every other re-homed slot carries its placement.
void FollowSlots(RecordKind kind, const FileSystem::Bytes& before, const FileSystem::Bytes& after,
                 const FileSystem::Bytes& newNames, const PlacedSlots& placed, ChangeCounts& usa,
                 SpellingCounts& spellings) {
  const std::size_t size = RecordSize(kind);
  for (std::size_t number = 1; (number + 1) * size <= before.size() && (number + 1) * size <= after.size();
       ++number) {
    const std::span<const std::uint8_t> old(before.data() + number * size, size);
    if (IsDeleted(kind, old)) continue;
    const std::span<const std::uint8_t> now(after.data() + number * size, size);
    for (int slot = 1; slot <= SlotCount(kind); ++slot) {
      const Placement placement = GetSlotPointer(kind, old, slot).pointer == 0
                                      ? Placement{}
                                      : placed.Get(static_cast<std::int64_t>(number), slot);
      const NamePointer final = GetSlotPointer(kind, now, slot).pointer;
      if (final != placement.record) {
        ++usa[{TextAt(newNames, placement.record), TextAt(newNames, final)}];
      } else if (final != 0) {
        ++spellings[{placement.record, placement.spelling}];
      }
    }
  }
}

bool MoreSlotsFirst(const Spelling& a, const Spelling& b) {
  return a.slots != b.slots ? a.slots > b.slots : a.text < b.text;
}

// Each record that the slots reach in a spelling other than its own.
std::vector<Merge> MergesOf(const SpellingCounts& spellings, const ChangeCollector& collector,
                            const FileSystem::Bytes& newNames) {
  std::vector<Merge> merges;
  for (auto at = spellings.begin(); at != spellings.end();) {
    const NamePointer record = at->first.first;
    Merge merge{{StoredTextAt(newNames, record), 0}, {}};
    for (; at != spellings.end() && at->first.first == record; ++at) {
      const NameText& text = collector.spelling(at->first.second);
      if (text == merge.kept.text) {
        merge.kept.slots = at->second;
      } else {
        merge.others.push_back({text, at->second});
      }
    }
    if (merge.others.empty()) continue;
    std::sort(merge.others.begin(), merge.others.end(), MoreSlotsFirst);
    merges.push_back(std::move(merge));
  }
  std::sort(merges.begin(), merges.end(), [](const Merge& a, const Merge& b) {
    const std::int64_t aSlots = ChangedSlots(a);
    const std::int64_t bSlots = ChangedSlots(b);
    return aSlots != bSlots ? aSlots > bSlots : a.kept.text < b.kept.text;
  });
  return merges;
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
  SpellingCounts spellings;
  const FileSystem::Bytes newNames = FileOf(rehearsal.copies, files.newNames);
  FollowSlots(kIndividual, asReadOf(files.individuals), FileOf(rehearsal.copies, files.individuals), newNames,
              collector.placed(kIndividual), usa, spellings);
  FollowSlots(kMarriage, asReadOf(files.marriages), FileOf(rehearsal.copies, files.marriages), newNames,
              collector.placed(kMarriage), usa, spellings);
  preview.usa = Sorted(usa);
  preview.merges = MergesOf(spellings, collector, newNames);
  return preview;
}

std::int64_t ChangedSlots(const Merge& merge) {
  std::int64_t slots = 0;
  for (const Spelling& other : merge.others) slots += other.slots;
  return slots;
}

std::string SummaryWords(const RebuildSizes& sizes) {
  const SummaryCount summary = SummaryOf(sizes);
  return std::string(summary.verb) + " " + std::to_string(summary.count) + " records " + summary.preposition;
}

}  // namespace rollshear
