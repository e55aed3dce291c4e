// The new name file's tree made from all the texts a walk places, given in
// the order it places them, with the links found once every node is known.
// Each text lands on the record InsertNameTextIndexed gives it, and the
// file takes the very writes it makes, in the same order: placing a text is
// one lookup in a hash table, and the links come from one sort of the new
// nodes instead of a search of the tree for each.
//
// Why the links come out the same: a node's stored key is its first 16
// characters upper-cased, and the tree's in-order sequence sorts the nodes
// by it. Among nodes of one stored key, a text shorter than 17 characters
// went in front of them all and any other new node behind them all, so that
// their order follows from the order they were written in. Every node on
// the descent from the root was written before the new node, which hangs
// below the later written of its two in-order neighbours written before
// it. The tree is therefore the one of that in-order sequence in which each
// node lies below every node written before it between it and its parent.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "paf/name_file.h"
#include "paf/name_text.h"
#include "platform/file_system.h"

namespace rollshear {

class NameTreeBatch {
 public:
  // A stored key as two numbers that order as its 16 bytes do, unsigned.
  struct Key {
    std::uint64_t high;
    std::uint64_t low;
    bool operator==(const Key&) const = default;
  };
  // A text as the tree compares and keeps it, found apart from the
  // placing, so that texts can be made ready side by side: its first 16
  // characters as a node's key, how it compares with a node of that key
  // (before it when shorter than 17 characters, as a prefix sorts first;
  // equal when it has 17 ending in NUL; after it otherwise), and the node
  // it would make.
  struct Text {
    Key key;
    std::int8_t againstEqualKey;
    NameRecord node;
  };
  static Text TextOf(const NameText& text);

  // The seeds of a new name file, records 1 to nextFreeRecord - 1, read
  // from |newNames|. |texts| is how many texts are likely to be placed.
  NameTreeBatch(RecordFile& newNames, std::int32_t nextFreeRecord, std::size_t texts);

  // Where |text| lands: the record of the node it equals, or the next
  // record, where a new node goes. 0 when that record would be 65536 or
  // beyond: the name file is full, and nothing is placed.
  NamePointer Place(const Text& text);
  NamePointer Place(const NameText& text) { return Place(TextOf(text)); }

  // The record the next new node would take.
  std::int32_t nextFreeRecord() const { return nextFreeRecord_; }

  // Finds where each new node hangs, from one sort of all the nodes. Once
  // only, after the last text is placed.
  void Link();

  // One write the file takes.
  struct NodeWrite {
    NamePointer record;
    NameRecord bytes;
  };
  // The new nodes, in the order the texts were placed: two writes each.
  std::size_t newNodes() const { return nodes_.size() - seeds_; }
  // The writes the |made|th new node (from 0) makes, in order: its
  // parent's record with the link to it, as that record stands then, then
  // the node. After Link; any number of them side by side.
  std::array<NodeWrite, 2> WritesOf(std::size_t made) const;
  // Every node, seeds first, as the file holds it after the last write.
  std::size_t nodes() const { return nodes_.size(); }
  // Writes to |newNames| nodes [first, end) of nodes() as the writes leave
  // them, whatever was written before: parts of the file can be written
  // side by side. After Link.
  void WriteLinked(RecordFile& newNames, std::size_t first, std::size_t end) const;

  // Links the nodes and makes every write of every new node, in order.
  void Write(RecordFile& newNames);

 private:
  // A node, seeds first: its key, its place among the nodes of its key
  // (the first written 0; one written later in front of it below 0,
  // behind it above 0), and its record as written.
  struct Node {
    Key key;
    std::int32_t amongEqual;
    NameRecord record;
  };

  static Key KeyOfStoredText(const std::uint8_t* sixteen);
  // Node |node|'s record once its children up to node |upTo| hang from it.
  NameRecord LinkedRecord(std::size_t node, std::size_t upTo) const;
  // The first node of |key|, or where it goes in the hash table.
  std::size_t SlotOf(const Key& key) const;
  void AddNode(const Key& key, std::int32_t amongEqual, const NameRecord& record);

  std::int32_t firstRecord_;  // of the nodes_: kRootRecord
  std::int32_t nextFreeRecord_;
  std::size_t seeds_ = 0;
  std::vector<Node> nodes_;
  // Open addressing: the record of the first node of each key; 0 empty.
  std::vector<NamePointer> firstOfKey_;
  // By Link, laid out as nodes_: the new nodes that hang left and right of
  // each node (-1: none), and each new node's parent.
  std::vector<std::array<std::int32_t, 2>> children_;
  std::vector<std::int32_t> parents_;
};

}  // namespace rollshear
