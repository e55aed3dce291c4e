#include "survey/preview.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/main_flow.h"
#include "app/rehearsal.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "places/usa_level.h"
#include "platform/memory_file_system.h"
#include "platform/memory_hints.h"

namespace rollshear {
namespace {

using ChangeCounts = std::map<std::pair<NameText, NameText>, std::int64_t>;

// A placed text as its node would keep it: the first 16 characters, NUL up
// to 17. Two placements in one record with the same stored form are one
// spelling.
StoredText StoredForm(std::string_view placed) {
  StoredText stored{};
  std::copy_n(placed.begin(), std::min(placed.size(), kStoredTextLength), stored.begin());
  return stored;
}

NameText AsText(const StoredText& text) { return NameText(text.begin(), text.end()); }

// The texts the walk tells of a slot: as read, after the county edit and
// as placed.
using ToldTexts = std::array<std::string_view, 3>;

// The sizes of three told texts in one number, and a bit that marks a
// route as taken.
constexpr std::uint32_t ShapeOf(std::size_t read, std::size_t afterCounty, std::size_t placed) {
  return std::uint32_t{1} << 24 | static_cast<std::uint32_t>(placed) << 16 |
         static_cast<std::uint32_t>(afterCounty) << 8 | static_cast<std::uint32_t>(read);
}
std::uint32_t ShapeOf(const ToldTexts& told) { return ShapeOf(told[0].size(), told[1].size(), told[2].size()); }
// Texts of 17 characters each, as the walk reads them and most edits
// leave them.
constexpr std::uint32_t kFullTexts = ShapeOf(kNameTextSize, kNameTextSize, kNameTextSize);

// One way the walk re-homed slots: the texts it told, one after another,
// and the slots that went that way. The texts are held in the route when
// they fit (three of 17 characters do); else the route holds where they
// begin in the collector's bytes. One cache line: the collector looks one
// up for nearly every slot, and counts the slot there.
struct alignas(64) Route {
  static constexpr std::size_t kHeld = 3 * kNameTextSize;
  std::array<char, kHeld> held{};
  std::uint32_t shape = 0;  // 0: not taken
  std::int64_t slots = 0;

  std::size_t Size(std::size_t text) const { return (shape >> (8 * text)) & 0xFF; }
  std::size_t Length() const { return Size(0) + Size(1) + Size(2); }
  bool Fits() const { return Length() <= kHeld; }
  std::uint32_t At() const {
    std::uint32_t at = 0;
    std::memcpy(&at, held.data(), sizeof at);
    return at;
  }
};

// Where the walk placed the text of a slot of the record in hand.
struct Placement {
  std::uint32_t route = 0;  // 0: the slot had no text
  NamePointer record = 0;
};

// Collects what the walk tells, a few routes for the many slots: most slots
// go a way some slot went before.
class ChangeCollector : public WalkObserver {
 public:
  void ReHomed(RecordKind, std::int64_t, int slot, std::string_view read, std::string_view afterCounty,
               std::string_view placed, NamePointer placedRecord) override {
    const std::uint32_t route = IsFirstRoute(read, afterCounty, placed, placedRecord)
                                    ? static_cast<std::uint32_t>(placedRecord)
                                    : RouteOf({read, afterCounty, placed}, placedRecord);
    ++routes_[route].slots;
    placements_[static_cast<std::size_t>(slot - 1)] = {route, placedRecord};
  }

  // Slots like ones told before: a slot's route is known by the number of
  // its kept texts after the first such slot, and its count is kept by that
  // number until the walk is over, so that a slot touches no route.
  void ReHomedManyAsKept(RecordKind, std::int64_t, std::span<const KeptSlot> slots) override {
    for (const KeptSlot& slot : slots) CountKept(slot);
  }

  // Adds the slots counted by kept texts to their routes; once, after the walks.
  void CountKeptSlots() {
    for (KeptRoute& kept : keptRoutes_) {
      if (kept.route != 0) routes_[kept.route].slots += kept.slots;
      kept.slots = 0;
    }
  }

  explicit ChangeCollector(char usaOption)
      : usaSlots_{SlotsTheUsaMarksChange(kIndividual, usaOption), SlotsTheUsaMarksChange(kMarriage, usaOption)},
        usaPointer_(usaOption == kPutUsaAtLevelFour ? kUsaRecord : 0) {}

  // A slot whose pointer is not the one the walk placed in it is the USA
  // edit's work, applied after the record's last slot; every other slot
  // that the walk re-homed carries its route's record. Only the slots the
  // USA edit may change are looked at.
  void Rewritten(RecordKind kind, std::int64_t, std::span<const std::uint8_t> record) override {
    for (const int slot : usaSlots_[kind == kMarriage ? 1 : 0]) {
      Placement& placement = placements_[static_cast<std::size_t>(slot - 1)];
      const NamePointer final = GetSlotPointer(kind, record, slot).pointer;
      // The USA edit points a slot it changes at usaPointer_.
      if (final != placement.record) {
        ++usaMovesFrom_[static_cast<std::size_t>(placement.record)];
        if (placement.route != 0) ++moved_[placement.route];
      }
      placement = {};
    }
  }

  // What the county edit did (from the text as read to the text after it),
  // or the state edit (from there to the text placed).
  ChangeCounts Changes(std::size_t from) const {
    ChangeCounts counts;
    for (std::size_t route = 0; route < routes_.size(); ++route) {
      if (routes_[route].shape == 0) continue;
      const ToldTexts texts = TextsOf(routes_[route]);
      if (texts[from] != texts[from + 1]) {
        counts[{NameText(texts[from]), NameText(texts[from + 1])}] += routes_[route].slots;
      }
    }
    return counts;
  }

  // From the text the walk placed to the one the USA edit left.
  ChangeCounts UsaChanges(const FileSystem::Bytes& newNames) const;
  std::vector<Merge> Merges(const FileSystem::Bytes& newNames) const;

 private:
  const char* StoredTexts(const Route& route) const {
    return route.Fits() ? route.held.data() : bytes_.data() + route.At();
  }

  ToldTexts TextsOf(const Route& route) const {
    const char* stored = StoredTexts(route);
    return {std::string_view(stored, route.Size(0)), std::string_view(stored + route.Size(0), route.Size(1)),
            std::string_view(stored + route.Size(0) + route.Size(1), route.Size(2))};
  }

  // Whether the texts of 17 characters each are those of the route,
  // compared at that size, without a call.
  static bool HoldsFullTexts(const Route& route, std::string_view read, std::string_view afterCounty,
                             std::string_view placed) {
    return std::memcmp(read.data(), route.held.data(), kNameTextSize) == 0 &&
           std::memcmp(afterCounty.data(), route.held.data() + kNameTextSize, kNameTextSize) == 0 &&
           std::memcmp(placed.data(), route.held.data() + 2 * kNameTextSize, kNameTextSize) == 0;
  }

  // The way nearly every slot goes: texts of 17 characters each, on the
  // first route to their record. Kept apart from RouteOf, and on the texts
  // as they are passed, so that it costs a slot no more than it needs.
  bool IsFirstRoute(std::string_view read, std::string_view afterCounty, std::string_view placed,
                    NamePointer record) const {
    const Route& first = routes_[static_cast<std::size_t>(record)];
    return first.shape == kFullTexts && ShapeOf(read.size(), afterCounty.size(), placed.size()) == kFullTexts &&
           HoldsFullTexts(first, read, afterCounty, placed);
  }

  // Whether the route is the way of |told|, whose shape is |shape|.
  bool Holds(const Route& route, const ToldTexts& told, std::uint32_t shape) const {
    if (route.shape != shape) return false;
    return shape == kFullTexts ? HoldsFullTexts(route, told[0], told[1], told[2]) : TextsOf(route) == told;
  }

  void Take(Route& route, const ToldTexts& told, std::uint32_t shape) {
    route.shape = shape;
    if (!route.Fits()) {
      const auto at = static_cast<std::uint32_t>(bytes_.size());
      std::memcpy(route.held.data(), &at, sizeof at);
      for (const std::string_view text : told) bytes_.append(text);
      return;
    }
    char* stored = route.held.data();
    for (const std::string_view text : told) stored = std::copy(text.begin(), text.end(), stored);
  }

  // A kept slot counted by the number of its texts.
  void CountKept(const KeptSlot& slot) {
    if (slot.keptTexts >= keptRoutes_.size() || keptRoutes_[slot.keptTexts].route == 0) FindKeptRoute(slot);
    KeptRoute& kept = keptRoutes_[slot.keptTexts];
    ++kept.slots;
    placements_[static_cast<std::size_t>(slot.slot - 1)] = {kept.route, slot.placedRecord};
  }

  // The route of the first slot of kept texts. Out of line, so that
  // counting every other slot saves no registers.
  [[gnu::noinline]] void FindKeptRoute(const KeptSlot& slot) {
    if (slot.keptTexts >= keptRoutes_.size()) {
      keptRoutes_.resize(std::max<std::size_t>(slot.keptTexts + 1, 2 * keptRoutes_.size()));
    }
    const SlotTexts& texts = *slot.texts;
    keptRoutes_[slot.keptTexts].route =
        RouteOf({ViewOf(texts.read), ViewOf(texts.afterCounty), ViewOf(texts.placed)}, slot.placedRecord);
  }

  // The route of these texts to |record|; a new one when none went that
  // way before. The first route to a record lies at the record's number,
  // the others after all those, each linked from the one before it.
  // Not inlined into ReHomed, which it would burden for every slot.
  [[gnu::noinline]] std::uint32_t RouteOf(const ToldTexts& told, NamePointer record) {
    const std::uint32_t shape = ShapeOf(told);
    auto at = static_cast<std::uint32_t>(record);
    if (routes_[at].shape == 0) {
      Take(routes_[at], told, shape);
      return at;
    }
    for (;; at = next_[at]) {
      if (Holds(routes_[at], told, shape)) return at;
      if (next_[at] == 0) break;
    }
    const auto added = static_cast<std::uint32_t>(routes_.size());
    routes_.emplace_back();
    next_.push_back(0);
    moved_.push_back(0);
    Take(routes_[added], told, shape);
    next_[added] = next_[at];
    next_[at] = added;
    return added;
  }

  // A route for each record, 4 MiB, with huge pages preferred: a few page
  // faults instead of a thousand.
  static std::vector<Route> FirstRoutes() {
    std::vector<Route> routes;
    ReserveLarge(routes, kMaxNameRecords);
    routes.resize(kMaxNameRecords);
    return routes;
  }

  // Record 0 is never placed: route 0 is none.
  std::vector<Route> routes_ = FirstRoutes();
  // Laid out alike: the next route to the same record (0: none), and the
  // slots of each route that the USA edit pointed elsewhere.
  std::vector<std::uint32_t> next_ = std::vector<std::uint32_t>(kMaxNameRecords, 0);
  std::vector<std::int64_t> moved_ = std::vector<std::int64_t>(kMaxNameRecords, 0);
  std::string bytes_;
  std::array<Placement, kIndividualSlots> placements_{};
  // Per record kind, individuals first: the slots the USA edit may change.
  std::array<std::vector<int>, 2> usaSlots_;
  // What the USA edit points the slots it changes at, and how many slots
  // it took from each record.
  NamePointer usaPointer_;
  std::vector<std::int64_t> usaMovesFrom_ = std::vector<std::int64_t>(kMaxNameRecords, 0);
  // By the number of the kept texts: their route (0: not yet known), and
  // the slots counted there since.
  struct KeptRoute {
    std::uint32_t route = 0;
    std::uint32_t slots = 0;  // a data set has fewer than 2^32 slots
  };
  std::vector<KeptRoute> keptRoutes_;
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
StoredText StoredTextAt(const FileSystem::Bytes& names, NamePointer pointer) {
  const NameRecord record = RecordAt(names, pointer);
  StoredText text;
  std::copy(record.begin() + kTextByte, record.begin() + kRightLinkByte, text.begin());
  return text;
}

ChangeCounts ChangeCollector::UsaChanges(const FileSystem::Bytes& newNames) const {
  ChangeCounts counts;
  for (std::size_t from = 0; from < usaMovesFrom_.size(); ++from) {
    const std::int64_t slots = usaMovesFrom_[from];
    if (slots != 0) counts[{TextAt(newNames, static_cast<NamePointer>(from)), TextAt(newNames, usaPointer_)}] += slots;
  }
  return counts;
}

bool MoreSlotsFirst(const Spelling& a, const Spelling& b) {
  return a.slots != b.slots ? a.slots > b.slots : a.text < b.text;
}

// Each record that the slots reach in a spelling other than its own.
std::vector<Merge> ChangeCollector::Merges(const FileSystem::Bytes& newNames) const {
  std::vector<Merge> merges;
  // The spellings the carried slots of a record have, by their stored form;
  // one list for every record in turn.
  std::vector<std::pair<StoredText, std::int64_t>> spellings;
  for (std::size_t record = 1; record < static_cast<std::size_t>(kMaxNameRecords); ++record) {
    if (routes_[record].shape == 0) continue;
    const StoredText kept = StoredTextAt(newNames, static_cast<NamePointer>(record));
    spellings.clear();
    bool others = false;
    for (auto at = static_cast<std::uint32_t>(record); at != 0; at = next_[at]) {
      const std::int64_t carried = routes_[at].slots - moved_[at];
      if (carried == 0) continue;
      const StoredText spelling = StoredForm(TextsOf(routes_[at])[2]);
      const auto known = std::find_if(spellings.begin(), spellings.end(),
                                      [&spelling](const auto& other) { return other.first == spelling; });
      if (known != spellings.end()) {
        known->second += carried;
      } else {
        spellings.emplace_back(spelling, carried);
        others = others || spelling != kept;
      }
    }
    if (!others) continue;
    Merge merge{{AsText(kept), 0}, {}};
    for (const auto& [spelling, slots] : spellings) {
      if (spelling == kept) {
        merge.kept.slots = slots;
      } else {
        merge.others.push_back({AsText(spelling), slots});
      }
    }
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

}  // namespace

RunPreview PreviewRun(FileSystem& disk, const DataFiles& files, const EditSelection& selection,
                      std::vector<LevelWarning>* levelWarnings) {
  RunPreview preview;
  ChangeCollector collector(selection.UsaOption);
  MemoryFileSystem copies;
  // The bytes the walks are about to read, read once for both.
  const auto judgeLevels = [&](const MemoryFileSystem& read) {
    const FileSystem::Bytes none;
    const auto bytes = [&](const std::string& path) -> const FileSystem::Bytes& {
      const FileSystem::Bytes* file = read.PeekFile(path);
      return file ? *file : none;
    };
    *levelWarnings = ContradictedAnswers(
        GatherLevelEvidence(bytes(files.individuals), bytes(files.marriages), bytes(files.names)), selection);
  };
  const bool judged = levelWarnings && (GivesLevelAnswers(selection, LevelQuestion::kCounties) ||
                                        GivesLevelAnswers(selection, LevelQuestion::kStates));
  preview.sizes = RehearseFollowed(disk, files, selection, WalkMemory::kKept, collector, copies,
                                   judged ? std::function<void(const MemoryFileSystem&)>(judgeLevels) : nullptr);
  collector.CountKeptSlots();
  // The walks made NAME2.TMP.
  const FileSystem::Bytes& newNames = *copies.PeekFile(files.newNames);
  preview.county = Sorted(collector.Changes(0));
  preview.state = Sorted(collector.Changes(1));
  preview.usa = Sorted(collector.UsaChanges(newNames));
  preview.merges = collector.Merges(newNames);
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

std::string NameFileJson(const RebuildSizes& sizes) {
  const std::int64_t deleted = std::max<std::int64_t>(sizes.oldSize - sizes.newSize, 0);
  const std::int64_t added = std::max<std::int64_t>(sizes.newSize - sizes.oldSize, 0);
  return "{\"recordsBefore\": " + std::to_string(sizes.oldSize) + ", \"recordsAfter\": " +
         std::to_string(sizes.newSize) + ", \"deletedRecords\": " + std::to_string(deleted) +
         ", \"addedRecords\": " + std::to_string(added) + "}";
}

}  // namespace rollshear
