#include "paf/name_tree_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "paf/data_file_names.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

// Eight bytes as a number that orders as the bytes do, unsigned.
std::uint64_t OrderedWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

NameTreeIndex::InOrder::Place NameTreeIndex::InOrder::LowerBound(const SearchKey& key) const {
  // The last block whose first key is less than |key| holds the place, or
  // the place is the start of the block after it.
  const auto firstNotLess = std::partition_point(firstKeys_.begin(), firstKeys_.end(),
                                                 [&key](const NodeKey& first) { return Compare(key, first) > 0; });
  if (firstNotLess == firstKeys_.begin()) return {0, 0};
  const auto block = static_cast<std::size_t>(firstNotLess - firstKeys_.begin()) - 1;
  const std::vector<Entry>& entries = blocks_[block];
  const auto at = std::partition_point(entries.begin(), entries.end(),
                                       [&key](const Entry& entry) { return Compare(key, entry.key) > 0; });
  if (at != entries.end()) return {block, static_cast<std::size_t>(at - entries.begin())};
  return {block + 1, 0};
}

NameTreeIndex::InOrder::Place NameTreeIndex::InOrder::Before(Place place) const {
  if (place.index > 0) return {place.block, place.index - 1};
  return {place.block - 1, blocks_[place.block - 1].size() - 1};
}

void NameTreeIndex::InOrder::InsertBefore(Place place, const Entry& entry) {
  if (blocks_.empty()) {
    blocks_.push_back({entry});
    firstKeys_.push_back(entry.key);
    return;
  }
  // The end is the end of the last block.
  if (place.block == blocks_.size()) place = {blocks_.size() - 1, blocks_.back().size()};
  std::vector<Entry>& entries = blocks_[place.block];
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place.index), entry);
  if (place.index == 0) firstKeys_[place.block] = entry.key;
  if (entries.size() <= kMaxBlock) return;
  // A full block splits in two halves.
  std::vector<Entry> upper(entries.begin() + kMaxBlock / 2, entries.end());
  entries.resize(kMaxBlock / 2);
  const auto next = static_cast<std::ptrdiff_t>(place.block) + 1;
  firstKeys_.insert(firstKeys_.begin() + next, upper.front().key);
  blocks_.insert(blocks_.begin() + next, std::move(upper));
}

NameTreeIndex::NodeKey NameTreeIndex::KeyOfNode(const NameRecord& node) {
  std::array<char, kStoredTextLength> upper;
  std::transform(node.begin() + kTextByte, node.begin() + kTextByte + kStoredTextLength, upper.begin(),
                 [](std::uint8_t c) { return UpperCaseChar(static_cast<char>(c)); });
  return {OrderedWord(upper.data()), OrderedWord(upper.data() + 8)};
}

NameTreeIndex::SearchKey NameTreeIndex::SearchKeyOf(std::string_view key) {
  std::array<char, kStoredTextLength> first16{};
  std::copy_n(key.begin(), std::min(key.size(), first16.size()), first16.begin());
  int whenEqual = 1;
  if (key.size() < kNameTextSize) {
    whenEqual = -1;
  } else if (key.size() == kNameTextSize && key.back() == '\0') {
    whenEqual = 0;
  }
  return {{OrderedWord(first16.data()), OrderedWord(first16.data() + 8)}, whenEqual};
}

void NameTreeIndex::AddSeed(NamePointer record, const NameRecord& node) {
  const NodeKey key = KeyOfNode(node);
  inOrder_.InsertBefore(inOrder_.LowerBound({key, 0}), {key, record, record});
}

NameTreeIndex::Placement NameTreeIndex::Find(std::string_view key) {
  const SearchKey search = SearchKeyOf(key);
  const InOrder::Place atLeast = inOrder_.LowerBound(search);
  // The first node not less than the key is equal to it when any is, and
  // it knows the topmost node of its run.
  if (atLeast != inOrder_.End() && Compare(search, inOrder_.At(atLeast).key) == 0) {
    return {inOrder_.At(atLeast).firstOfRun, 0, false};
  }
  // No node equals the key: |atLeast| is the first greater node.
  gap_ = atLeast;
  const NamePointer successor = atLeast == inOrder_.End() ? 0 : inOrder_.At(atLeast).record;
  const NamePointer predecessor = inOrder_.IsBegin(atLeast) ? 0 : inOrder_.At(inOrder_.Before(atLeast)).record;
  // Node numbers grow down the tree: the later of the two neighbours is the deeper.
  if (successor > predecessor) return {0, successor, true};
  return {0, predecessor, false};
}

void NameTreeIndex::AddNode(NamePointer record, const NameRecord& node) {
  // The new node sits in the gap the text fell into: right after the last
  // smaller node, the last of its equal run, and right before the first
  // greater node, the first of its run. A stored key equal to one of the
  // two joins that node's run.
  const NodeKey stored = KeyOfNode(node);
  const InOrder::Place greater = gap_;
  NamePointer firstOfRun = record;
  if (!inOrder_.IsBegin(greater) && inOrder_.At(inOrder_.Before(greater)).key == stored) {
    firstOfRun = inOrder_.At(inOrder_.Before(greater)).firstOfRun;
  } else if (greater != inOrder_.End() && inOrder_.At(greater).key == stored) {
    firstOfRun = inOrder_.At(greater).firstOfRun;
  }
  inOrder_.InsertBefore(greater, {stored, record, firstOfRun});
}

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
  if (fresh >= kMaxNameRecords) {
    throw RunError(ErrorCode::kNameFileFull, "name file full", DataFileName(DataFile::kNewNames), fresh);
  }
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
  index.AddNode(fresh, node);
  nextFreeRecord = fresh + 1;
  return fresh;
}

}  // namespace rollshear
