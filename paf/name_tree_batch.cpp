#include "paf/name_tree_batch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/memory_hints.h"

namespace rollshear {
namespace {

// Eight bytes as a number that orders as the bytes do, unsigned.
std::uint64_t OrderedWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Sorts |values| by |less|, which orders them first by the high word of
// their keys: a counting sort by that word, 16 bits at a time, then each
// run of values equal in it sorted whole. Four passes over the values
// instead of a comparison for each value at each level of a sort, and no
// thread to start: texts of a data set share few first eight characters.
template <typename T, typename Less>
void SortByLeadingBytes(std::vector<T>& values, const Less& less) {
  constexpr std::uint64_t kDigits = 1u << 16;
  std::vector<T> sorted(values.size());
  std::vector<std::uint32_t> starts(kDigits);
  // The lower digit first: each pass keeps the order of the one before.
  for (const int shift : {0, 16, 32, 48}) {
    const auto digit = [shift](const T& value) { return (value.key.high >> shift) & (kDigits - 1); };
    std::fill(starts.begin(), starts.end(), 0);
    for (const T& value : values) ++starts[digit(value)];
    std::uint32_t start = 0;
    for (std::uint32_t& count : starts) start += std::exchange(count, start);
    for (const T& value : values) sorted[starts[digit(value)]++] = value;
    values.swap(sorted);
  }
  for (auto first = values.begin(); first != values.end();) {
    const std::uint64_t top = first->key.high;
    const auto end = std::find_if(first, values.end(), [top](const T& value) { return value.key.high != top; });
    if (end - first > 1) std::sort(first, end, less);
    first = end;
  }
}

// Room for twice as many keys as there are nodes: a probe seldom goes far.
std::size_t TableSizeFor(std::size_t nodes) { return std::bit_ceil(std::max<std::size_t>(2 * nodes, 64)); }

}  // namespace

NameTreeBatch::NameTreeBatch(RecordFile& newNames, std::int32_t nextFreeRecord, std::size_t texts)
    : firstRecord_(kRootRecord), nextFreeRecord_(kRootRecord) {
  const std::size_t nodes = std::min<std::size_t>(texts + static_cast<std::size_t>(nextFreeRecord),
                                                  static_cast<std::size_t>(kMaxNameRecords));
  ReserveLarge(nodes_, nodes);
  firstOfKey_.assign(TableSizeFor(nodes), 0);
  for (NamePointer seed = kRootRecord; seed < nextFreeRecord; ++seed) {
    NameRecord record;
    newNames.ReadRecord(seed, record);
    const Key key = KeyOfStoredText(record.data() + kTextByte);
    AddNode(key, 0, record);
  }
  seeds_ = nodes_.size();
}

NameTreeBatch::Key NameTreeBatch::KeyOfStoredText(const std::uint8_t* sixteen) {
  std::array<std::uint8_t, kStoredTextLength> upper;
  std::transform(sixteen, sixteen + kStoredTextLength, upper.begin(),
                 [](std::uint8_t c) { return static_cast<std::uint8_t>(UpperCaseChar(static_cast<char>(c))); });
  return {OrderedWord(upper.data()), OrderedWord(upper.data() + 8)};
}

std::size_t NameTreeBatch::SlotOf(const Key& key) const {
  const std::size_t mask = firstOfKey_.size() - 1;
  std::size_t slot = static_cast<std::size_t>((key.high * 0x9E3779B97F4A7C15u ^ key.low) * 0xC2B2AE3D27D4EB4Fu >> 32) & mask;
  while (firstOfKey_[slot] != 0 && nodes_[static_cast<std::size_t>(firstOfKey_[slot] - firstRecord_)].key != key) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void NameTreeBatch::AddNode(const Key& key, std::int32_t amongEqual, const NameRecord& record) {
  const NamePointer placed = nextFreeRecord_++;
  nodes_.push_back({key, amongEqual, record});
  if (2 * nodes_.size() > firstOfKey_.size()) {
    // The table grows: every first node put in again.
    std::vector<NamePointer> firsts;
    for (const NamePointer first : firstOfKey_) {
      if (first != 0) firsts.push_back(first);
    }
    firstOfKey_.assign(TableSizeFor(nodes_.size()), 0);
    for (const NamePointer first : firsts) {
      firstOfKey_[SlotOf(nodes_[static_cast<std::size_t>(first - firstRecord_)].key)] = first;
    }
  }
  const std::size_t slot = SlotOf(key);
  if (firstOfKey_[slot] == 0) firstOfKey_[slot] = placed;
}

NameTreeBatch::Text NameTreeBatch::TextOf(const NameText& text) {
  Text prepared{{}, 1, NodeRecord(text)};
  prepared.key = KeyOfStoredText(prepared.node.data() + kTextByte);
  if (text.size() < kNameTextSize) {
    prepared.againstEqualKey = -1;
  } else if (text.size() == kNameTextSize && text.back() == '\0') {
    prepared.againstEqualKey = 0;
  }
  return prepared;
}

NamePointer NameTreeBatch::Place(const Text& text) {
  const NamePointer first = firstOfKey_[SlotOf(text.key)];
  if (first != 0 && text.againstEqualKey == 0) return first;
  if (nextFreeRecord_ >= kMaxNameRecords) return 0;
  const NamePointer placed = nextFreeRecord_;
  // The first node of a key is written first: it lies above all the others.
  const std::int32_t amongEqual = first == 0 ? 0 : text.againstEqualKey * placed;
  AddNode(text.key, amongEqual, text.node);
  return placed;
}

void NameTreeBatch::Link() {
  // The in-order sequence, sorted apart from the nodes' records.
  struct Ordered {
    Key key;
    std::int32_t amongEqual;
    std::int32_t node;
  };
  std::vector<Ordered> ordered(nodes_.size());
  for (std::size_t node = 0; node < nodes_.size(); ++node) {
    ordered[node] = {nodes_[node].key, nodes_[node].amongEqual, static_cast<std::int32_t>(node)};
  }
  SortByLeadingBytes(ordered, [](const Ordered& x, const Ordered& y) {
    if (x.key.high != y.key.high) return x.key.high < y.key.high;
    if (x.key.low != y.key.low) return x.key.low < y.key.low;
    return x.amongEqual < y.amongEqual;
  });
  // Each node's parent, and whether it is the left child: along the
  // sequence, the nodes still open to a right child, written in ascending
  // order; a node takes the last of those it closes as its left child.
  struct Parent {
    std::int32_t node = -1;
    bool left = false;
  };
  std::vector<Parent> parents(nodes_.size());
  std::vector<std::int32_t> open;
  for (const Ordered& next : ordered) {
    const std::int32_t node = next.node;
    std::int32_t closed = -1;
    while (!open.empty() && open.back() > node) {
      closed = open.back();
      open.pop_back();
    }
    if (closed >= 0) parents[static_cast<std::size_t>(closed)] = {node, true};
    if (!open.empty()) parents[static_cast<std::size_t>(node)] = {open.back(), false};
    open.push_back(node);
  }
  // The new nodes hang there; the seeds keep the links they have.
  children_.assign(nodes_.size(), {-1, -1});
  parents_.assign(nodes_.size(), -1);
  for (std::size_t node = seeds_; node < nodes_.size(); ++node) {
    const Parent& parent = parents[node];
    children_[static_cast<std::size_t>(parent.node)][parent.left ? 0 : 1] = static_cast<std::int32_t>(node);
    parents_[node] = parent.node;
  }
}

NameRecord NameTreeBatch::LinkedRecord(std::size_t node, std::size_t upTo) const {
  NameRecord record = nodes_[node].record;
  const auto [left, right] = children_[node];
  if (left >= 0 && static_cast<std::size_t>(left) <= upTo) SetLeftLink(record, firstRecord_ + left);
  if (right >= 0 && static_cast<std::size_t>(right) <= upTo) SetRightLink(record, firstRecord_ + right);
  return record;
}

std::array<NameTreeBatch::NodeWrite, 2> NameTreeBatch::WritesOf(std::size_t made) const {
  const std::size_t node = seeds_ + made;
  const auto parent = static_cast<std::size_t>(parents_[node]);
  // A node's children are made after it: as it is written, none hangs there.
  return {{{firstRecord_ + static_cast<NamePointer>(parent), LinkedRecord(parent, node)},
           {firstRecord_ + static_cast<NamePointer>(node), nodes_[node].record}}};
}

void NameTreeBatch::WriteLinked(RecordFile& newNames, std::size_t first, std::size_t end) const {
  for (std::size_t node = first; node < end; ++node) {
    newNames.WriteRecord(firstRecord_ + static_cast<NamePointer>(node), LinkedRecord(node, nodes_.size()));
  }
}

void NameTreeBatch::Write(RecordFile& newNames) {
  Link();
  for (std::size_t made = 0; made < newNodes(); ++made) {
    for (const NodeWrite& write : WritesOf(made)) newNames.WriteRecord(write.record, write.bytes);
  }
}

}  // namespace rollshear
