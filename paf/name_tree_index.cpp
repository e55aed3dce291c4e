#include "paf/name_tree_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "platform/run_error.h"

namespace rollshear {
namespace {

std::string_view View(const std::array<char, kNameTextSize>& key) { return {key.data(), key.size()}; }

// Eight bytes as a number that orders as the bytes do, unsigned.
std::uint64_t OrderedWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// CompareKeys, eight bytes at a time for the usual keys of 17 characters:
// the index compares keys many times for every new node.
int CompareIndexKeys(std::string_view a, std::string_view b) {
  if (a.size() != kNameTextSize || b.size() != kNameTextSize) return CompareKeys(a, b);
  for (std::size_t at = 0; at + 8 <= kNameTextSize; at += 8) {
    const std::uint64_t x = OrderedWord(a.data() + at);
    const std::uint64_t y = OrderedWord(b.data() + at);
    if (x != y) return x < y ? -1 : 1;
  }
  const auto lastA = static_cast<unsigned char>(a.back());
  const auto lastB = static_cast<unsigned char>(b.back());
  return lastA == lastB ? 0 : (lastA < lastB ? -1 : 1);
}

}  // namespace

bool NameTreeIndex::PositionOrder::operator()(const Position& a, const Position& b) const {
  const int order = CompareIndexKeys(View(a.key), View(b.key));
  return order != 0 ? order < 0 : a.rank < b.rank;
}

bool NameTreeIndex::PositionOrder::operator()(const Position& a, std::string_view key) const {
  return CompareIndexKeys(View(a.key), key) < 0;
}

bool NameTreeIndex::PositionOrder::operator()(std::string_view key, const Position& b) const {
  return CompareIndexKeys(key, View(b.key)) < 0;
}

std::size_t NameTreeIndex::StoredKeyHash::operator()(const StoredKey& key) const {
  // The 16 characters a node keeps, in two words; the 17th is always NUL.
  std::uint64_t low;
  std::uint64_t high;
  std::memcpy(&low, key.data(), sizeof low);
  std::memcpy(&high, key.data() + sizeof low, sizeof high);
  std::uint64_t hash = (low ^ (high * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  return static_cast<std::size_t>(hash ^ (hash >> 31));
}

NameTreeIndex::StoredKey NameTreeIndex::KeyOfNode(const NameRecord& node) {
  StoredKey key;
  std::transform(node.begin() + kTextByte, node.begin() + kTextByte + kNameTextSize, key.begin(),
                 [](std::uint8_t c) { return UpperCaseChar(static_cast<char>(c)); });
  return key;
}

void NameTreeIndex::Add(const StoredKey& key, std::int64_t rank, Node node, InOrder::iterator before) {
  inOrder_.emplace_hint(before, Position{key, rank}, node);
  runTops_.try_emplace(key, node.firstOfRun);
}

void NameTreeIndex::AddSeed(NamePointer record, const NameRecord& node) {
  NodeBytes(record) = node;
  const StoredKey key = KeyOfNode(node);
  Add(key, 0, {record, record}, inOrder_.lower_bound(View(key)));
}

NameTreeIndex::Placement NameTreeIndex::Find(std::string_view key) {
  // Every stored key has 17 characters, the last one NUL: only such a key
  // can equal a node's.
  if (key.size() == kNameTextSize && key.back() == '\0') {
    StoredKey stored;
    std::copy(key.begin(), key.end(), stored.begin());
    if (auto top = runTops_.find(stored); top != runTops_.end()) return {top->second, 0, false};
  }
  // No node equals the key: |atLeast| is the first greater node.
  const auto atLeast = inOrder_.lower_bound(key);
  gap_ = atLeast;
  const NamePointer successor = atLeast == inOrder_.end() ? 0 : atLeast->second.record;
  const NamePointer predecessor = atLeast == inOrder_.begin() ? 0 : std::prev(atLeast)->second.record;
  // Node numbers grow down the tree: the later of the two neighbours is the deeper.
  if (successor > predecessor) return {0, successor, true};
  return {0, predecessor, false};
}

void NameTreeIndex::AddNode(NamePointer record, const NameRecord& node) {
  // The new node sits in the gap the text fell into: right after the last
  // smaller node, the last of its equal run, and right before the first
  // greater node, the first of its run. Only a stored key equal to one of
  // the two needs a rank that keeps it on its side.
  const StoredKey stored = KeyOfNode(node);
  const auto greater = gap_;
  if (greater != inOrder_.begin() && std::prev(greater)->first.key == stored) {
    return Add(stored, ++highestRank_, {record, std::prev(greater)->second.firstOfRun}, greater);
  }
  if (greater != inOrder_.end() && greater->first.key == stored) {
    return Add(stored, --lowestRank_, {record, greater->second.firstOfRun}, greater);
  }
  Add(stored, 0, {record, record}, greater);
}

NameTreeIndex::NameTreeIndex() { runTops_.reserve(static_cast<std::size_t>(kMaxNameRecords)); }

void NameTreeIndex::AddSeeds(RecordFile& newNames, std::int32_t nextFreeRecord) {
  for (NamePointer seed = kRootRecord; seed < nextFreeRecord; ++seed) {
    NameRecord node;
    newNames.ReadRecord(seed, node);
    AddSeed(seed, node);
  }
}

NamePointer InsertNameTextIndexed(RecordFile& newNames, NameTreeIndex& index, const NameText& text,
                                  std::int32_t& nextFreeRecord) {
  // The key KeyOf gives, built without a string of its own for the texts a
  // walk places (at most 255 characters).
  std::array<char, 256> keyBuffer;
  const std::string longKey = text.size() > keyBuffer.size() ? KeyOf(text) : std::string();
  std::string_view key = longKey;
  if (longKey.empty()) {
    std::copy(text.begin(), text.end(), keyBuffer.begin());
    for (std::size_t i = 0; i < std::min(text.size(), kNameTextSize); ++i) keyBuffer[i] = UpperCaseChar(text[i]);
    key = std::string_view(keyBuffer.data(), text.size());
  }
  const NameTreeIndex::Placement placement = index.Find(key);
  if (placement.equal != 0) return placement.equal;
  const NamePointer fresh = nextFreeRecord;
  if (fresh >= kMaxNameRecords) throw RunError(ErrorCode::kNameFileFull, "name file full", kNewNameFileName, fresh);
  NameRecord parent = index.NodeBytes(placement.parent);
  if (placement.left) {
    SetLeftLink(parent, fresh);
  } else {
    SetRightLink(parent, fresh);
  }
  const NameRecord node = NodeRecord(text);
  newNames.WriteRecord(placement.parent, parent);
  newNames.WriteRecord(fresh, node);
  index.NodeBytes(placement.parent) = parent;
  index.NodeBytes(fresh) = node;
  index.AddNode(fresh, node);
  nextFreeRecord = fresh + 1;
  return fresh;
}

}  // namespace rollshear
