// The name file (NAME2.DAT, NAME2.TMP): 21-byte records holding one text
// each, linked into a binary search tree ordered on the upper-cased text.
//
//   bytes 0-1    left link, unsigned 16-bit, low byte first; 0 = none
//   bytes 2-18   text, 17 bytes
//   bytes 19-20  right link, same encoding
//
// Record 0 is the header, record 1 the root "NAME"; a file seeded for the
// "USA" option holds "USA" at record 2, the root's right child.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "paf/name_text.h"
#include "paf/records.h"
#include "platform/file_system.h"
#include "platform/run_error.h"

namespace rollshear {

inline constexpr std::size_t kNameRecordSize = 21;
using NameRecord = std::array<std::uint8_t, kNameRecordSize>;

// Byte offsets inside a name record.
inline constexpr std::size_t kLeftLinkByte = 0;
inline constexpr std::size_t kTextByte = 2;
inline constexpr std::size_t kRightLinkByte = 19;
// A node keeps the first 16 characters of its text; byte 18 stays NUL.
inline constexpr std::size_t kStoredTextLength = 16;

// Links and slot pointers hold 16 bits: record numbers 0 to 65535.
inline constexpr std::int64_t kMaxNameRecords = 65536;

inline constexpr NamePointer kRootRecord = 1;
inline constexpr NamePointer kUsaRecord = 2;

// Record 0 before the run ends: blanks, 0x02 at byte 1, "0" at byte 11.
NameRecord ProvisionalHeader();
// Record 0 as the run leaves it: the decimal digits of recordCount - 1 from
// byte 1 on, "0" at byte 11, blanks elsewhere.
NameRecord FinalHeader(std::int64_t recordCount);
// The root "NAME" (with a right link to "USA" when |withUsa|) and "USA".
NameRecord RootRecord(bool withUsa);
NameRecord UsaSeedRecord();

NamePointer LeftLink(const NameRecord& record);
NamePointer RightLink(const NameRecord& record);
void SetLeftLink(NameRecord& record, NamePointer link);
void SetRightLink(NameRecord& record, NamePointer link);

// The 17 text bytes of a record, trailing blanks turned into NUL: from
// position 17 down, a blank becomes NUL and the scan stops at the first
// character above 0x20 (unsigned); NUL and control characters are passed over.
NameText TextOfRecord(const NameRecord& record);
// The same into |text|, without a string of its own.
using StoredText = std::array<char, kNameTextSize>;
inline std::string_view ViewOf(const StoredText& text) { return {text.data(), text.size()}; }
void CopyTextOfRecord(const NameRecord& record, StoredText& text);

// A new node: the first 16 characters of |text| in their own letter case.
NameRecord NodeRecord(const NameText& text);

// The tree key: the first 17 characters upper-cased, the rest as they are.
std::string KeyOf(std::string_view text);
// Byte by byte, unsigned, over the shorter length; a prefix sorts first.
int CompareKeys(std::string_view key, std::string_view nodeKey);

// ReadNameText: the text of record |pointer| of the old name file; the
// empty text for a pointer of 0 or less, when nothing is read.
NameText ReadNameText(RecordFile& oldNames, NamePointer pointer);
// ReadNameText into |text| for a pointer above 0, without a string of its own.
void ReadNameTextInto(RecordFile& oldNames, NamePointer pointer, StoredText& text);

// StartNewNameFile: opens NAME2.TMP at |path| (creating it anew when the
// open fails), writes the provisional header, the root and, with |withUsa|,
// the "USA" record, and sets |nextFreeRecord| to 2 (3 with "USA").
std::unique_ptr<RecordFile> StartNewNameFile(FileSystem& fs, const std::string& path, bool withUsa,
                                             std::int32_t& nextFreeRecord);
// The writes of StartNewNameFile, into a NAME2.TMP opened already.
void SeedNewNameFile(RecordFile& file, bool withUsa, std::int32_t& nextFreeRecord);

// InsertNameText: places |text| in the tree and returns the record that
// holds it, descending from the root and reading a node per level, as the tree
// is described. A new node is written at |nextFreeRecord| after its
// parent's link, and |nextFreeRecord| advances. A node at record 65536 or
// beyond would not fit a link: that stops the run. The walk places its
// texts through InsertNameTextIndexed (paf/name_tree_index.h), which makes
// the same writes in O(log n); this is the reference it is tested against.
NamePointer InsertNameText(RecordFile& newNames, const NameText& text, std::int32_t& nextFreeRecord);

// FinishNewNameFile: writes the final header for |recordCount| records.
// It goes through the handle the walk wrote with, not a new open of the
// name: nothing put in its place meanwhile is ever written. The file stays
// open for the caller to close.
void FinishNewNameFile(RecordFile& newNames, std::int64_t recordCount);

}  // namespace rollshear
