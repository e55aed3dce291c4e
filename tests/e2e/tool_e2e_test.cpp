// The built rollshear-tool run through pipes: its argument handling, check,
// dump and restore on data sets spelled out byte by byte, and preview
// against what the real rollshear then does to generated data sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/data_set_builder.h"
#include "tests/support/program_runner.h"

namespace rollshear::testing {
namespace {

const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;

constexpr int kUsage = 2;

ProgramRun Tool(std::vector<std::string> arguments, const std::string& stateHome = "") {
  RunOptions options;
  options.arguments = std::move(arguments);
  if (!stateHome.empty()) options.environment["XDG_STATE_HOME"] = stateHome;
  return RunProgram(kTool, options);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The real program on |directory| with the menu keys |keys| before "7".
ProgramRun RunRollShear(const std::string& directory, const std::string& keys, const std::string& stateHome) {
  RunOptions options;
  options.input = std::string("\n\x10") + directory + "\n" + keys + "7\n";
  options.environment["XDG_STATE_HOME"] = stateHome;
  return RunProgram(kProgram, options);
}

using Files = std::map<std::string, Bytes>;

void Install(const ScratchDirectory& directory, const Files& files) {
  for (const auto& [name, bytes] : files) WriteFileBytes(directory / name, bytes);
}

Files Snapshot(const std::string& directory) {
  Files files;
  for (const std::string& name : DirectoryEntries(directory)) files[name] = ReadFileBytes(directory + "/" + name);
  return files;
}

// ---------------------------------------------------------------------------
// A small set as a rebuild leaves it. Name tree, keys in order 2, 4, 1, 5, 3:
//   1 NAME (2, 3)   2 Adams (-, 4)   3 Smith (5, -)   4 Brown   5 Ren\x82e
// RIN 1 uses Adams, Smith and Ren\x82e, RIN 2 is deleted, RIN 3 uses Brown;
// MRIN 1 uses Ren\x82e in its marriage place.
// ---------------------------------------------------------------------------

const std::string kRenee = "Ren\x82" "e";

Bytes CleanNames(std::uint16_t brownRight = 0, std::uint16_t reneeLeft = 0) {
  return Concat({NameHeader(6), NameRecord(2, "NAME", 3), NameRecord(0, "Adams", 4), NameRecord(5, "Smith", 0),
                 NameRecord(0, "Brown", brownRight), NameRecord(reneeLeft, kRenee, 0)});
}

Bytes CleanIndividuals(std::uint16_t placePointer = 5) {
  return Concat({ArbitraryRecord(kIndividualSize, 1),
                 IndividualBuilder(2).Slot(1, 2).Slot(3, 3).Slot(8, placePointer).Build(),
                 IndividualBuilder(3).Flag('D').Slot(1, 60000).Build(), IndividualBuilder(4).Slot(2, 4).Build()});
}

Files CleanSet() {
  return {{"indiv2.dat", CleanIndividuals()},
          {"marr2.dat", Concat({ArbitraryRecord(kMarriageSize, 5), MarriageBuilder(6).Slot(3, 5).Build()})},
          {"name2.dat", CleanNames()}};
}

TEST(ToolArguments, HelpGoesToStdoutWithStatusZero) {
  const ProgramRun all = Tool({"--help"});
  EXPECT_EQ(all.exitStatus, 0);
  EXPECT_EQ(all.errors, "");
  for (const std::string command : {"check", "preview", "restore", "dump", "sample"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(Contains(all.output, "  " + command + " ")) << all.output;
    const ProgramRun one = Tool({command, "--help"});
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_EQ(one.errors, "");
    EXPECT_TRUE(one.output.starts_with("usage: rollshear-tool " + command + " ")) << one.output;
    EXPECT_TRUE(Contains(one.output, "Exit status")) << one.output;
  }
}

TEST(ToolArguments, BadArgumentsAndUnreadableSetsSayWhyWithStatusTwo) {
  ScratchDirectory data;
  Install(data, CleanSet());
  ScratchDirectory empty;
  const std::string dir = data.path();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "usage: rollshear-tool COMMAND"},
      {{"frobnicate", dir}, "unknown command \"frobnicate\""},
      {{"check"}, "missing DIR"},
      {{"check", dir, "more"}, "unexpected argument \"more\""},
      {{"check", dir, "--deep"}, "unknown option --deep"},
      {{"check", data / "missing"}, "no such directory"},
      {{"check", empty.path()}, "INDIV2.DAT not found"},
      {{"dump", dir}, "missing DIR and the file"},
      {{"dump", dir, "people"}, "names, individuals or marriages, not \"people\""},
      {{"dump", dir, "names", "--from", "x"}, "--from takes a whole number"},
      {{"dump", empty.path(), "names"}, "not found: NAME2.DAT"},
      {{"preview", dir, "--county", "add"}, "--county needs --county-levels"},
      {{"preview", dir, "--state-levels", "3,3,3"}, "--state-levels is only for --state"},
      {{"preview", dir, "--state", "codes", "--state-levels", "2,3,3"}, "each 3 or 4"},
      {{"preview", dir, "--usa", "add", "--usa", "remove"}, "--usa given twice"},
      {{"preview", empty.path()}, "INDIV2.DAT not found"},
      {{"restore", dir, "--run", "0"}, "--run takes a whole number"},
      {{"restore", dir, "--list", "--force"}, "--list takes no --run or --force"},
      {{"restore", data / "missing"}, "no such directory"},
      {{"sample", dir + "/new", "--case", "mixed"}, "--case takes lower or upper"},
      {{"sample", dir + "/new", "--names", "65535"}, "--names takes a whole number from 0 to 65534"},
  };
  const Files before = Snapshot(dir);
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = Tool(arguments);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, kUsage);
    EXPECT_TRUE(Contains(run.errors, message)) << run.errors;
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_TRUE(DirectoryEntries(empty.path()).empty());
}

// ---------------------------------------------------------------------------
// check
// ---------------------------------------------------------------------------

TEST(ToolCheck, EachFaultIsFoundAndNamedWithStatusOne) {
  struct Case {
    const char* name;
    Files changes;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"bad link", {{"name2.dat", CleanNames(9)}}, "link out of range: NAME2.DAT record 4's right link points to record 9"},
      {"cycle", {{"name2.dat", CleanNames(0, 3)}}, "cycle: NAME2.DAT record 5's left link leads back to record 3"},
      {"out of order",
       {{"name2.dat", Concat({NameHeader(6), NameRecord(2, "NAME", 3), NameRecord(0, "Adams", 4),
                              NameRecord(5, "Smith", 0), NameRecord(0, "Zed", 0), NameRecord(0, kRenee, 0)})}},
       "node out of order: NAME2.DAT record 1 \"NAME\" is out of the tree order"},
      {"pointer out of range", {{"indiv2.dat", CleanIndividuals(6)}},
       "pointer out of range: INDIV2.DAT record 1 slot 8 points to name record 6, beyond the end of NAME2.DAT"},
      {"wrong header",
       {{"name2.dat", Concat({NameHeader(7), NameRecord(2, "NAME", 3), NameRecord(0, "Adams", 4),
                              NameRecord(5, "Smith", 0), NameRecord(0, "Brown", 0), NameRecord(0, kRenee, 0)})}},
       "wrong header: NAME2.DAT's header \" 6         0         \" counts 6 records"},
      {"partial record", {{"marr2.dat", Concat({ArbitraryRecord(kMarriageSize, 5), MarriageBuilder(6).Slot(3, 5).Build(), Bytes(3, 0)})}},
       "partial record: MARR2.DAT is 59 bytes: 2 whole records of 28 bytes and a partial record of 3 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory data;
    Files files = CleanSet();
    for (const auto& [name, bytes] : c.changes) files[name] = bytes;
    Install(data, files);
    const ProgramRun run = Tool({"check", data.path()});
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    EXPECT_TRUE(Contains(run.output, c.named)) << run.output;
    EXPECT_TRUE(Contains(run.output, data.path() + "/: 1 problem (1 ")) << run.output;
    EXPECT_EQ(Snapshot(data.path()), files) << "check writes nothing";
  }
}

TEST(ToolCheck, ACleanSetAndASetJustRebuiltCheckClean) {
  ScratchDirectory data, state;
  Install(data, CleanSet());
  const ProgramRun clean = Tool({"check", data.path()});
  EXPECT_EQ(clean.exitStatus, 0) << clean.output;
  EXPECT_TRUE(Contains(clean.output, data.path() + "/: clean, no problems found\n")) << clean.output;

  const std::string sample = data / "sample";
  ASSERT_EQ(Tool({"sample", sample, "--individuals", "300", "--marriages", "90"}).exitStatus, 0);
  const ProgramRun before = Tool({"check", sample});
  EXPECT_EQ(before.exitStatus, 0) << before.output;
  EXPECT_TRUE(Contains(before.output, "used by no live record: a rebuild leaves them out")) << before.output;
  EXPECT_TRUE(Contains(before.output, "differ from another at most in letter case: a rebuild merges them"));

  for (const std::string& keys : {std::string(), std::string("1232") + "3343" + "5", std::string("2333") + "4444" + "6"}) {
    SCOPED_TRACE("menu keys " + keys);
    ASSERT_EQ(RunRollShear(sample, keys, state.path()).exitStatus, 0);
    const ProgramRun after = Tool({"check", sample});
    EXPECT_EQ(after.exitStatus, 0) << after.output;
    EXPECT_TRUE(Contains(after.output, ": clean, no problems found\n")) << after.output;
    EXPECT_FALSE(Contains(after.output, "differ from another")) << after.output;
  }
}

// ---------------------------------------------------------------------------
// dump
// ---------------------------------------------------------------------------

TEST(ToolDump, ShowsRecordsWithEveryByteVisible) {
  ScratchDirectory data;
  Files files = CleanSet();
  // Record 4 holds "AB", NUL, 0x01, blanks; RIN 3 points beyond the end.
  files["name2.dat"] = Concat({NameHeader(6), NameRecord(2, "NAME", 3), NameRecord(0, "Adams", 4),
                               NameRecord(5, "Smith", 0), NameRecord(0, std::string("AB\0\x01  ", 6), 0),
                               NameRecord(0, kRenee, 0)});
  files["indiv2.dat"] = Concat({ArbitraryRecord(kIndividualSize, 1), IndividualBuilder(2).Slot(1, 5).Slot(8, 4).Build(),
                                IndividualBuilder(3).Flag('D').Slot(24, 700).Build()});
  Install(data, files);

  const ProgramRun names = Tool({"dump", data.path(), "names", "--from", "3", "--count", "3"});
  EXPECT_EQ(names.exitStatus, 0) << names.errors;
  EXPECT_EQ(names.output, "NAME2.DAT (" + data.path() + "/name2.dat): 6 records of 21 bytes\n"
                          "     3  left      5  right      -  \"Smith\"\n"
                          "     4  left      -  right      -  \"AB\\0\\x01  \"\n"
                          "     5  left      -  right      -  \"Ren\xC3\xA9" "e\"\n");
  const ProgramRun people = Tool({"dump", data.path(), "individuals"});
  EXPECT_EQ(people.exitStatus, 0) << people.errors;
  EXPECT_EQ(people.output, "INDIV2.DAT (" + data.path() + "/indiv2.dat): 3 records of 92 bytes\n"
                           "RIN 1  live (flag \" \")\n"
                           "  slot  1  ->     5  \"Ren\xC3\xA9" "e\"\n"
                           "  slot  8  ->     4  \"AB\\0\\x01  \"         place 1, level 3\n"
                           "RIN 2  deleted (flag \"D\")\n"
                           "  slot 24  ->   700  (beyond the end of NAME2.DAT)\n");
  const ProgramRun marriages = Tool({"dump", data.path(), "marriages", "--from", "1"});
  EXPECT_EQ(marriages.exitStatus, 0);
  EXPECT_TRUE(Contains(marriages.output, "  slot  3  ->     5  \"Ren\xC3\xA9" "e\"")) << marriages.output;
}

// ---------------------------------------------------------------------------
// restore
// ---------------------------------------------------------------------------

TEST(ToolRestore, AFinishedRunIsUndoneToTheOriginalBytes) {
  ScratchDirectory data, state;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files original = Snapshot(data.path());
  EXPECT_EQ(Tool({"restore", data.path()}, state.path()).exitStatus, 1) << "no backup yet";

  ASSERT_EQ(RunRollShear(data.path(), "5", state.path()).exitStatus, 0);
  ASSERT_NE(Snapshot(data.path()), original);
  const ProgramRun list = Tool({"restore", data.path(), "--list"}, state.path());
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_TRUE(Contains(list.output, "  1  started ")) << list.output;
  EXPECT_TRUE(Contains(list.output, "finished     indiv2.dat ")) << list.output;

  const ProgramRun restore = Tool({"restore", data.path()}, state.path());
  EXPECT_EQ(restore.exitStatus, 0) << restore.errors;
  EXPECT_TRUE(Contains(restore.output, "Restored indiv2.dat")) << restore.output;
  EXPECT_EQ(Snapshot(data.path()), original);
}

// A data set in the directory may be someone's own: sample replaces it only
// when asked, and then whole, whatever the case of its names.
TEST(ToolSample, ADirectoryHoldingADataSetIsLeftAloneUnlessForced) {
  for (const char* name : {"INDIV2.DAT", "marr2.dat", "Name2.Dat", "ALPHA.DAT", "name2.tmp"}) {
    SCOPED_TRACE(name);
    ScratchDirectory data;
    WriteFileBytes(data / name, BytesOf("someone's data"));
    const Files before = Snapshot(data.path());
    const ProgramRun refused = Tool({"sample", data.path()});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_TRUE(Contains(refused.errors, "holds a data set already (" + std::string(name) + ")")) << refused.errors;
    EXPECT_TRUE(Contains(refused.errors, "--force")) << refused.errors;
    EXPECT_EQ(Snapshot(data.path()), before);

    ASSERT_EQ(Tool({"sample", data.path(), "--force"}).exitStatus, 0);
    ScratchDirectory fresh;
    ASSERT_EQ(Tool({"sample", fresh.path()}).exitStatus, 0);
    EXPECT_EQ(Snapshot(data.path()), Snapshot(fresh.path())) << "the set replaced whole";
  }
}

TEST(ToolRestore, ASecondRestoreFindsTheWorkDone) {
  ScratchDirectory data, state;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files original = Snapshot(data.path());
  ASSERT_EQ(RunRollShear(data.path(), "", state.path()).exitStatus, 0);
  ASSERT_EQ(Tool({"restore", data.path()}, state.path()).exitStatus, 0);
  const ProgramRun again = Tool({"restore", data.path()}, state.path());
  EXPECT_EQ(again.exitStatus, 0) << again.errors;
  EXPECT_TRUE(Contains(again.output, "is already as it was before run 1")) << again.output;
  EXPECT_EQ(Snapshot(data.path()), original);
  const ProgramRun list = Tool({"restore", data.path(), "--list"}, state.path());
  EXPECT_TRUE(Contains(list.output, "(put back ")) << list.output;
}

TEST(ToolRestore, WorkAfterAFinishedRunIsKeptUnlessForced) {
  ScratchDirectory data, state;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files original = Snapshot(data.path());
  ASSERT_EQ(RunRollShear(data.path(), "", state.path()).exitStatus, 0);
  Bytes individuals = ReadFileBytes(data / "indiv2.dat");
  individuals[kIndividualSize + 80] ^= 0xFF;
  WriteFileBytes(data / "indiv2.dat", individuals);
  const Files later = Snapshot(data.path());

  const ProgramRun refused = Tool({"restore", data.path()}, state.path());
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(Contains(refused.errors, "restoring would lose that later work")) << refused.errors;
  EXPECT_TRUE(Contains(refused.errors, "--force")) << refused.errors;
  EXPECT_EQ(Snapshot(data.path()), later);

  const ProgramRun forced = Tool({"restore", data.path(), "--force"}, state.path());
  EXPECT_EQ(forced.exitStatus, 0) << forced.errors;
  EXPECT_EQ(Snapshot(data.path()), original);
}

// ---------------------------------------------------------------------------
// preview against the real run
// ---------------------------------------------------------------------------

// Just enough JSON for the preview's output.
struct Json {
  enum Kind { kNull, kNumber, kString, kArray, kObject } kind = kNull;
  double number = 0;
  std::string text;  // UTF-8
  std::vector<Json> items;
  std::map<std::string, Json> fields;
  const Json& operator[](const std::string& key) const { return fields.at(key); }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  Json Read() {
    Skip();
    Json value;
    const char c = text_.at(at_);
    if (c == '{') {
      value.kind = Json::kObject;
      ++at_;
      while (Next() != '}') {
        if (Next() == ',') ++at_;
        Skip();
        const std::string key = ReadString();
        Skip();
        Expect(':');
        value.fields[key] = Read();
      }
      ++at_;
    } else if (c == '[') {
      value.kind = Json::kArray;
      ++at_;
      while (Next() != ']') {
        if (Next() == ',') ++at_;
        value.items.push_back(Read());
      }
      ++at_;
    } else if (c == '"') {
      value.kind = Json::kString;
      value.text = ReadString();
    } else if (text_.compare(at_, 4, "null") == 0) {
      at_ += 4;
    } else {
      value.kind = Json::kNumber;
      std::size_t used = 0;
      value.number = std::stod(text_.substr(at_), &used);
      at_ += used;
    }
    return value;
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  char Next() {
    Skip();
    return text_.at(at_);
  }
  void Expect(char c) {
    if (text_.at(at_++) != c) throw std::runtime_error(std::string("JSON: expected ") + c);
  }
  std::string ReadString() {
    Expect('"');
    std::string out;
    while (text_.at(at_) != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      c = text_.at(at_++);
      if (c == 'u') {
        const auto code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
        at_ += 4;
        if (code >= 0x80) throw std::runtime_error("JSON: the preview escapes only control characters");
        out += static_cast<char>(code);
      } else {
        const std::map<char, char> escapes = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'"', '"'}, {'\\', '\\'}, {'/', '/'}};
        out += escapes.at(c);
      }
    }
    ++at_;
    return out;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

// The accented letters of the generated sets, code page 437 and UTF-8.
const std::vector<std::pair<char, std::string>> kAccents = {
    {'\x81', "\xC3\xBC"}, {'\x82', "\xC3\xA9"}, {'\x87', "\xC3\xA7"}, {'\x8A', "\xC3\xA8"}, {'\x94', "\xC3\xB6"}};

// A text of the preview back in code page 437, 17 characters at least.
std::string FromUtf8(std::string text) {
  for (const auto& [byte, utf8] : kAccents) {
    for (std::size_t at = text.find(utf8); at != std::string::npos; at = text.find(utf8, at + 1)) {
      text.replace(at, utf8.size(), 1, byte);
    }
  }
  if (text.size() < 17) text.resize(17, '\0');
  return text;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The key of the node a text gets: its first 16 characters upper-cased.
std::string NodeKey(const std::string& text) {
  std::string key = text.substr(0, 16);
  key.resize(17, '\0');
  std::transform(key.begin(), key.end(), key.begin(), Upper);
  return key;
}

// The text of an old name record as a run reads it: trailing blanks become
// NUL, down to the last character above a blank.
std::string ReadText(const Bytes& names, std::uint16_t record) {
  std::string text(names.begin() + record * kNameSize + 2, names.begin() + record * kNameSize + 19);
  for (std::size_t i = 17; i-- > 0;) {
    if (text[i] == ' ') text[i] = '\0';
    if (static_cast<unsigned char>(text[i]) > 0x20) break;
  }
  return text;
}

std::uint16_t PointerAt(const Bytes& file, std::size_t at) {
  return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

// Calls |each| with every live record's offset in the file; marriages are
// walked only when there are two records or more.
template <typename Each>
void ForEachLiveRecord(const Bytes& file, std::size_t size, std::size_t flag, bool marriages, Each each) {
  const std::size_t records = file.size() / size;
  if (marriages && records < 2) return;
  for (std::size_t record = 1; record < records; ++record) {
    if (file[record * size + flag] != 'D') each(record * size);
  }
}

struct SetFiles {
  Bytes individuals, marriages, names;
};

SetFiles ReadSet(const std::string& directory) {
  SetFiles set;
  for (const std::string& name : DirectoryEntries(directory)) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "indiv2.dat") set.individuals = ReadFileBytes(directory + "/" + name);
    if (lower == "marr2.dat") set.marriages = ReadFileBytes(directory + "/" + name);
    if (lower == "name2.dat") set.names = ReadFileBytes(directory + "/" + name);
  }
  return set;
}

// How many live slots read each text, before any edit.
std::map<std::string, std::int64_t> TextsRead(const SetFiles& set) {
  std::map<std::string, std::int64_t> counts;
  auto count = [&](const Bytes& file, std::size_t offset, std::size_t slotByte) {
    const std::uint16_t pointer = PointerAt(file, offset + slotByte);
    if (pointer != 0) ++counts[ReadText(set.names, pointer)];
  };
  ForEachLiveRecord(set.individuals, kIndividualSize, kIndividualFlag, false, [&](std::size_t offset) {
    for (std::size_t slot : kIndividualSlotBytes) count(set.individuals, offset, slot);
  });
  ForEachLiveRecord(set.marriages, kMarriageSize, kMarriageFlag, true, [&](std::size_t offset) {
    for (std::size_t slot : kMarriageSlotBytes) count(set.marriages, offset, slot);
  });
  return counts;
}

// Level-four slots that the USA edit changed, seen in the files alone.
std::int64_t UsaSlotsChanged(const SetFiles& before, const SetFiles& after, char usa) {
  const std::string usaKey = NodeKey(FromUtf8("USA"));
  std::int64_t changed = 0;
  auto compare = [&](const Bytes& old, const Bytes& now, std::size_t at) {
    const std::uint16_t was = PointerAt(old, at);
    const std::uint16_t is = PointerAt(now, at);
    if (usa == '5') changed += is == 2 && (was == 0 || NodeKey(ReadText(before.names, was)) != usaKey) ? 1 : 0;
    if (usa == '6') changed += was != 0 && is == 0 ? 1 : 0;
  };
  ForEachLiveRecord(before.individuals, kIndividualSize, kIndividualFlag, false, [&](std::size_t offset) {
    for (std::size_t level4 : {8, 12, 16, 20}) compare(before.individuals, after.individuals, offset + kIndividualSlotBytes[level4]);
  });
  ForEachLiveRecord(before.marriages, kMarriageSize, kMarriageFlag, true, [&](std::size_t offset) {
    compare(before.marriages, after.marriages, offset + kMarriageSlotBytes[3]);
  });
  return changed;
}

std::set<std::string> NodeKeysOf(const Bytes& names) {
  std::set<std::string> keys;
  for (std::size_t record = 1; record < names.size() / kNameSize; ++record) {
    std::string key(names.begin() + record * kNameSize + 2, names.begin() + record * kNameSize + 19);
    std::transform(key.begin(), key.end(), key.begin(), Upper);
    keys.insert(key);
  }
  return keys;
}

struct Combination {
  std::vector<std::string> options;
  std::string keys;  // the same choices in the menu
  char usa = ' ';
};

// The answers for |index|: three level answers, each |low| or |low| + 1.
std::string Levels(int index, char low) {
  std::string levels;
  for (int bit = 0; bit < 3; ++bit) levels += static_cast<char>(low + ((index >> bit) & 1));
  return levels;
}

std::vector<Combination> EveryCombination() {
  std::vector<Combination> combinations;
  int index = 0;
  for (int county = 0; county < 3; ++county) {
    for (int state = 0; state < 3; ++state) {
      for (int usa = 0; usa < 3; ++usa, ++index) {
        Combination c;
        if (county > 0) {
          const std::string levels = Levels(index % 8, '2');
          c.options.insert(c.options.end(), {"--county", county == 1 ? "add" : "remove", "--county-levels",
                                             std::string{levels[0], ',', levels[1], ',', levels[2]}});
          c.keys += std::to_string(county) + levels;
        }
        if (state > 0) {
          const std::string levels = Levels((index * 3 + 5) % 8, '3');
          c.options.insert(c.options.end(), {"--state", state == 1 ? "codes" : "names", "--state-levels",
                                             std::string{levels[0], ',', levels[1], ',', levels[2]}});
          c.keys += std::to_string(state + 2) + levels;
        }
        if (usa > 0) {
          c.usa = static_cast<char>('4' + usa);
          c.options.insert(c.options.end(), {"--usa", usa == 1 ? "add" : "remove"});
          c.keys += c.usa;
        }
        combinations.push_back(c);
      }
    }
  }
  return combinations;
}

TEST(ToolPreview, AnnouncesExactlyWhatTheRealRunDoes) {
  const std::vector<std::vector<std::string>> sets = {
      {"--seed", "7", "--individuals", "120", "--marriages", "40"},
      {"--seed", "8", "--individuals", "90", "--marriages", "30", "--order", "sorted", "--case", "upper"},
  };
  std::set<std::string> editsThatChanged;
  for (const std::vector<std::string>& sampleOptions : sets) {
    for (const Combination& c : EveryCombination()) {
      SCOPED_TRACE(::testing::PrintToString(sampleOptions) + " " + ::testing::PrintToString(c.options));
      ScratchDirectory data, state;
      std::vector<std::string> sample = {"sample", data.path()};
      sample.insert(sample.end(), sampleOptions.begin(), sampleOptions.end());
      ASSERT_EQ(Tool(sample).exitStatus, 0);
      const SetFiles before = ReadSet(data.path());

      std::vector<std::string> preview = {"preview", data.path(), "--json"};
      preview.insert(preview.end(), c.options.begin(), c.options.end());
      const ProgramRun announced = Tool(preview);
      ASSERT_EQ(announced.exitStatus, 0) << announced.output << announced.errors;
      const Json json = JsonReader(announced.output).Read();
      ASSERT_EQ(json["stop"].kind, Json::kNull);

      // What the new name file must hold: every text the live slots read,
      // less the slots an edit took from it, plus those it gave to another.
      std::map<std::string, std::int64_t> texts = TextsRead(before);
      std::int64_t usaSlots = 0;
      for (const Json& edit : json["edits"].items) {
        if (edit["edit"].text == "usa") {
          usaSlots = static_cast<std::int64_t>(edit["slots"].number);
          continue;
        }
        for (const Json& change : edit["changes"].items) {
          const auto slots = static_cast<std::int64_t>(change["slots"].number);
          texts[FromUtf8(change["from"].text)] -= slots;
          texts[FromUtf8(change["to"].text)] += slots;
        }
      }
      std::set<std::string> expected = {NodeKey(FromUtf8("NAME"))};
      if (c.usa == '5') expected.insert(NodeKey(FromUtf8("USA")));
      for (const auto& [text, slots] : texts) {
        ASSERT_GE(slots, 0) << "more slots changed from a text than read it";
        if (slots > 0) expected.insert(NodeKey(text));
      }

      for (const Json& edit : json["edits"].items) {
        if (!edit["changes"].items.empty()) editsThatChanged.insert(edit["edit"].text);
      }

      ASSERT_EQ(RunRollShear(data.path(), c.keys, state.path()).exitStatus, 0);
      const SetFiles after = ReadSet(data.path());
      EXPECT_EQ(NodeKeysOf(after.names), expected);
      EXPECT_EQ(json["nameFile"]["recordsBefore"].number, static_cast<double>(before.names.size() / kNameSize));
      EXPECT_EQ(json["nameFile"]["recordsAfter"].number, static_cast<double>(after.names.size() / kNameSize));
      EXPECT_EQ(usaSlots, UsaSlotsChanged(before, after, c.usa));
    }
  }
  EXPECT_EQ(editsThatChanged, (std::set<std::string>{"county", "state", "usa"})) << "the sets give every edit work";
}

TEST(ToolPreview, ReadsWellOnATerminalAndWritesNothing) {
  ScratchDirectory data;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files before = Snapshot(data.path());
  const ProgramRun run = Tool({"preview", data.path(), "--county", "add", "--county-levels", "2,2,2", "--usa", "add"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
  EXPECT_TRUE(Contains(run.output, "County terms added: ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "  Adams County -> Adams Co.  (")) << run.output;
  EXPECT_TRUE(Contains(run.output, "\"USA\" put in level four: ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "  (no text) -> USA  (")) << run.output;
  EXPECT_TRUE(Contains(run.output, "The run would end: You deleted ")) << run.output;
  EXPECT_TRUE(Contains(run.output, " records from your NAME2.DAT file.\n")) << run.output;
}

TEST(ToolPreview, ARunThatWouldStopSaysWhyWithStatusOne) {
  ScratchDirectory data;
  Files files = CleanSet();
  files["indiv2.dat"] = CleanIndividuals(700);
  Install(data, files);
  const ProgramRun run = Tool({"preview", data.path()});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Contains(run.output, "The run would stop: INDIV2.DAT record 1 slot 8 points to name record 700, "
                                   "beyond the end of NAME2.DAT; nothing was changed"))
      << run.output;
  EXPECT_EQ(Snapshot(data.path()), files);
}

}  // namespace
}  // namespace rollshear::testing
