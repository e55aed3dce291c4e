#include "app/spread_walk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "app/slot_hooks.h"
#include "app/walk_memory.h"
#include "paf/name_file.h"
#include "paf/name_tree_batch.h"
#include "paf/records.h"
#include "places/state_class.h"
#include "places/usa_level.h"

namespace rollshear {
namespace {

// A slot's place in the walk: its record's place in both walks (the
// individuals first, then the marriages), times 32, plus the slot.
using Position = std::uint32_t;
constexpr std::uint32_t kPositionsPerRecord = 32;
// The records a thread reads at once: a few pages of memory.
constexpr std::int64_t kRecordsReadAtOnce = 512;

// A slot's key as one number: its table (its group and the class of the
// next slot) times 65536, plus its old record.
using KeyNumber = std::uint32_t;

// What the walk holds for each key, one number: until the texts are
// edited, the first position where it is met, plus 1; then what is known of
// it, its outcome, or for a key whose text is placed anew at every slot,
// where its text is.
constexpr std::uint32_t kKnown = 1u << 31;
constexpr std::uint32_t kPlacedAnew = 1u << 30;
constexpr std::uint32_t kUsaShift = 16;
constexpr std::uint32_t kPlacedMask = 0xFFFF;
// Where a text is: its thread's number and its place in that thread's list.
constexpr std::uint32_t kThreadShift = 24;
constexpr std::uint32_t kTextIndexMask = (1u << kThreadShift) - 1;
// At most this many threads, so that a thread's number fits above a text's index.
constexpr int kMaxThreads = 32;

// Numbers that start at zero, one per key, whose pages the system gives
// only when first written: a table of keys no slot has costs nothing.
template <typename T>
class ZeroedArray {
 public:
  explicit ZeroedArray(std::size_t count) : values_(static_cast<T*>(std::calloc(count, sizeof(T)))) {
    if (!values_) throw std::bad_alloc();
  }
  T& operator[](std::size_t at) { return values_.get()[at]; }
  T* data() { return values_.get(); }

 private:
  struct Free {
    void operator()(T* values) const { std::free(values); }
  };
  std::unique_ptr<T[], Free> values_;
};

// The threads of a walk, each waiting at the end of a step until all have
// come. Not std::barrier: it waits through the library's atomic waits,
// and the Windows build's library can miss the wake-up of one, which
// leaves every thread waiting for ever.
class StepBarrier {
 public:
  explicit StepBarrier(int threads) : expected_(threads) {}

  void ArriveAndWait() {
    std::unique_lock<std::mutex> hold(mutex_);
    const std::uint64_t step = step_;
    if (++arrived_ == expected_) return EndStep();
    stepEnded_.wait(hold, [&] { return step_ != step; });
  }
  // For a thread that never came: the others wait for it no more.
  void Drop() {
    const std::lock_guard<std::mutex> hold(mutex_);
    --expected_;
    if (arrived_ > 0 && arrived_ == expected_) EndStep();
  }

 private:
  // With |mutex_| held.
  void EndStep() {
    arrived_ = 0;
    ++step_;
    stepEnded_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable stepEnded_;
  int expected_;
  int arrived_ = 0;
  std::uint64_t step_ = 0;
};

// A slot whose text is placed: a key's first slot, or any slot of a key
// placed anew each time.
struct Attempt {
  Position position;
  KeyNumber key;
  std::uint32_t text;     // where the text is (thread and index)
  NamePointer placed = 0;  // found in walk order
  bool madeNode = false;
};

// A key's text as placed, made ready for the tree, and the USA mark its
// slots set.
struct PlacedText {
  NameTreeBatch::Text text;
  std::int8_t usaMark;
};

// The records of one file one thread walks: [first, end).
struct RecordRun {
  std::int64_t first = 1;
  std::int64_t end = 1;
};

// What one thread walks and finds, for each record file (by
// WalkJournal::IndexOf).
struct Lane {
  std::array<RecordRun, 2> runs;
  // First the first slot of each key met in the run, then those slots
  // whose text is placed, in walk order.
  std::array<std::vector<Attempt>, 2> attempts;
  std::vector<PlacedText> texts;
  std::array<std::int64_t, 2> liveRecords{};
  // The name writes made before this run's first record, and the records
  // written back before it, in the whole walk.
  std::array<std::uint32_t, 2> nameWritesBefore{};
  std::array<std::size_t, 2> recordWritesBefore{};
};

class SpreadWalk {
 public:
  SpreadWalk(const SpreadWalkFiles& files, WalkJournal* journal, const EditSelection& selection,
             std::int32_t nextFreeRecord, int threads)
      : files_(files),
        journal_(journal),
        selection_(selection),
        hooks_(selection),
        nextFreeRecord_(nextFreeRecord),
        threads_(std::clamp(threads, 1, kMaxThreads)) {}

  bool Walk();

 private:
  RecordFile& FileOf(std::size_t kind) const { return kind == 0 ? files_.individuals : files_.marriages; }
  static RecordKind KindOf(std::size_t kind) { return kind == 0 ? kIndividual : kMarriage; }
  // The records of both files to walk; false for a file that ends with a
  // partial record, or more than a position can number.
  bool CountRecords();
  void ShareOut();

  void RunLane(std::size_t lane, StepBarrier& sync);
  template <typename Step>
  void Guarded(const Step& step);
  bool Stopped() const { return failed_ || pointsBeyond_ || full_; }

  // ClassifyStateLevel of the old text behind |pointer| (0: no text), each
  // classified once, when first asked for.
  StateClass ClassOf(ClassMode mode, NamePointer pointer);

  // The steps, each for one thread's lane but the placing.
  void FindFirstSlots(std::size_t lane);
  // Keeps of the first slots met in the lane those first in the walk.
  void KeepFirstSlots(std::size_t lane);
  void EditFirstTexts(std::size_t lane);
  void FindTextsPlacedAnew(std::size_t lane);
  void PlaceInWalkOrder();
  // The outcome of each key placed once, from its first slot.
  void KeepOutcomes(std::size_t lane);
  // The records of one lane's run of |kind|.
  void RepointRecords(std::size_t lane, std::size_t kind);
  // The lane's part of the new name file's nodes, and of their writes.
  void WriteNodes(std::size_t lane);

  // Calls |slot|(position, key) for every filled slot of every live record
  // of the lane's run of |kind|, |record|(number, bytes) after the slots of
  // each live record. Stops early, returning false, at a slot that points
  // beyond the end of the old name file.
  template <typename OnSlot, typename OnRecord>
  bool ForEachSlot(std::size_t lane, std::size_t kind, const OnSlot& slot, const OnRecord& record);

  const PlacedText& TextAt(std::uint32_t at) const {
    return lanes_[at >> kThreadShift].texts[at & kTextIndexMask];
  }

  const SpreadWalkFiles& files_;
  WalkJournal* journal_;
  const EditSelection& selection_;
  HooksOfSlots hooks_;
  std::int32_t nextFreeRecord_;
  int threads_;

  std::array<std::int64_t, 2> records_{};  // walked, per file
  std::int64_t oldRecords_ = 0;
  std::vector<StateClass> countyClasses_;
  std::vector<StateClass> plainClasses_;
  std::size_t keys_ = 0;
  std::unique_ptr<ZeroedArray<std::uint32_t>> ofKey_;
  std::vector<Lane> lanes_;
  std::optional<NameTreeBatch> tree_;
  std::array<std::span<WalkJournal::RecordWrite>, 2> recordWrites_;
  std::span<WalkJournal::NameWrite> nameWrites_;

  // The next run of records to re-point, of each lane by kind.
  std::atomic<std::size_t> nextRun_ = 0;
  std::atomic<bool> pointsBeyond_ = false;
  std::atomic<bool> placedAnew_ = false;
  bool full_ = false;
  std::atomic<bool> failed_ = false;
  std::mutex failure_;
  std::exception_ptr firstFailure_;
};

bool SpreadWalk::CountRecords() {
  for (std::size_t kind = 0; kind < 2; ++kind) {
    RecordFile& file = FileOf(kind);
    const std::int64_t length = file.LengthInBytes();
    const auto size = static_cast<std::int64_t>(file.recordSize());
    // MARR2.DAT is walked only when it holds two records or more.
    if (kind == 1 && length / size < 2) continue;
    if (length % size != 0) return false;
    records_[kind] = std::max<std::int64_t>(length / size - 1, 0);
  }
  const std::int64_t positions = (records_[0] + records_[1] + 2) * kPositionsPerRecord;
  return positions < std::int64_t{1} << 32;
}

void SpreadWalk::ShareOut() {
  lanes_.resize(static_cast<std::size_t>(threads_));
  const auto count = static_cast<std::int64_t>(threads_);
  for (std::size_t kind = 0; kind < 2; ++kind) {
    for (std::int64_t lane = 0; lane < count; ++lane) {
      lanes_[static_cast<std::size_t>(lane)].runs[kind] = {1 + records_[kind] * lane / count,
                                                           1 + records_[kind] * (lane + 1) / count};
    }
  }
}

template <typename Step>
void SpreadWalk::Guarded(const Step& step) {
  if (Stopped()) return;
  try {
    step();
  } catch (...) {
    const std::lock_guard<std::mutex> hold(failure_);
    if (!firstFailure_) firstFailure_ = std::current_exception();
    failed_ = true;
  }
}

template <typename OnSlot, typename OnRecord>
bool SpreadWalk::ForEachSlot(std::size_t lane, std::size_t kind, const OnSlot& onSlot, const OnRecord& onRecord) {
  const RecordRun run = lanes_[lane].runs[kind];
  const RecordKind recordKind = KindOf(kind);
  RecordFile& file = FileOf(kind);
  const std::size_t size = file.recordSize();
  const int slots = SlotCount(recordKind);
  const std::int64_t ordinalBase = kind == 0 ? 0 : records_[0];
  // Filled by each read: never cleared first.
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(kRecordsReadAtOnce) * size);
  for (std::int64_t first = run.first; first < run.end; first += kRecordsReadAtOnce) {
    const std::int64_t count = std::min(kRecordsReadAtOnce, run.end - first);
    file.ReadRecords(first, std::span<std::uint8_t>(block.get(), static_cast<std::size_t>(count) * size));
    for (std::int64_t i = 0; i < count; ++i) {
      const std::span<std::uint8_t> record(block.get() + static_cast<std::size_t>(i) * size, size);
      if (IsDeleted(recordKind, record)) continue;
      const std::int64_t number = first + i;
      const auto base = static_cast<Position>((ordinalBase + number) * kPositionsPerRecord);
      for (int slot = 1; slot <= slots; ++slot) {
        const NamePointer pointer = GetSlotPointer(recordKind, record, slot).pointer;
        if (pointer == 0) continue;
        const SlotHooks& hooks = hooks_.At(recordKind, slot);
        StateClass nextClass = kNoClass;
        if (hooks.county) {
          const NamePointer next = GetSlotPointer(recordKind, record, NextLevelSlot(recordKind, slot)).pointer;
          if (next >= oldRecords_) return false;
          nextClass = ClassOf(kCountyMode, next);
        }
        if (pointer >= oldRecords_) return false;
        const std::size_t table = KeyTableOf(hooks.group, nextClass);
        const auto key = static_cast<KeyNumber>(table * static_cast<std::size_t>(kMaxNameRecords)) +
                         static_cast<KeyNumber>(pointer);
        onSlot(base + static_cast<Position>(slot), key, record, slot);
      }
      onRecord(number, record, base + kPositionsPerRecord);
    }
  }
  return true;
}

StateClass SpreadWalk::ClassOf(ClassMode mode, NamePointer pointer) {
  std::vector<StateClass>& classes = mode == kCountyMode ? countyClasses_ : plainClasses_;
  // Threads that classify one text at once find the same class: either
  // may keep it.
  std::atomic_ref<StateClass> kept(classes[static_cast<std::size_t>(pointer)]);
  const StateClass known = kept.load(std::memory_order_relaxed);
  if (known != kNoClass) return known;
  NameText text;
  if (pointer > 0) {
    StoredText stored;
    ReadNameTextInto(files_.oldNames, pointer, stored);
    text.assign(stored.begin(), stored.end());
  }
  const StateClass found = ClassifyStateLevel(mode, pointer > 0 ? &text : nullptr);
  kept.store(found, std::memory_order_relaxed);
  return found;
}

void SpreadWalk::FindFirstSlots(std::size_t lane) {
  // The keys this thread has met, one bit each.
  ZeroedArray<std::uint64_t> met((keys_ + 63) / 64);
  for (std::size_t kind = 0; kind < 2; ++kind) {
    std::vector<Attempt>& firsts = lanes_[lane].attempts[kind];
    std::int64_t& live = lanes_[lane].liveRecords[kind];
    const bool within = ForEachSlot(
        lane, kind,
        [&](Position position, KeyNumber key, std::span<std::uint8_t>, int) {
          std::uint64_t& word = met[key / 64];
          const std::uint64_t bit = std::uint64_t{1} << (key % 64);
          if (word & bit) return;
          word |= bit;
          firsts.push_back({position, key, 0});
          // The earliest position of the key over all threads.
          std::atomic_ref<std::uint32_t> first(ofKey_->data()[key]);
          std::uint32_t seen = first.load(std::memory_order_relaxed);
          while ((seen == 0 || seen > position + 1) &&
                 !first.compare_exchange_weak(seen, position + 1, std::memory_order_relaxed)) {
          }
        },
        [&](std::int64_t, std::span<std::uint8_t>, Position) { ++live; });
    if (!within) {
      pointsBeyond_ = true;
      return;
    }
  }
}

void SpreadWalk::KeepFirstSlots(std::size_t lane) {
  for (std::vector<Attempt>& firsts : lanes_[lane].attempts) {
    std::erase_if(firsts, [this](const Attempt& a) { return (*ofKey_)[a.key] != a.position + 1; });
  }
}

void SpreadWalk::EditFirstTexts(std::size_t lane) {
  Lane& mine = lanes_[lane];
  StoredText stored;
  for (std::vector<Attempt>& firsts : mine.attempts) {
    for (Attempt& first : firsts) {
      const std::size_t table = first.key / static_cast<KeyNumber>(kMaxNameRecords);
      const auto pointer = static_cast<NamePointer>(first.key % static_cast<KeyNumber>(kMaxNameRecords));
      const SlotHooks& hooks = hooks_.OfGroup(static_cast<std::uint8_t>(table / kNextSlotClasses.size()));
      const StateClass nextClass = kNextSlotClasses[table % kNextSlotClasses.size()];
      ReadNameTextInto(files_.oldNames, pointer, stored);
      NameText text(stored.begin(), stored.end());
      const std::int8_t usaMark = EditSlotText(selection_, hooks, nextClass, text, nullptr, [&] {
        return ClassOf(kPlainMode, pointer);
      });
      first.text = static_cast<std::uint32_t>(lane << kThreadShift) | static_cast<std::uint32_t>(mine.texts.size());
      const bool repeats = RepeatsWherePlaced(text);
      mine.texts.push_back({NameTreeBatch::TextOf(text), usaMark});
      if (repeats) {
        (*ofKey_)[first.key] = kKnown | static_cast<std::uint32_t>(usaMark + 1) << kUsaShift;
      } else {
        (*ofKey_)[first.key] = kKnown | kPlacedAnew | first.text;
        placedAnew_ = true;
      }
    }
  }
}

void SpreadWalk::FindTextsPlacedAnew(std::size_t lane) {
  for (std::size_t kind = 0; kind < 2; ++kind) {
    std::vector<Attempt> anew;
    ForEachSlot(
        lane, kind,
        [&](Position position, KeyNumber key, std::span<std::uint8_t>, int) {
          const std::uint32_t known = (*ofKey_)[key];
          if (known & kPlacedAnew) anew.push_back({position, key, known & ~(kKnown | kPlacedAnew)});
        },
        [](std::int64_t, std::span<std::uint8_t>, Position) {});
    // The first slot of such a key is among both.
    std::vector<Attempt>& attempts = lanes_[lane].attempts[kind];
    std::vector<Attempt> merged;
    merged.reserve(attempts.size() + anew.size());
    const auto byPosition = [](const Attempt& a, const Attempt& b) { return a.position < b.position; };
    std::set_union(attempts.begin(), attempts.end(), anew.begin(), anew.end(), std::back_inserter(merged),
                   byPosition);
    attempts = std::move(merged);
  }
}

void SpreadWalk::PlaceInWalkOrder() {
  std::size_t attempts = 0;
  for (const Lane& lane : lanes_) attempts += lane.attempts[0].size() + lane.attempts[1].size();
  tree_.emplace(files_.newNames, nextFreeRecord_, attempts);
  std::uint32_t nameWrites = 0;
  std::array<std::size_t, 2> recordWriteCounts{};
  for (std::size_t kind = 0; kind < 2; ++kind) {
    std::size_t recordWrites = 0;
    for (Lane& lane : lanes_) {
      lane.nameWritesBefore[kind] = nameWrites;
      lane.recordWritesBefore[kind] = recordWrites;
      recordWrites += static_cast<std::size_t>(lane.liveRecords[kind]);
      for (Attempt& attempt : lane.attempts[kind]) {
        const std::int32_t fresh = tree_->nextFreeRecord();
        attempt.placed = tree_->Place(TextAt(attempt.text).text);
        if (attempt.placed == 0) {
          full_ = true;
          return;
        }
        attempt.madeNode = attempt.placed == fresh;
        if (attempt.madeNode) nameWrites += 2;
      }
    }
    recordWriteCounts[kind] = recordWrites;
  }
  // The walk goes through: only now is anything noted or written.
  if (journal_) {
    for (std::size_t kind = 0; kind < 2; ++kind) {
      recordWrites_[kind] = journal_->AddRecordWrites(KindOf(kind), recordWriteCounts[kind]);
    }
    nameWrites_ = journal_->AddNameWrites(2 * tree_->newNodes());
  }
  // The new name file holds every node at once: its writes, made beside
  // those of the records, never make it longer.
  files_.newNames.GrowTo(static_cast<std::int64_t>(tree_->nextFreeRecord()) *
                         static_cast<std::int64_t>(kNameRecordSize));
}

void SpreadWalk::KeepOutcomes(std::size_t lane) {
  for (const std::vector<Attempt>& attempts : lanes_[lane].attempts) {
    for (const Attempt& attempt : attempts) {
      std::uint32_t& known = (*ofKey_)[attempt.key];
      if (!(known & kPlacedAnew)) known |= static_cast<std::uint32_t>(attempt.placed);
    }
  }
}

void SpreadWalk::RepointRecords(std::size_t lane, std::size_t kind) {
  Lane& mine = lanes_[lane];
  const RecordKind recordKind = KindOf(kind);
  RecordFile& file = FileOf(kind);
  const std::vector<Attempt>& attempts = mine.attempts[kind];
  std::size_t next = 0;
  std::uint32_t nameWrites = mine.nameWritesBefore[kind];
  // The attempts before |position| are behind: their name writes are made.
  const auto passTo = [&](Position position) {
    for (; next < attempts.size() && attempts[next].position < position; ++next) {
      if (attempts[next].madeNode) nameWrites += 2;
    }
  };
  std::span<WalkJournal::RecordWrite> noted =
      journal_ ? recordWrites_[kind].subspan(mine.recordWritesBefore[kind]) : std::span<WalkJournal::RecordWrite>();
  std::size_t noting = 0;
  UsaMarks marks;
  ForEachSlot(
      lane, kind,
      [&](Position position, KeyNumber key, std::span<std::uint8_t> record, int slot) {
        const std::uint32_t known = (*ofKey_)[key];
        NamePointer placed;
        std::int8_t usaMark;
        if (known & kPlacedAnew) {
          passTo(position);
          placed = attempts[next].placed;
          usaMark = TextAt(attempts[next].text).usaMark;
        } else {
          placed = static_cast<NamePointer>(known & kPlacedMask);
          usaMark = static_cast<std::int8_t>(static_cast<int>((known >> kUsaShift) & 0xFF) - 1);
        }
        const SlotPointer at = GetSlotPointer(recordKind, record, slot);
        SetSlotPointer(record, placed, at.lowPosition, at.highPosition);
        if (usaMark >= 0) marks.marks[static_cast<std::size_t>(usaMark)] = 'Y';
      },
      [&](std::int64_t number, std::span<std::uint8_t> record, Position end) {
        ApplyUsaMarks(recordKind, record, selection_.UsaOption, marks);
        marks.Reset();
        passTo(end);
        file.WriteRecord(number, record);
        if (journal_) noted[noting++] = {static_cast<std::int32_t>(number), nameWrites};
      });
}

void SpreadWalk::RunLane(std::size_t lane, StepBarrier& sync) {
  Guarded([&] { FindFirstSlots(lane); });
  sync.ArriveAndWait();
  Guarded([&] { KeepFirstSlots(lane); });
  sync.ArriveAndWait();
  Guarded([&] { EditFirstTexts(lane); });
  sync.ArriveAndWait();
  if (placedAnew_) Guarded([&] { FindTextsPlacedAnew(lane); });
  sync.ArriveAndWait();
  if (lane == 0) Guarded([&] { PlaceInWalkOrder(); });
  sync.ArriveAndWait();
  Guarded([&] { KeepOutcomes(lane); });
  sync.ArriveAndWait();
  // The new nodes are linked while the other threads re-point the records,
  // each run of records by the first thread free for it; then every thread
  // writes and notes a part of the nodes.
  if (lane == 0) Guarded([&] { tree_->Link(); });
  for (std::size_t run = nextRun_++; run < 2 * lanes_.size(); run = nextRun_++) {
    Guarded([&] { RepointRecords(run / 2, run % 2); });
  }
  sync.ArriveAndWait();
  Guarded([&] { WriteNodes(lane); });
}

void SpreadWalk::WriteNodes(std::size_t lane) {
  const std::size_t count = lanes_.size();
  const auto part = [lane, count](std::size_t of) { return std::pair(of * lane / count, of * (lane + 1) / count); };
  const auto [first, end] = part(tree_->nodes());
  tree_->WriteLinked(files_.newNames, first, end);
  if (!journal_) return;
  const auto [firstMade, endMade] = part(tree_->newNodes());
  for (std::size_t made = firstMade; made < endMade; ++made) {
    const std::array<NameTreeBatch::NodeWrite, 2> writes = tree_->WritesOf(made);
    for (std::size_t i = 0; i < writes.size(); ++i) nameWrites_[2 * made + i] = {writes[i].record, writes[i].bytes};
  }
}

bool SpreadWalk::Walk() {
  if (!CountRecords()) return false;
  oldRecords_ = files_.oldNames.SizeInRecords();
  // No slot points beyond record 65535.
  const auto oldRecords = static_cast<std::size_t>(std::clamp<std::int64_t>(oldRecords_, 0, kMaxNameRecords));
  countyClasses_.resize(oldRecords, kNoClass);
  plainClasses_.resize(oldRecords, kNoClass);
  keys_ = hooks_.GroupCount() * kNextSlotClasses.size() * static_cast<std::size_t>(kMaxNameRecords);
  ofKey_ = std::make_unique<ZeroedArray<std::uint32_t>>(keys_);
  ShareOut();
  StepBarrier sync(threads_);
  std::vector<std::jthread> helpers;
  try {
    for (int lane = 1; lane < threads_; ++lane) {
      helpers.emplace_back([this, lane, &sync] { RunLane(static_cast<std::size_t>(lane), sync); });
    }
  } catch (const std::system_error&) {
    // The threads begun have nothing to walk: each finds the walk stopped.
    failed_ = true;
    for (std::size_t missing = helpers.size() + 1; missing < lanes_.size(); ++missing) sync.Drop();
    RunLane(0, sync);
    helpers.clear();
    return false;
  }
  RunLane(0, sync);
  helpers.clear();
  if (firstFailure_) std::rethrow_exception(firstFailure_);
  return !pointsBeyond_ && !full_;
}

}  // namespace

bool WalkSpread(const SpreadWalkFiles& files, WalkJournal* journal, const EditSelection& selection,
                std::int32_t nextFreeRecord, int threads) {
  return SpreadWalk(files, journal, selection, nextFreeRecord, threads).Walk();
}

}  // namespace rollshear
