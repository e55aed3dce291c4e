// An ordered index of the nodes written to the new name file in this run,
// so that placing a text costs O(log n) whatever shape the tree has. The
// files come out byte for byte as the descent from the root writes them.
//
// Why the index finds what the descent finds: every node's key is 17 bytes and
// the tree's in-order sequence of keys never decreases (a node's stored key,
// its first 16 characters followed by NUL, always lies between its in-order
// neighbours). So for any text, the nodes whose key is smaller, equal and
// greater form three runs of that sequence. When the equal run is not empty
// the descent stops at its topmost node, the first one written. Otherwise it
// falls off at the gap between the last smaller and the first greater node;
// of those two the one written later lies deeper, and the gap is its link.
#pragma once

#include <array>
#include <cstdint>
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

  // Indexes the seeds of a new name file, records 1 to nextFreeRecord - 1.
  void AddSeeds(RecordFile& newNames, std::int32_t nextFreeRecord);

  // |key| is KeyOf the text placed. Remembers where a new node would go.
  Placement Find(std::string_view key);

  // Indexes the node just written at |record|, a new child of the parent
  // the last Find gave.
  void AddNode(NamePointer record, const NameRecord& node);

 private:
  // A node's stored key, its first 16 characters upper-cased (the 17th is
  // always NUL), as two numbers that order as those bytes do, unsigned: the
  // index compares keys many times for every new node.
  struct NodeKey {
    std::uint64_t high;
    std::uint64_t low;
    auto operator<=>(const NodeKey&) const = default;
  };

  // A text's key as it compares with node keys: its first 16 characters,
  // NUL-padded when shorter, and the order it has beside a node key equal
  // to it in those: before it when the text's key is shorter than 17
  // characters (a prefix sorts first), equal when it has 17 ending in NUL,
  // after it otherwise.
  struct SearchKey {
    NodeKey first16;
    int whenEqual;
  };
  static SearchKey SearchKeyOf(std::string_view key);
  // CompareKeys of the text's key and the node's.
  static int Compare(const SearchKey& key, const NodeKey& node) {
    if (key.first16 != node) return key.first16 < node ? -1 : 1;
    return key.whenEqual;
  }

  // A node in the in-order sequence.
  struct Entry {
    NodeKey key;
    NamePointer record;
    // The first node written with this key: the topmost of its equal run.
    NamePointer firstOfRun;
  };

  // The in-order sequence of the nodes, in short sorted blocks, so that a
  // search touches a few blocks of memory instead of a path of scattered
  // tree nodes. A node is put in at a place found before; the sequence is
  // never searched for a place of its own.
  class InOrder {
   public:
    // An entry's place: block and index, or the end (block count, 0).
    struct Place {
      std::size_t block = 0;
      std::size_t index = 0;
      bool operator==(const Place&) const = default;
    };

    // The first entry whose key is not less than |key|.
    Place LowerBound(const SearchKey& key) const;
    Place End() const { return {blocks_.size(), 0}; }
    bool IsBegin(Place place) const { return place.block == 0 && place.index == 0; }
    // The entry before |place|, which must not be the first.
    Place Before(Place place) const;
    const Entry& At(Place place) const { return blocks_[place.block][place.index]; }
    // Puts |entry| in right before |place|.
    void InsertBefore(Place place, const Entry& entry);

   private:
    static constexpr std::size_t kMaxBlock = 64;

    std::vector<std::vector<Entry>> blocks_;
    // The key of each block's first entry, for the search.
    std::vector<NodeKey> firstKeys_;
  };

  static NodeKey KeyOfNode(const NameRecord& node);
  void AddSeed(NamePointer record, const NameRecord& node);

  InOrder inOrder_;
  // The first node greater than the text the last Find found no equal of.
  InOrder::Place gap_;
};

// InsertNameText through the index: the same writes in the same order, and
// the same record numbers, as the descent from the root, which reads a
// node per level; this reads the parent's record alone.
NamePointer InsertNameTextIndexed(RecordFile& newNames, NameTreeIndex& index, const NameText& text,
                                  std::int32_t& nextFreeRecord);

}  // namespace rollshear
