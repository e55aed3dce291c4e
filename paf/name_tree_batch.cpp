#include "paf/name_tree_batch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace rollshear {
namespace {

// Eight bytes as a number that orders as the bytes do, unsigned.
std::uint64_t OrderedWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Room for twice as many keys as there are nodes: a probe seldom goes far.
std::size_t TableSizeFor(std::size_t nodes) { return std::bit_ceil(std::max<std::size_t>(2 * nodes, 64)); }

}  // namespace

NameTreeBatch::NameTreeBatch(RecordFile& newNames, std::int32_t nextFreeRecord, std::size_t texts)
    : firstRecord_(kRootRecord), nextFreeRecord_(kRootRecord) {
  const std::size_t nodes = std::min<std::size_t>(texts + static_cast<std::size_t>(nextFreeRecord),
                                                  static_cast<std::size_t>(kMaxNameRecords));
  nodes_.reserve(nodes);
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

NamePointer NameTreeBatch::Place(const NameText& text) {
  const NameRecord node = NodeRecord(text);
  const Key key = KeyOfStoredText(node.data() + kTextByte);
  // How the text's key compares with a stored key equal to its first 16
  // characters: before it when shorter than 17 characters (a prefix sorts
  // first), equal when 17 ending in NUL, after it otherwise.
  const bool equalsStored = text.size() == kNameTextSize && text.back() == '\0';
  const NamePointer first = firstOfKey_[SlotOf(key)];
  if (first != 0 && equalsStored) return first;
  if (nextFreeRecord_ >= kMaxNameRecords) return 0;
  const NamePointer placed = nextFreeRecord_;
  std::int32_t amongEqual = 0;
  if (first != 0) amongEqual = text.size() < kNameTextSize ? -placed : placed;
  AddNode(key, amongEqual, node);
  return placed;
}

void NameTreeBatch::Write(RecordFile& newNames) const {
  // The in-order sequence.
  std::vector<std::int32_t> inOrder(nodes_.size());
  std::iota(inOrder.begin(), inOrder.end(), 0);
  std::sort(inOrder.begin(), inOrder.end(), [this](std::int32_t a, std::int32_t b) {
    const Node& x = nodes_[static_cast<std::size_t>(a)];
    const Node& y = nodes_[static_cast<std::size_t>(b)];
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
  for (const std::int32_t node : inOrder) {
    std::int32_t closed = -1;
    while (!open.empty() && open.back() > node) {
      closed = open.back();
      open.pop_back();
    }
    if (closed >= 0) parents[static_cast<std::size_t>(closed)] = {node, true};
    if (!open.empty()) parents[static_cast<std::size_t>(node)] = {open.back(), false};
    open.push_back(node);
  }
  // The writes, in the order the nodes were made, from their records as
  // they stand at each.
  std::vector<NameRecord> records(nodes_.size());
  for (std::size_t node = 0; node < nodes_.size(); ++node) records[node] = nodes_[node].record;
  for (std::size_t node = seeds_; node < nodes_.size(); ++node) {
    const Parent& parent = parents[node];
    NameRecord& above = records[static_cast<std::size_t>(parent.node)];
    const NamePointer record = firstRecord_ + static_cast<NamePointer>(node);
    if (parent.left) {
      SetLeftLink(above, record);
    } else {
      SetRightLink(above, record);
    }
    newNames.WriteRecord(firstRecord_ + parent.node, above);
    newNames.WriteRecord(record, records[node]);
  }
}

}  // namespace rollshear
