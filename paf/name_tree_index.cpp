#include "paf/name_tree_index.h"

#include <algorithm>
#include <iterator>

#include "platform/run_error.h"

namespace rollshear {
namespace {

std::string_view View(const std::array<char, kNameTextSize>& key) { return {key.data(), key.size()}; }

}  // namespace

bool NameTreeIndex::PositionOrder::operator()(const Position& a, const Position& b) const {
  const int order = CompareKeys(View(a.key), View(b.key));
  return order != 0 ? order < 0 : a.rank < b.rank;
}

bool NameTreeIndex::PositionOrder::operator()(const Position& a, std::string_view key) const {
  return CompareKeys(View(a.key), key) < 0;
}

bool NameTreeIndex::PositionOrder::operator()(std::string_view key, const Position& b) const {
  return CompareKeys(key, View(b.key)) < 0;
}

std::size_t NameTreeIndex::StoredKeyHash::operator()(const StoredKey& key) const {
  return std::hash<std::string_view>{}(View(key));
}

NameTreeIndex::StoredKey NameTreeIndex::KeyOfNode(const NameRecord& node) {
  StoredKey key;
  std::transform(node.begin() + kTextByte, node.begin() + kTextByte + kNameTextSize, key.begin(),
                 [](std::uint8_t c) { return UpperCaseChar(static_cast<char>(c)); });
  return key;
}

void NameTreeIndex::Add(NamePointer record, const StoredKey& key, std::int64_t rank) {
  inOrder_.emplace(Position{key, rank}, record);
  firstOfKey_.try_emplace(key, record);
}

void NameTreeIndex::AddSeed(NamePointer record, const NameRecord& node) { Add(record, KeyOfNode(node), 0); }

NameTreeIndex::Placement NameTreeIndex::Find(std::string_view key) const {
  if (key.size() == kNameTextSize) {
    StoredKey stored;
    std::copy(key.begin(), key.end(), stored.begin());
    if (auto equal = firstOfKey_.find(stored); equal != firstOfKey_.end()) return {equal->second, 0, false};
  }
  const auto greater = inOrder_.upper_bound(key);
  const NamePointer successor = greater == inOrder_.end() ? 0 : greater->second;
  const NamePointer predecessor = greater == inOrder_.begin() ? 0 : std::prev(greater)->second;
  // Node numbers grow down the tree: the later of the two neighbours is the deeper.
  if (successor > predecessor) return {0, successor, true};
  return {0, predecessor, false};
}

void NameTreeIndex::AddNode(NamePointer record, const NameRecord& node, std::string_view key) {
  // The new node sits in the gap the text fell into: right after the last
  // smaller node, the last of its equal run, and right before the first
  // greater node, the first of its run. Only a stored key equal to one of
  // the two needs a rank that keeps it on its side.
  const StoredKey stored = KeyOfNode(node);
  const auto greater = inOrder_.upper_bound(key);
  std::int64_t rank = 0;
  if (greater != inOrder_.begin() && std::prev(greater)->first.key == stored) {
    rank = ++highestRank_;
  } else if (greater != inOrder_.end() && greater->first.key == stored) {
    rank = --lowestRank_;
  }
  Add(record, stored, rank);
}

NameTreeIndex IndexSeeds(RecordFile& newNames, std::int32_t nextFreeRecord) {
  NameTreeIndex index;
  for (NamePointer seed = kRootRecord; seed < nextFreeRecord; ++seed) {
    NameRecord node;
    newNames.ReadRecord(seed, node);
    index.AddSeed(seed, node);
  }
  return index;
}

NamePointer InsertNameTextIndexed(RecordFile& newNames, NameTreeIndex& index, const NameText& text,
                                  std::int32_t& nextFreeRecord) {
  const std::string key = KeyOf(text);
  const NameTreeIndex::Placement placement = index.Find(key);
  if (placement.equal != 0) return placement.equal;
  const NamePointer fresh = nextFreeRecord;
  if (fresh >= kMaxNameRecords) throw RunError(ErrorCode::kNameFileFull, "name file full", kNewNameFileName, fresh);
  NameRecord parent;
  newNames.ReadRecord(placement.parent, parent);
  if (placement.left) {
    SetLeftLink(parent, fresh);
  } else {
    SetRightLink(parent, fresh);
  }
  const NameRecord node = NodeRecord(text);
  newNames.WriteRecord(placement.parent, parent);
  newNames.WriteRecord(fresh, node);
  index.AddNode(fresh, node, key);
  nextFreeRecord = fresh + 1;
  return fresh;
}

}  // namespace rollshear
