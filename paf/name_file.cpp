/*
 * Reads old name records as 17-byte texts and builds the new name file, a binary search tree in
 * fixed-size records whose links are record numbers, 0 meaning no child. StartNewNameFile comes
 * first, as it seeds the root from which InsertNameText walks; FinishNewNameFile then replaces the
 * provisional header. The caller keeps nextFreeRecord between calls, and InsertNameText advances
 * it with each node it adds.
 */
#include "paf/name_file.h"

#include <algorithm>
#include <cstring>

#include "paf/data_file_names.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::size_t kHeaderMarkByte = 11;

NameRecord BlankRecord() {
  NameRecord record;
  record.fill(kBlank);
  return record;
}

}  // namespace

NameRecord ProvisionalHeader() {
  NameRecord header = BlankRecord();
  header[1] = 0x02;
  header[kHeaderMarkByte] = '0';
  return header;
}

// The number written is one less than the count, left-aligned from byte 1: 14 records give "13" in
// bytes 1 and 2.
NameRecord FinalHeader(std::int64_t recordCount) {
  NameRecord header = BlankRecord();
  std::string digits = std::to_string(recordCount - 1);
  std::copy(digits.begin(), digits.end(), header.begin() + 1);
  header[kHeaderMarkByte] = '0';
  return header;
}

NameRecord RootRecord(bool withUsa) {
  NameRecord root{};
  std::copy_n("NAME", 4, root.begin() + kTextByte);
  // "USA" sorts after "NAME", so its node hangs on the right.
  if (withUsa) SetRightLink(root, kUsaRecord);
  return root;
}

NameRecord UsaSeedRecord() {
  NameRecord usa{};
  std::copy_n("USA", 3, usa.begin() + kTextByte);
  return usa;
}

NamePointer LeftLink(const NameRecord& record) {
  return DecodeUint16(record[kLeftLinkByte], record[kLeftLinkByte + 1]);
}

NamePointer RightLink(const NameRecord& record) {
  return DecodeUint16(record[kRightLinkByte], record[kRightLinkByte + 1]);
}

void SetLeftLink(NameRecord& record, NamePointer link) {
  EncodeUint16(link, record[kLeftLinkByte], record[kLeftLinkByte + 1]);
}

void SetRightLink(NameRecord& record, NamePointer link) {
  EncodeUint16(link, record[kRightLinkByte], record[kRightLinkByte + 1]);
}

void CopyTextOfRecord(const NameRecord& record, StoredText& text) {
  std::copy_n(record.begin() + kTextByte, kNameTextSize, text.begin());
  // Walks back from the end, turning blanks into NULs until a byte above 0x20 stops it. Blanks
  // inside the text survive, as in "Adams Co", while control bytes at the end are passed over
  // unchanged.
  for (std::size_t i = kNameTextSize; i-- > 0;) {
    if (text[i] == ' ') text[i] = '\0';
    if (static_cast<unsigned char>(text[i]) > 0x20) break;
  }
}

NameText TextOfRecord(const NameRecord& record) {
  StoredText text;
  CopyTextOfRecord(record, text);
  return NameText(text.begin(), text.end());
}

NameRecord NodeRecord(const NameText& text) {
  NameRecord node{};
  // A node keeps at most kStoredTextLength characters; the rest of its text field stays NUL.
  std::size_t length = std::min(text.size(), kStoredTextLength);
  std::copy_n(text.begin(), length, node.begin() + kTextByte);
  return node;
}

std::string KeyOf(std::string_view text) {
  std::string key(text);
  for (std::size_t i = 0; i < std::min(key.size(), kNameTextSize); ++i) key[i] = UpperCaseChar(key[i]);
  return key;
}

int CompareKeys(std::string_view key, std::string_view nodeKey) {
  // memcmp compares bytes as unsigned values.
  const std::size_t common = std::min(key.size(), nodeKey.size());
  // Without common bytes memcmp is skipped, since an empty view may hold a null pointer.
  if (const int order = common == 0 ? 0 : std::memcmp(key.data(), nodeKey.data(), common); order != 0) {
    return order < 0 ? -1 : 1;
  }
  // With equal common bytes the shorter key sorts first, so "USA" without its NUL padding would
  // not match the 17-byte key of the USA node.
  if (key.size() == nodeKey.size()) return 0;
  return key.size() < nodeKey.size() ? -1 : 1;
}

NameText ReadNameText(RecordFile& oldNames, NamePointer pointer) {
  // Pointer 0 means no text and gives an empty string, unlike a record that was read, which gives
  // 17 bytes even when blank.
  if (pointer <= 0) return {};
  StoredText text;
  ReadNameTextInto(oldNames, pointer, text);
  return NameText(text.begin(), text.end());
}

// Has no check for pointer 0, which would read the header as if it were a name.
void ReadNameTextInto(RecordFile& oldNames, NamePointer pointer, StoredText& text) {
  NameRecord record;
  oldNames.ReadRecord(pointer, record);
  CopyTextOfRecord(record, text);
}

std::unique_ptr<RecordFile> StartNewNameFile(FileSystem& fs, const std::string& path, bool withUsa,
                                             std::int32_t& nextFreeRecord) {
  const std::string name = DataFileName(DataFile::kNewNames);
  OpenResult opened = fs.OpenRecordFile(path, kNameRecordSize, name);
  if (!opened.file) {
    // Created afresh, never through a name something else took meanwhile.
    opened = fs.CreateRecordFile(path, kNameRecordSize, name);
    if (!opened.file) throw RunError(ErrorCode::kOpenFailed, "create failed", name);
  }
  SeedNewNameFile(*opened.file, withUsa, nextFreeRecord);
  return std::move(opened.file);
}

void SeedNewNameFile(RecordFile& file, bool withUsa, std::int32_t& nextFreeRecord) {
  file.WriteRecord(0, ProvisionalHeader());
  file.WriteRecord(kRootRecord, RootRecord(withUsa));
  if (withUsa) file.WriteRecord(kUsaRecord, UsaSeedRecord());
  // Must be the first record not seeded above, or the first insert would overwrite the USA node.
  nextFreeRecord = withUsa ? 3 : 2;
}

// Returns the record whose key equals that of the text, or adds one as a leaf. Letter case is
// ignored, so the spelling stored first stays. With NAME and USA seeded, "Texas" goes right from
// record 1, finds no left child at record 2 and becomes record 3, with nextFreeRecord then 4.
NamePointer InsertNameText(RecordFile& newNames, const NameText& text, std::int32_t& nextFreeRecord) {
  const std::string key = KeyOf(text);
  NamePointer current = kRootRecord;
  while (true) {
    NameRecord node;
    newNames.ReadRecord(current, node);
    std::string_view nodeText(reinterpret_cast<const char*>(node.data()) + kTextByte, kNameTextSize);
    int order = CompareKeys(key, KeyOf(nodeText));
    if (order == 0) return current;
    NamePointer next = order < 0 ? LeftLink(node) : RightLink(node);
    if (next != 0) {
      current = next;
      continue;
    }
    const NamePointer fresh = nextFreeRecord;
    // Checked before either write, so a full file is left with its tree unchanged.
    if (fresh >= kMaxNameRecords) {
      throw RunError(ErrorCode::kNameFileFull, "name file full", DataFileName(DataFile::kNewNames), fresh);
    }
    if (order < 0) {
      SetLeftLink(node, fresh);
    } else {
      SetRightLink(node, fresh);
    }
    // The node was read whole, so writing it back changes only the one link.
    newNames.WriteRecord(current, node);
    newNames.WriteRecord(fresh, NodeRecord(text));
    nextFreeRecord = fresh + 1;
    return fresh;
  }
}

void FinishNewNameFile(RecordFile& newNames, std::int64_t recordCount) {
  newNames.WriteRecord(0, FinalHeader(recordCount));
}

}  // namespace rollshear
