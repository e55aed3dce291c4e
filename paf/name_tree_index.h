// An ordered index of the nodes written to the new name file in this run,
// so that placing a text costs O(log n) whatever shape the tree has. The
// files come out byte for byte as the plain walk from the root writes them.
//
// Why the index finds what the walk finds: every node's key is 17 bytes and
// the tree's in-order sequence of keys never decreases (a node's stored key,
// its first 16 characters followed by NUL, always lies between its in-order
// neighbours). So for any text, the nodes whose key is smaller, equal and
// greater form three runs of that sequence. When the equal run is not empty
// the walk stops at its topmost node, the first one written. Otherwise it
// falls off at the gap between the last smaller and the first greater node;
// of those two the one written later lies deeper, and the gap is its link.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "paf/name_file.h"
#include "paf/name_text.h"
#include "platform/file_system.h"

namespace rollshear {

class NameTreeIndex {
 public:
  // Where a text lands: on an equal node, or as a new child of |parent|.
  struct Placement {
    NamePointer equal = 0;
    NamePointer parent = 0;
    bool left = false;  // the new node is |parent|'s left child
  };

  NameTreeIndex();
  // The index's memory goes with it.
  NameTreeIndex(const NameTreeIndex&) = delete;
  NameTreeIndex& operator=(const NameTreeIndex&) = delete;

  // Indexes the seeds of a new name file, records 1 to nextFreeRecord - 1.
  void AddSeeds(RecordFile& newNames, std::int32_t nextFreeRecord);

  // |key| is KeyOf the text placed. Remembers where a new node would go.
  Placement Find(std::string_view key);

  // Indexes the node just written at |record|, a new child of the parent
  // the last Find gave.
  void AddNode(NamePointer record, const NameRecord& node);

  // The bytes of a node of the tree as they stand in the file: every node
  // was written by this run, and only through the index.
  NameRecord& NodeBytes(NamePointer record) { return nodeBytes_[static_cast<std::size_t>(record)]; }

 private:
  using StoredKey = std::array<char, kNameTextSize>;

  // Nodes with equal keys keep their in-order sequence through |rank|: a
  // node landing right after its equal neighbour ranks above every rank so
  // far, one landing right before it below every rank so far.
  struct Position {
    StoredKey key;
    std::int64_t rank;
  };
  struct PositionOrder {
    using is_transparent = void;
    bool operator()(const Position& a, const Position& b) const;
    bool operator()(const Position& a, std::string_view key) const;
    bool operator()(std::string_view key, const Position& b) const;
  };
  struct Node {
    NamePointer record;
    // The first node written with this key: the topmost of its equal run.
    NamePointer firstOfRun;
  };

  struct StoredKeyHash {
    std::size_t operator()(const StoredKey& key) const;
  };

  using InOrder = std::pmr::map<Position, Node, PositionOrder>;

  static StoredKey KeyOfNode(const NameRecord& node);
  void AddSeed(NamePointer record, const NameRecord& node);
  // |before| is the node the new one goes right before, as a hint.
  void Add(const StoredKey& key, std::int64_t rank, Node node, InOrder::iterator before);

  // The index's own memory, taken in large blocks and given back at once
  // when the index goes: a run adds nodes and never removes one.
  std::pmr::monotonic_buffer_resource memory_;
  InOrder inOrder_{&memory_};
  // The first node greater than the text the last Find found no equal of.
  InOrder::iterator gap_ = inOrder_.end();
  // The topmost node of each equal run by its key, so that a text equal to
  // a node is found without a search of the order.
  std::pmr::unordered_map<StoredKey, NamePointer, StoredKeyHash> runTops_{&memory_};
  std::vector<NameRecord> nodeBytes_ = std::vector<NameRecord>(kMaxNameRecords);
  std::int64_t highestRank_ = 0;
  std::int64_t lowestRank_ = 0;
};

// InsertNameText through the index: the same writes in the same order, and
// the same record numbers, as the plain walk from the root; the parent's
// bytes come from the index instead of a read of the file.
NamePointer InsertNameTextIndexed(RecordFile& newNames, NameTreeIndex& index, const NameText& text,
                                  std::int32_t& nextFreeRecord);

}  // namespace rollshear
