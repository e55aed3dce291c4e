/*
 * Checks the text edits, the building of the new name tree and the whole rebuild on arbitrary
 * bytes, and answers with a finding, or with none when the results hold. CheckNameRecords takes
 * the input as name records and places each text and its edits in two trees that must stay
 * identical. RunDataSet parses the input into a data set, rebuilds it in several ways on separate
 * in-memory file systems and compares the outcomes before CheckRebuilt examines the files.
 * TraverseTree serves both as the test of a well-formed tree. A RunError is a valid outcome when
 * the ways of rebuilding agree on it.
 */
#include "fuzz/fuzz_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

#include "app/data_files.h"
#include "app/rebuild.h"
#include "app/rehearsal.h"
#include "app/replay.h"
#include "paf/data_file_names.h"
#include "paf/name_file.h"
#include "paf/name_text.h"
#include "paf/name_tree_index.h"
#include "paf/records.h"
#include "places/county_terms.h"
#include "places/state_codes.h"
#include "platform/memory_file_system.h"
#include "platform/run_error.h"

namespace rollshear::fuzz {
namespace {

// Enough records for deep trees and many equal keys, few enough that the
// descent from the root stays fast on a degenerate tree.
constexpr std::size_t kMaxRecordsPerInput = 12;

// A placed text is compared with its node over 16 characters, while texts and tree keys are taken
// as 17; the 17th byte of a node's text must be NUL, which TraverseTree checks.
constexpr std::size_t kStoredLength = 16;
constexpr std::size_t kKeyLength = 17;

// The only results of CodeToStateName longer than 17 characters.
constexpr std::array<std::string_view, 3> kLongStateNames = {"District of Columbia", "Northwest Territories",
                                                            "Prince Edward Island"};

// Quotes and backslashes are escaped like unprintable bytes, so a finding can be read back without
// doubt: an A followed by NUL shows as "A\x00" (2 characters). The count is of the text itself,
// not of its escaped form.
std::string Shown(std::string_view text) {
  std::string shown = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      shown += c;
    } else {
      // An escape takes four characters and the closing NUL, since a byte has at most two hex
      // digits.
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
      shown += escaped.data();
    }
  }
  return shown + "\" (" + std::to_string(text.size()) + " characters)";
}

// The length is passed along, so NUL bytes inside the text are kept instead of ending it.
std::string TextBytes(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Folds the letters a to z alone, whatever the locale; bytes from 0x80 up pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return Upper(c); });
  return upper;
}

// Reads the low byte first: 0x34 followed by 0x12 gives 52 + 256 * 18 = 4660. The caller must make
// sure that the byte at low + 1 exists.
std::int32_t Uint16At(std::span<const std::uint8_t> bytes, std::size_t low) {
  return bytes[low] + 256 * bytes[low + 1];
}

bool AllNul(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; });
}

// A text as the name file's own nodes hold it: characters, then NUL to
// position 17.
bool IsCleanText(const NameText& text) {
  if (text.size() != kKeyLength) return false;
  // At least one NUL is required, so a text that fills all 17 positions is not clean.
  const std::size_t nul = text.find('\0');
  return nul != std::string::npos && AllNul(std::string_view(text).substr(nul));
}

Finding Found(std::string what, const NameText& before, const NameText& after) {
  return what + ": " + Shown(before) + " became " + Shown(after);
}

// The trailing-blank scan: from position 17 down, blanks turn into NUL
// until a character above 0x20; nothing else changes.
Finding CheckTextOfRecord(const NameRecord& record, const NameText& text) {
  // Works the expected text out again from the raw bytes of the record, so that TextOfRecord is
  // not compared with itself.
  const std::string stored = TextBytes(std::span(record).subspan(kTextByte, kKeyLength));
  if (text.size() != kKeyLength) return Found("read text is not 17 characters", stored, text);
  // keep ends up as the position of the last character above 0x20, or 0 when there is none. Lower
  // bytes other than blanks do not stop the scan, yet they stay: in OHIO, a blank, 0x01 and blanks
  // to the end, keep is 4, positions 5 and 7 to 17 become NUL and 0x01 remains at 6.
  std::size_t keep = kKeyLength;
  while (keep > 0 && static_cast<unsigned char>(stored[keep - 1]) <= 0x20) --keep;
  for (std::size_t i = 0; i < kKeyLength; ++i) {
    const char expected = i >= keep && stored[i] == ' ' ? '\0' : stored[i];
    if (text[i] != expected) return Found("trailing-blank scan wrong", stored, text);
  }
  return std::nullopt;
}

// An unfinished term that ends the text at position 16 (" CO" or " Co" at
// 14-16, " PAR" or " Par" at 13-16) is finished in place with a point at
// position 17. When the text holds an earlier term, that one is kept where
// it is and the finished one is never moved: the point stays at 17.
bool FinishedInPlaceBehindEarlierTerm(const NameText& before, const NameText& after, StateClass stateClass) {
  const std::string_view end = std::string_view(before).substr(0, kKeyLength - 1);
  // Any class but kStateWithCounties is tested for the parish endings; CheckAddCountyTerm has
  // already turned away changes made under a class that should not act.
  const bool unfinished = stateClass == kStateWithCounties ? end.ends_with(" CO") || end.ends_with(" Co")
                                                           : end.ends_with(" PAR") || end.ends_with(" Par");
  return unfinished && after[kKeyLength - 1] == '.';
}

Finding CheckAddCountyTerm(const NameText& before, const NameText& after, StateClass stateClass) {
  const std::string edit = std::string("AddCountyTerm class ") + static_cast<char>(stateClass);
  // The size comes first because the tests below index position 17.
  if (after.size() != kKeyLength) return Found(edit + " changed the size", before, after);
  const bool acts = stateClass == kStateWithCounties || stateClass == kStateWithParishes;
  if (!acts && after != before) return Found(edit + " changed the text", before, after);
  // A term added or moved ends by position 16. Characters hidden after a
  // NUL of an unclean text may be uncovered by finishing a term in place, so
  // only texts as the name file writes them are held to this.
  if (IsCleanText(before) && after != before && after[kKeyLength - 1] != '\0' &&
      !FinishedInPlaceBehindEarlierTerm(before, after, stateClass)) {
    return Found(edit + " left a character at position 17", before, after);
  }
  return std::nullopt;
}

// The text is cut at a term's leading blank, at position 3 or later: every
// position from there on becomes NUL, nothing before it changes.
Finding CheckRemoveCountyTerm(const NameText& before, const NameText& after, StateClass stateClass) {
  const std::string edit = std::string("RemoveCountyTerm class ") + static_cast<char>(stateClass);
  if (after.size() != kKeyLength) return Found(edit + " changed the size", before, after);
  if (after == before) return std::nullopt;
  // same counts the leading characters left alone. When LEE CO padded with NUL is cut to LEE, same
  // is 3 and everything from position 4 on must be NUL. A count below 2 means that one of the
  // first two characters changed.
  std::size_t same = 0;
  while (same < kKeyLength && after[same] == before[same]) ++same;
  if (same < 2 || !AllNul(std::string_view(after).substr(same))) {
    return Found(edit + " did more than cut the text at a term", before, after);
  }
  return std::nullopt;
}

// An unchanged text passes, as not every text is a state's name. A changed one is judged by its
// form: two capital letters, then NUL up to position 17.
Finding CheckStateNameToCode(const NameText& before, const NameText& after) {
  if (after == before) return std::nullopt;
  const bool code = after.size() == kKeyLength && after[0] >= 'A' && after[0] <= 'Z' && after[1] >= 'A' &&
                    after[1] <= 'Z' && AllNul(std::string_view(after).substr(2));
  if (!code) return Found("StateNameToCode gave no code", before, after);
  return std::nullopt;
}

Finding CheckCodeToStateName(const NameText& before, const NameText& after) {
  if (after == before) return std::nullopt;
  // The long names are looked for first, since they are not 17 characters long and would fail
  // IsCleanText.
  if (std::find(kLongStateNames.begin(), kLongStateNames.end(), after) != kLongStateNames.end()) {
    return std::nullopt;
  }
  if (!IsCleanText(after)) return Found("CodeToStateName gave no padded name", before, after);
  return std::nullopt;
}

// A text to place in the trees, with the name of the edit that made it for use in a finding. The
// text need not have 17 characters: CodeToStateName can give a longer one.
struct PlacedText {
  std::string edit;
  NameText text;
};

// The read text and every edit applied to a copy of it, each result checked.
Finding EditEach(const NameText& text, std::vector<PlacedText>& placed) {
  // One record gives nine texts: the text as read, four from AddCountyTerm, two from
  // RemoveCountyTerm and one from each of the two state conversions. Each edit starts from the
  // text as read, so edits do not build on each other, and an edit that changes nothing places an
  // equal text again.
  placed.push_back({"as read", text});
  for (StateClass stateClass : {kStateWithCounties, kStateWithParishes, kNotAState, kMaybeUsa}) {
    NameText added = text;
    AddCountyTerm(added, stateClass);
    if (Finding f = CheckAddCountyTerm(text, added, stateClass)) return f;
    placed.push_back({std::string("AddCountyTerm ") + static_cast<char>(stateClass), added});
  }
  for (StateClass stateClass : {kStateWithCounties, kStateWithParishes}) {
    NameText removed = text;
    RemoveCountyTerm(removed, stateClass);
    if (Finding f = CheckRemoveCountyTerm(text, removed, stateClass)) return f;
    placed.push_back({std::string("RemoveCountyTerm ") + static_cast<char>(stateClass), removed});
  }
  NameText code = text;
  StateNameToCode(code);
  if (Finding f = CheckStateNameToCode(text, code)) return f;
  placed.push_back({"StateNameToCode", code});
  NameText name = text;
  CodeToStateName(name);
  if (Finding f = CheckCodeToStateName(text, name)) return f;
  placed.push_back({"CodeToStateName", name});
  return std::nullopt;
}

// One new name file built twice: by the descent from the root, and
// through the ordered index. Both must place every text alike.
class TwinTrees {
 public:
  // Both files are started with the same choice and the same path, which is why each needs a file
  // system of its own. The index is given the records already in its file before the first text is
  // placed, so that it starts level with the tree.
  explicit TwinTrees(bool withUsa) {
    plainFs_.AddDirectory("/new");
    indexedFs_.AddDirectory("/new");
    plain_ = StartNewNameFile(plainFs_, kPath, withUsa, plainNext_);
    indexed_ = StartNewNameFile(indexedFs_, kPath, withUsa, indexedNext_);
    index_.AddSeeds(*indexed_, indexedNext_);
  }

  // Places the text both ways, then reads the node back to see that it holds the text. Each tree
  // keeps its own next free record, so a difference in how they count shows up too.
  Finding Place(const PlacedText& placed) {
    const NamePointer record = InsertNameText(*plain_, placed.text, plainNext_);
    const NamePointer viaIndex = InsertNameTextIndexed(*indexed_, index_, placed.text, indexedNext_);
    const std::string what = Shown(placed.text) + " (" + placed.edit + ")";
    if (record != viaIndex) {
      return what + " placed at " + std::to_string(record) + " by the descent, at " + std::to_string(viaIndex) +
             " through the index";
    }
    // Record 0 is not a node, and plainNext_ is the first record not yet taken, so a valid place
    // lies between them.
    if (record < 1 || record >= plainNext_) return what + " placed at record " + std::to_string(record);
    NameRecord node;
    plain_->ReadRecord(record, node);
    // Texts shorter than 16 characters are compared over their own length, longer ones over 16:
    // District of Columbia has to match its node in District of Colu. Case is ignored, because a
    // text may land on a node first written in another case.
    const std::size_t compared = std::min(placed.text.size(), kStoredLength);
    const std::string nodeText = TextBytes(std::span(node).subspan(kTextByte, compared));
    if (Upper(nodeText) != Upper(std::string_view(placed.text).substr(0, compared))) {
      return what + " placed at record " + std::to_string(record) + " holding " + Shown(nodeText);
    }
    return std::nullopt;
  }

  // Meant for the end, once all texts are placed: it compares the two files byte by byte and then
  // examines the descent's file alone, which speaks for both once they are equal.
  Finding CheckFiles() const {
    const Bytes plainFile = *plainFs_.GetFile(kPath);
    if (plainFile != *indexedFs_.GetFile(kPath) || plainNext_ != indexedNext_) {
      return std::string("the index wrote a file other than the descent's");
    }
    if (plainFile.size() != static_cast<std::size_t>(plainNext_) * kNameRecordSize) {
      return "the new name file holds " + std::to_string(plainFile.size()) + " bytes for " +
             std::to_string(plainNext_) + " records";
    }
    TreeTraversal traversal = TraverseTree(plainFile);
    if (traversal.finding) return traversal.finding;
    // Record 0 is outside the tree, so 5 records must give 4 nodes. TraverseTree refuses a record
    // reached twice, so the right count means that each node is reached exactly once.
    if (traversal.inOrder.size() != static_cast<std::size_t>(plainNext_ - 1)) {
      return "the tree reaches " + std::to_string(traversal.inOrder.size()) + " of " + std::to_string(plainNext_ - 1) +
             " nodes";
    }
    return std::nullopt;
  }

 private:
  static constexpr const char* kPath = "/new/name2.tmp";
  MemoryFileSystem plainFs_;
  MemoryFileSystem indexedFs_;
  std::unique_ptr<RecordFile> plain_;
  std::unique_ptr<RecordFile> indexed_;
  std::int32_t plainNext_ = 0;
  std::int32_t indexedNext_ = 0;
  NameTreeIndex index_;
};

// Record 0 is filled with blanks and the given records follow it, so the first of them is reached
// by pointer 1.
std::unique_ptr<RecordFile> OldNameFile(MemoryFileSystem& fs, std::span<const std::uint8_t> records) {
  Bytes file(kNameRecordSize + records.size(), ' ');
  std::copy(records.begin(), records.end(), file.begin() + kNameRecordSize);
  fs.SetFile("/old/name2.dat", file);
  return fs.OpenRecordFile("/old/name2.dat", kNameRecordSize, DataFileName(DataFile::kNames)).file;
}

// Bit |which| of |bits| chooses between low and the character after it: bits 5 with low '3' gives
// '4', '3' and '4' for the three answers.
char LevelAnswer(unsigned bits, unsigned which, char low) {
  return static_cast<char>(low + ((bits >> which) & 1U));
}

// 25 ways for the county (or state) option and its three answers.
void SetOptionAndAnswers(unsigned way, char firstKey, char lowAnswer, char& option,
                         std::array<char*, 3> answers) {
  option = ' ';
  unsigned bits = 0;
  bool answered = true;
  // Way 0 leaves the option and the answers blank. Ways 1 to 8 keep the option blank and run
  // through the eight sets of answers; 9 to 16 do so under firstKey and 17 to 24 under the key
  // after it. Way 20 with '3' as first key and low answer has (20 - 9) / 8 = 1 and a remainder of
  // 3, so the option is '4' and the answers are '4', '4', '3'.
  if (way < 9) {
    answered = way > 0;
    bits = way > 0 ? way - 1 : 0;
  } else {
    option = static_cast<char>(firstKey + (way - 9) / 8);
    bits = (way - 9) % 8;
  }
  for (unsigned i = 0; i < answers.size(); ++i) *answers[i] = answered ? LevelAnswer(bits, i, lowAnswer) : ' ';
}

// Reads a number, low byte first, and moves the input past it. With fewer than two bytes left it
// gives 0 and empties the input, so that parsing succeeds on input of any length.
std::uint16_t TakeUint16(std::span<const std::uint8_t>& input) {
  if (input.size() < 2) {
    input = {};
    return 0;
  }
  const auto value = static_cast<std::uint16_t>(input[0] + 256 * input[1]);
  input = input.subspan(2);
  return value;
}

Bytes TakeBytes(std::span<const std::uint8_t>& input, std::size_t length) {
  // A length beyond the input is cut to what is left, so a file may come out shorter than its
  // header says.
  length = std::min(length, input.size());
  Bytes taken(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
  input = input.subspan(length);
  return taken;
}

// Keeps the low 16 bits of the value, low byte first, to match TakeUint16: 300 is written as 44
// and 1.
void PutUint16(Bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value % 256));
  out.push_back(static_cast<std::uint8_t>((value / 256) % 256));
}

// Brings each slot's pointer into the range of the old name file by its remainder, so that the
// walk is not stopped by a read beyond that file. With 300 name records a pointer of 1000 becomes
// 100; with none it becomes 0. Record 0 and deleted records are folded as well, while a partial
// record at the end is left alone.
void FoldPointers(Bytes& file, const RecordLayout& layout, std::size_t nameRecords) {
  for (std::size_t start = 0; start + layout.size <= file.size(); start += layout.size) {
    for (std::size_t low : layout.slotBytes) {
      const std::size_t pointer = nameRecords == 0 ? 0 : Uint16At(file, start + low) % nameRecords;
      file[start + low] = static_cast<std::uint8_t>(pointer % 256);
      file[start + low + 1] = static_cast<std::uint8_t>(pointer / 256);
    }
  }
}

// A slot is a two-byte pointer, so the byte after each listed position belongs to it as well.
bool IsSlotByte(const RecordLayout& layout, std::size_t byte) {
  return std::any_of(layout.slotBytes.begin(), layout.slotBytes.end(),
                     [byte](std::size_t low) { return byte == low || byte == low + 1; });
}

// A record file after a completed walk: record 0 and deleted records as
// they were; in a live record only the slots changed, each to 0 or to a
// node of the new tree.
Finding CheckWalkedFile(const char* name, const Bytes& before, const Bytes& after, const RecordLayout& layout,
                        const std::vector<bool>& isNode) {
  // Equal sizes are settled first, because the loops below use the same positions in both files.
  if (after.size() != before.size()) return std::string(name) + " changed its size";
  for (std::size_t start = 0; start + layout.size <= after.size(); start += layout.size) {
    const std::string where = std::string(name) + " record " + std::to_string(start / layout.size);
    // The deletion flag is taken from the file before the walk, so that what the walk wrote cannot
    // decide what it was allowed to change.
    const bool walked = start > 0 && before[start + layout.flagByte] != 'D';
    for (std::size_t byte = 0; byte < layout.size; ++byte) {
      const bool mayChange = walked && IsSlotByte(layout, byte);
      if (!mayChange && after[start + byte] != before[start + byte]) {
        return where + " changed byte " + std::to_string(byte);
      }
    }
    if (!walked) continue;
    for (std::size_t low : layout.slotBytes) {
      const std::int32_t pointer = Uint16At(after, start + low);
      // A pointer inside the new file is not enough: the record must also have been reached from
      // the root. The range test has to come before isNode is indexed.
      if (pointer != 0 && (static_cast<std::size_t>(pointer) >= isNode.size() || !isNode[pointer])) {
        return where + " slot at byte " + std::to_string(low) + " points to " + std::to_string(pointer) +
               ", no node of the new tree";
      }
    }
  }
  return std::nullopt;
}

struct DataSetPaths {
  std::string individuals;
  std::string marriages;
  std::string names;
  std::string leftover;
};

// The letter case of the names is part of the input, so that locating the files is tried with
// both. The leftover gets the name of DataFile::kNewNames.
DataSetPaths PathsFor(bool upperCase) {
  const LetterCase letterCase = upperCase ? LetterCase::kUpper : LetterCase::kLower;
  const auto path = [letterCase](DataFile file) { return "/data/" + DataFileName(file, letterCase); };
  return {path(DataFile::kIndividuals), path(DataFile::kMarriages), path(DataFile::kNames), path(DataFile::kNewNames)};
}

// Examines a rebuild that completed. |set| must hold the bytes that were installed, with the
// pointers already folded, since they are the state before the walk that the files are compared
// with.
Finding CheckRebuilt(const DataSetInput& set, const MemoryFileSystem& fs, const DataFiles& files,
                     const RebuildSizes& sizes) {
  if (fs.GetFile(files.names) != set.names) return std::string("NAME2.DAT was written");
  const Bytes newNames = fs.GetFile(files.newNames).value_or(Bytes{});
  // Sizes are counted in whole records, record 0 included, so a partial record at the end of the
  // old file does not count.
  if (sizes.oldSize != static_cast<std::int64_t>(set.names.size() / kNameRecordSize) ||
      sizes.newSize != static_cast<std::int64_t>(newNames.size() / kNameRecordSize)) {
    return std::string("the summary's sizes are not the files' sizes");
  }
  const TreeTraversal traversal = TraverseTree(newNames);
  if (traversal.finding) return "NAME2.TMP: " + *traversal.finding;
  // Marks the records the traversal reached, so that each slot can be checked by one lookup.
  std::vector<bool> isNode(newNames.size() / kNameRecordSize + 1, false);
  for (std::int32_t record : traversal.inOrder) isNode[record] = true;
  if (Finding f = CheckWalkedFile("INDIV2.DAT", set.individuals, fs.GetFile(files.individuals).value_or(Bytes{}),
                                  kIndividualLayout, isNode)) {
    return f;
  }
  const Bytes marriages = fs.GetFile(files.marriages).value_or(Bytes{});
  // With fewer than two whole records there is none after record 0 to walk. The file must then be
  // unchanged down to its last byte, including a partial record at the end, which CheckWalkedFile
  // would pass over.
  if (set.marriages.size() / kMarriageLayout.size < 2) {
    if (marriages != set.marriages) return std::string("MARR2.DAT of fewer than 2 records was written");
    return std::nullopt;
  }
  return CheckWalkedFile("MARR2.DAT", set.marriages, marriages, kMarriageLayout, isNode);
}

}  // namespace

EditSelection SelectionNumber(unsigned number) {
  // The number is taken apart as digits: the remainder by 3 for the USA option, then by 25 for the
  // state way, then by 25 for the county way. A reduced number of 100 gives USA option '5' and
  // leaves 33; state way 8 follows, a blank option with all answers '4', and then county way 1, a
  // blank option with all answers '2'.
  number %= kSelectionCount;
  EditSelection selection;
  constexpr std::array<char, 3> kUsaOptions = {' ', '5', '6'};
  selection.UsaOption = kUsaOptions[number % 3];
  number /= 3;
  SetOptionAndAnswers(number % 25, '3', '3', selection.StateOption,
                      {&selection.StateLevelBirthDeath, &selection.StateLevelChristening,
                       &selection.StateLevelBurial});
  number /= 25;
  SetOptionAndAnswers(number % 25, '1', '2', selection.CountyOption,
                      {&selection.CountyLevelBirthDeath, &selection.CountyLevelChristening,
                       &selection.CountyLevelBurial});
  return selection;
}

// The header is nine bytes: the selection number, one byte of flags and three lengths; the three
// files follow in the same order as their lengths. Input that ends early gives zeros and short or
// empty files instead of an error.
DataSetInput DataSetInput::Parse(std::span<const std::uint8_t> input) {
  DataSetInput set;
  set.selectionNumber = TakeUint16(input);
  set.flags = input.empty() ? 0 : input[0];
  input = input.empty() ? input : input.subspan(1);
  const std::size_t individualLength = TakeUint16(input);
  const std::size_t marriageLength = TakeUint16(input);
  const std::size_t nameLength = TakeUint16(input);
  set.individuals = TakeBytes(input, individualLength);
  set.marriages = TakeBytes(input, marriageLength);
  set.names = TakeBytes(input, nameLength);
  // The leftover has no length of its own and takes all that remains; without its flag, those
  // bytes are ignored.
  if (set.flags & kWithLeftover) set.leftover = TakeBytes(input, input.size());
  return set;
}

// Writes the layout that Parse reads. The lengths have 16 bits, so a set comes back the same when
// each of the three files has at most 65535 bytes and a leftover is present only with its flag.
Bytes DataSetInput::Serialise() const {
  Bytes out;
  PutUint16(out, selectionNumber);
  out.push_back(flags);
  PutUint16(out, individuals.size());
  PutUint16(out, marriages.size());
  PutUint16(out, names.size());
  for (const Bytes* file : {&individuals, &marriages, &names, &leftover}) {
    out.insert(out.end(), file->begin(), file->end());
  }
  return out;
}

// Walks the tree in order with its own stack rather than by recursion, so a tree that has
// degenerated into one long chain does not use up the call stack. On a finding, inOrder holds the
// nodes accepted up to that point.
TreeTraversal TraverseTree(std::span<const std::uint8_t> nameFile) {
  TreeTraversal traversal;
  const std::size_t records = nameFile.size() / kNameRecordSize;
  // Record 0 is not a node, so a tree needs a second record to have a root.
  if (records < 2) {
    traversal.finding = "no root";
    return traversal;
  }
  auto link = [&](std::int32_t record, std::size_t byte) {
    return Uint16At(nameFile, record * kNameRecordSize + byte);
  };
  // Keys are compared in upper case, so texts that differ only in case count as equal.
  auto key = [&](std::int32_t record) {
    return Upper(TextBytes(nameFile.subspan(record * kNameRecordSize + kTextByte, kKeyLength)));
  };
  std::vector<bool> seen(records, false);
  std::vector<std::int32_t> pending;
  std::int32_t current = kRootRecord;
  std::string previousKey;
  while (current != 0 || !pending.empty()) {
    // Each node waits on the stack while its left side is followed, and is visited once a link of
    // 0 ends that side. A root with left child 2 and right child 3 gives the order 2, the root, 3.
    if (current != 0) {
      // A record met a second time means a loop or a node with two parents. Stopping here also
      // makes the traversal end on any input.
      if (static_cast<std::size_t>(current) >= records || seen[current]) {
        traversal.finding = "link to record " + std::to_string(current) + " leaves the tree";
        return traversal;
      }
      seen[current] = true;
      pending.push_back(current);
      current = link(current, kLeftLinkByte);
      continue;
    }
    current = pending.back();
    pending.pop_back();
    const std::string nodeKey = key(current);
    // Comparing neighbours in this order is enough to prove the order of the whole tree. Equal
    // keys pass, as the same text may be placed as a new node again. The first node has nothing
    // before it to compare with.
    if (!traversal.inOrder.empty() && nodeKey < previousKey) {
      traversal.finding = "record " + std::to_string(current) + " key " + Shown(nodeKey) + " sorts after " +
                     Shown(previousKey) + " of record " + std::to_string(traversal.inOrder.back());
      return traversal;
    }
    if (nameFile[current * kNameRecordSize + kTextByte + kStoredLength] != 0) {
      traversal.finding = "record " + std::to_string(current) + " holds a 17th character";
      return traversal;
    }
    traversal.inOrder.push_back(current);
    previousKey = nodeKey;
    current = link(current, kRightLinkByte);
  }
  return traversal;
}

Finding CheckNameRecords(std::span<const std::uint8_t> input) {
  // Whole records are taken up to the limit and any bytes after them are ignored. Twelve records
  // of nine texts each place at most 108 texts. Empty input still checks pointer 0 and the freshly
  // started trees.
  const std::size_t count = std::min(input.size() / kNameRecordSize, kMaxRecordsPerInput);
  MemoryFileSystem oldFs;
  std::unique_ptr<RecordFile> oldNames = OldNameFile(oldFs, input.first(count * kNameRecordSize));
  if (!ReadNameText(*oldNames, 0).empty()) return std::string("pointer 0 read a text");
  // The lowest bit of the first byte chooses how the trees start, and the byte remains part of the
  // first record too. One pair of trees serves all records, so later texts meet the nodes of
  // earlier ones.
  TwinTrees trees(!input.empty() && (input[0] & 1U) != 0);
  for (std::size_t i = 0; i < count; ++i) {
    NameRecord record;
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(i * kNameRecordSize), kNameRecordSize, record.begin());
    const NameText text = TextOfRecord(record);
    if (Finding f = CheckTextOfRecord(record, text)) return f;
    if (ReadNameText(*oldNames, static_cast<NamePointer>(i + 1)) != text) {
      return "ReadNameText of record " + std::to_string(i + 1) + " differs from its record's text";
    }
    std::vector<PlacedText> placed;
    if (Finding f = EditEach(text, placed)) return f;
    for (const PlacedText& one : placed) {
      if (Finding f = trees.Place(one)) return f;
    }
  }
  return trees.CheckFiles();
}

Finding CheckDataSet(std::span<const std::uint8_t> input) { return RunDataSet(input).finding; }

namespace {

// How one way of rebuilding ended: the report if it stopped, and a copy of the files under /data/
// taken afterwards, whether it stopped or not. The file system is held by pointer so that its
// address stays the same when this is moved. The sizes stay zero after a stop.
struct RebuiltSet {
  std::unique_ptr<MemoryFileSystem> fs;
  DataFiles dataFiles;
  RebuildSizes sizes{};
  std::optional<std::string> stop;
  std::map<std::string, FileSystem::Bytes> files;
};

// The set's files in a file system of their own.
RebuiltSet Install(const DataSetInput& set, const DataSetPaths& paths) {
  RebuiltSet rebuilt;
  rebuilt.fs = std::make_unique<MemoryFileSystem>();
  MemoryFileSystem& fs = *rebuilt.fs;
  fs.AddDirectory("/data");
  fs.SetFile(paths.individuals, set.individuals);
  if (!(set.flags & DataSetInput::kWithoutMarriages)) fs.SetFile(paths.marriages, set.marriages);
  if (!(set.flags & DataSetInput::kWithoutNames)) fs.SetFile(paths.names, set.names);
  if (set.flags & DataSetInput::kWithLeftover) fs.SetFile(paths.leftover, set.leftover);
  // The files are located after they have been put in place, as the search is made in this file
  // system.
  rebuilt.dataFiles = LocateDataFiles(fs, "/data/");
  return rebuilt;
}

// The rebuild |rebuildOn| makes on the installed set, with the summary.
template <typename Rebuilding>
RebuiltSet Rebuild(const DataSetInput& set, const DataSetPaths& paths, Rebuilding rebuildOn) {
  RebuiltSet rebuilt = Install(set, paths);
  NoProgress progress;
  OpenDataSet open;
  try {
    rebuilt.sizes = rebuildOn(*rebuilt.fs, rebuilt.dataFiles, SelectionNumber(set.selectionNumber), progress, open);
    // Closing belongs inside the try, so that a RunError raised there is recorded as a stop like
    // one from the rebuild. Exceptions of other types pass on to the caller.
    open.CloseAll();
  } catch (const RunError& error) {
    rebuilt.stop = error.Report();
  }
  rebuilt.files = rebuilt.fs->FilesUnder("/data/");
  return rebuilt;
}

// |threads| above 1: the kept walk spread over them.
RebuiltSet Walked(const DataSetInput& set, const DataSetPaths& paths, WalkMemory memory, int threads = 1) {
  return Rebuild(set, paths, [memory, threads](MemoryFileSystem& fs, const DataFiles& files,
                                               const EditSelection& selection, WalkProgress& progress,
                                               OpenDataSet& open) {
    RebuildChoices choices;
    choices.memory = memory;
    choices.threads = threads;
    return RebuildInMemory(fs, files, selection, progress, open, choices);
  });
}

// The writes the rehearsal on |threads| notes for the replay; none when it stops.
std::optional<WalkJournal> JournalOf(const DataSetInput& set, const DataSetPaths& paths, int threads) {
  RebuiltSet installed = Install(set, paths);
  MemoryFileSystem& fs = *installed.fs;
  const DataFiles& files = installed.dataFiles;
  try {
    // The journal is moved out because the rehearsal that owns it is gone at the end of this
    // statement.
    return std::move(
        Rehearse(fs, files, FilesAsRead::Read(fs, AllDataFilePaths(files)), SelectionNumber(set.selectionNumber),
                 threads)
            ->journal);
  } catch (const RunError&) {
    // Two rehearsals that both stop compare as equal, whatever their reports say.
    return std::nullopt;
  }
}

// As the run on the disk makes it: rehearsed on copies first, then made
// again from the rehearsal's journal. A rehearsal that stops stops it with
// its report. The run on the disk never starts over a leftover NAME2.TMP.
RebuiltSet Replayed(const DataSetInput& set, const DataSetPaths& paths) {
  return Rebuild(set, paths, [](MemoryFileSystem& fs, const DataFiles& files, const EditSelection& selection,
                                WalkProgress& progress, OpenDataSet& open) {
    std::unique_ptr<Rehearsal> rehearsal =
        Rehearse(fs, files, FilesAsRead::Read(fs, AllDataFilePaths(files)), selection);
    // Replay is given no file system, so StartReplay has to come first and prepare the open data
    // set for it.
    StartReplay(fs, files, selection, open, *rehearsal);
    return Replay(files, progress, open, *rehearsal);
  });
}

}  // namespace

DataSetRun RunDataSet(std::span<const std::uint8_t> input) {
  DataSetInput set = DataSetInput::Parse(input);
  // Folding happens before anything is installed, so that all the rebuilds start from the same
  // bytes and CheckRebuilt compares with them as well.
  if (set.flags & DataSetInput::kFoldPointers) {
    FoldPointers(set.individuals, kIndividualLayout, set.names.size() / kNameRecordSize);
    FoldPointers(set.marriages, kMarriageLayout, set.names.size() / kNameRecordSize);
  }
  const DataSetPaths paths = PathsFor((set.flags & DataSetInput::kUpperCaseNames) != 0);
  const RebuiltSet reusing = Walked(set, paths, WalkMemory::kKept);
  // The walk that keeps nothing is the reference: both kept walks must match it in the text of the
  // stop and in every file, even after a stop.
  const RebuiltSet afresh = Walked(set, paths, WalkMemory::kPlain);
  if (reusing.stop != afresh.stop || reusing.files != afresh.files) {
    return {"a walk that reuses slot outcomes ended otherwise than one that re-points every slot",
            reusing.stop};
  }
  const RebuiltSet spread = Walked(set, paths, WalkMemory::kKept, 3);
  if (spread.stop != afresh.stop || spread.files != afresh.files) {
    return {"the kept walk spread over threads ended otherwise than one that re-points every slot", spread.stop};
  }
  // The journals are compared on their own because equal files do not prove equal writes: the same
  // bytes can be reached by writing in another order.
  if (!(set.flags & DataSetInput::kWithLeftover) && JournalOf(set, paths, 1) != JournalOf(set, paths, 3)) {
    return {"the rehearsal spread over threads noted other writes than the one on one thread", reusing.stop};
  }
  if (!(set.flags & DataSetInput::kWithLeftover)) {
    const RebuiltSet rewritten = Replayed(set, paths);
    // Stops need only agree on whether there was one, and files are compared when there was none.
    // A rehearsal works on copies, so its stop leaves the installed files untouched, while a
    // direct walk may have rewritten some records before it stopped.
    if (rewritten.stop.has_value() != reusing.stop.has_value() ||
        (!reusing.stop && rewritten.files != reusing.files)) {
      return {"the rebuild made again from the rehearsal's journal ended otherwise than the walk", reusing.stop};
    }
  }
  // A stop shared by the ways compared is a proper outcome and is returned without a finding.
  // There is no finished tree to examine then.
  if (reusing.stop) return {std::nullopt, reusing.stop};
  // Examining one result is enough, since the others were found to have the same files.
  return {CheckRebuilt(set, *reusing.fs, reusing.dataFiles, reusing.sizes), std::nullopt};
}

}  // namespace rollshear::fuzz
