// What a place edit's hook sees of the slot in hand during the walk.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "paf/name_text.h"
#include "paf/records.h"
#include "places/edit_selection.h"

namespace rollshear {

// ReadNameText on the old name file: the 17-character text of a record.
using OldNameReader = std::function<NameText(NamePointer pointer)>;

class PlaceEditMemo;

struct PlaceSlot {
  RecordKind kind;
  // The record in hand. The slot in hand and every later slot still point
  // into the old name file.
  std::span<const std::uint8_t> record;
  int slot;
  const EditSelection& selection;
  const OldNameReader& readOld;
  // The walk's memo of edit results; null computes every result afresh.
  PlaceEditMemo* memo = nullptr;
};

}  // namespace rollshear
