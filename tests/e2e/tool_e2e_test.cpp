// The built rollshear-tool run through pipes: its argument handling, check,
// dump and restore on data sets spelled out byte by byte, and preview
// against what the real rollshear then does to generated data sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/json_reader.h"
#include "tests/support/program_runner.h"

namespace rollshear::testing {
namespace {

// Starts the two built executables as child processes and judges them by exit status, by what they
// print and by the bytes left in the data set. The helpers at the top start a program and build a
// small hand-made set, and most tests change one piece of that set or let the sample command write
// one. Steps that must see the same backups are given the same state directory, so the order run,
// list, restore matters within a test. The preview part keeps a small model of its own: it reads
// the announced JSON, does the real run on the same directory, then compares old and new pointers
// slot by slot.
const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;

// The status expected when a command could not start its work, as opposed to 1, which the tests
// below expect when it ran and found problems, had nothing to restore or refused.
constexpr int kUsage = 2;

// Without |stateHome|, the backups go to a scratch folder of the run's own.
ProgramRun Tool(std::vector<std::string> arguments, const std::string& stateHome = "") {
  // An empty |stateHome| counts as none given. A test in which a restore must find the backup of
  // an earlier run therefore passes the same path to both calls.
  if (!stateHome.empty()) return RunWithStateHome(kTool, std::move(arguments), stateHome);
  RunOptions options;
  options.arguments = std::move(arguments);
  return RunProgram(kTool, options);
}

// The real program on |directory| with the menu keys |keys| before "7".
ProgramRun RunRollShear(const std::string& directory, const std::string& keys, const std::string& stateHome) {
  // Callers give just the option keys, since "7" is added here as the last one. An empty |keys| is
  // a run without any edit, which still rewrites the set and leaves a backup to restore.
  return RunThroughTheMenu(kProgram, directory, keys + "7", stateHome);
}

using Files = std::map<std::string, Bytes>;

// ---------------------------------------------------------------------------
// A small set as a rebuild leaves it. Name tree, keys in order 2, 4, 1, 5, 3:
//   1 NAME (2, 3)   2 Adams (-, 4)   3 Smith (5, -)   4 Brown   5 Ren\x82e
// RIN 1 uses Adams, Smith and Ren\x82e, RIN 2 is deleted, RIN 3 uses Brown;
// MRIN 1 uses Ren\x82e in its marriage place.
// ---------------------------------------------------------------------------

const std::string kRenee = "Ren\x82" "e";

// The two parameters plant one bad link each; 0 means no child. |brownRight| 9 points past the six
// records, 0 to 5. |reneeLeft| 3 closes a loop, because Smith in record 3 already has record 5 on
// its left.
Bytes CleanNames(std::uint16_t brownRight = 0, std::uint16_t reneeLeft = 0) {
  // The header's count takes in the header itself: five names and record 0 make 6.
  return Concat({NameHeader(6), NameRecord(2, "NAME", 3), NameRecord(0, "Adams", 4), NameRecord(5, "Smith", 0),
                 NameRecord(0, "Brown", brownRight), NameRecord(reneeLeft, kRenee, 0)});
}

// |placePointer| goes into slot 8 of RIN 1, which holds level 3 of its first place. With 6 it is
// the first number past the name file. The deleted RIN 2 carries 60000 on purpose: the set still
// has to pass as clean, so pointers of deleted records must not be judged.
Bytes CleanIndividuals(std::uint16_t placePointer = 5) {
  return Concat({ArbitraryRecord(kIndividualSize, 1),
                 IndividualBuilder(2).Slot(1, 2).Slot(3, 3).Slot(8, placePointer).Build(),
                 IndividualBuilder(3).Flag('D').Slot(1, 60000).Build(), IndividualBuilder(4).Slot(2, 4).Build()});
}

// Each of the names in records 2 to 5 is used by a live slot, so a check has nothing unused to
// note. Names on disk are lower case while the messages expected below say INDIV2.DAT and so on,
// so the two must not be mixed up when comparing.
Files CleanSet() {
  return {{"indiv2.dat", CleanIndividuals()},
          {"marr2.dat", Concat({ArbitraryRecord(kMarriageSize, 5), MarriageBuilder(6).Slot(3, 5).Build()})},
          {"name2.dat", CleanNames()}};
}

TEST(ToolArguments, HelpGoesToStdoutWithStatusZero) {
  const ProgramRun all = Tool({"--help"});
  EXPECT_EQ(all.exitStatus, 0);
  EXPECT_EQ(all.errors, "");
  // The loop variable is a std::string, not a const char*, so that the literals below can be
  // joined to it with +. The commands rebuild, backups and complete, used further down, are not
  // covered by this list.
  for (const std::string command : {"check", "levels", "preview", "restore", "dump", "sample"}) {
    SCOPED_TRACE(command);
    // The blanks on both sides tie the match to the command's own entry in the listing, so a
    // longer word that merely begins with the same letters does not satisfy it.
    EXPECT_TRUE(Contains(all.output, "  " + command + " ")) << all.output;
    const ProgramRun one = Tool({command, "--help"});
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_EQ(one.errors, "");
    EXPECT_TRUE(one.output.starts_with("usage: rollshear-tool " + command + " ")) << one.output;
    EXPECT_TRUE(Contains(one.output, "Exit status")) << one.output;
  }
}

// All cases share one loop, so each must give status 2, its message on stderr and nothing on
// stdout. The directories are compared at the end, after all of the cases, so a failure there does
// not tell which command wrote.
TEST(ToolArguments, BadArgumentsAndUnreadableSetsSayWhyWithStatusTwo) {
  ScratchDirectory data;
  PutFiles(data, CleanSet());
  // Two ways for a set to be incomplete: no file at all, and INDIV2.DAT alone, which gets a
  // command past the first file and makes it name the second with its full path.
  ScratchDirectory empty, individualsOnly;
  PutFiles(individualsOnly, {{"indiv2.dat", CleanIndividuals()}});
  const std::string dir = data.path();
  // Messages are matched as parts of stderr. The "--deep" case spells out the text up to the line
  // end to show that no near option is suggested, unlike "--jsno". After "--" the word "--all" is
  // a directory name. The limit for --names follows from two-byte pointers: 65534 names, the
  // header and the root make 65536 records, whose last number, 65535, is the largest a pointer can
  // hold.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "usage: rollshear-tool COMMAND"},
      {{"frobnicate", dir}, "unknown command \"frobnicate\""},
      {{"check"}, "missing DIR"},
      {{"check", dir, "more"}, "unexpected argument \"more\""},
      {{"check", dir, "--deep"}, "unknown option \"--deep\". Try 'rollshear-tool check --help'.\n"},
      {{"check", dir, "--jsno"}, "unknown option \"--jsno\": did you mean '--json'?"},
      {{"check", data / "missing"}, "no such directory"},
      {{"check", data / "indiv2.dat"}, "indiv2.dat is a file, not a directory"},
      {{"check", empty.path()}, "INDIV2.DAT not found"},
      {{"check", individualsOnly.path()}, "MARR2.DAT not found: " + individualsOnly / "marr2.dat"},
      {{"dump", dir}, "missing DIR and the file"},
      {{"dump", dir, "people"}, "names, individuals or marriages, not \"people\""},
      {{"dump", dir, "names", "--from", "x"}, "--from takes a whole number"},
      {{"dump", empty.path(), "names"}, "not found: NAME2.DAT"},
      {{"preview", dir, "--county", "add"}, "--county needs --county-levels"},
      {{"preview", dir, "--state-levels", "3,3,3"}, "--state-levels is only for --state"},
      {{"preview", dir, "--state", "codes", "--state-levels", "2,3,3"}, "each 3 or 4"},
      {{"preview", dir, "--usa", "add", "--usa", "remove"}, "--usa given twice"},
      {{"preview", empty.path()}, "INDIV2.DAT not found"},
      {{"levels"}, "missing DIR"},
      {{"levels", dir, "--all"}, "unknown option \"--all\""},
      {{"check", "--", "--all"}, "no such directory: --all"},
      {{"levels", data / "missing"}, "no such directory"},
      {{"levels", empty.path()}, "INDIV2.DAT not found"},
      {{"restore", dir, "--run", "0"}, "--run takes a whole number"},
      {{"restore", dir, "--list", "--force"}, "--list takes no --run or --force"},
      {{"restore", data / "missing"}, "no such directory"},
      {{"sample", dir + "/new", "--case", "mixed"}, "--case takes lower or upper"},
      {{"sample", dir + "/new", "--names", "65535"}, "--names takes a whole number from 0 to 65534"},
  };
  const Files before = FilesIn(dir);
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = Tool(arguments);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, kUsage);
    EXPECT_TRUE(Contains(run.errors, message)) << run.errors;
    // Finding the right words is not enough: a message that comes wrapped as an unexpected failure
    // would contain them too, and must not pass for a planned refusal.
    EXPECT_FALSE(Contains(run.errors, "unexpected failure")) << run.errors;
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(FilesIn(dir), before);
  // Several commands were pointed at this directory, and none may leave so much as a new file in
  // it.
  EXPECT_TRUE(DirectoryEntries(empty.path()).empty());
}

// Letters of code page 437 (ü, Å), of Latin-1 beyond it (Ø, Þ), and of
// neither (Greek, Chinese): the directory reaches every command as the user
// gave it, and each names it so. The path is longer than the 260
// characters Windows once allowed.
TEST(ToolPaths, EveryCommandTakesADirectoryNamedInAnyScriptAndOfAnyLength) {
  ScratchDirectory scratch, state;
  // The family name is two directories, split at the slash, so the scripts are tried both inside
  // the path and as its last part.
  const std::string family = "M\xc3\xbcller \xc3\x85gren \xc3\x98ster \xc3\x9e\xc3\xb3r/"
                             "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac \xe5\xae\xb6\xe6\x97\x8f";
  const std::string deep = std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + std::string(60, 'c');
  const std::string deeper = std::string(60, 'd') + "/" + family;
  const std::string directory = scratch.path() + "/" + deep + "/" + deeper;
  // The size is in bytes. After the scratch path come 1 + 182 + 1 + 112 = 296 of them, so the
  // condition holds wherever the scratch directory lies. Counted in characters it is still 279.
  ASSERT_GT(directory.size(), 260u);
  // The last part of the path alone, which is what the outputs are searched for: finding it shows
  // that the letters survived both the reading of the argument and the printing.
  const std::string named = "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac \xe5\xae\xb6\xe6\x97\x8f";
  ASSERT_EQ(Tool({"sample", directory}).exitStatus, 0);
  const Files original = FilesIn(directory);
  ASSERT_EQ(original.size(), 4u);
  // The order is part of the test. The rebuild creates the backup that backups, the list and the
  // final restore rely on, and the restore must come last so that the original bytes can be
  // compared. An empty |shown| is found in any output, so for complete the status and the absence
  // of "?" are what count.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string shown;  // in stdout
  } commands[] = {
      {{"check", directory}, 0, named + "/: clean"},
      {{"preview", directory, "--usa", "add"}, 0, "NAME2.DAT"},
      {{"dump", directory, "names", "--count", "2"}, 0, "NAME"},
      {{"rebuild", directory}, 0, named},
      {{"backups", directory}, 0, named},
      {{"restore", directory, "--list"}, 0, "  1  started "},
      {{"complete", directory}, 1, ""},
      {{"restore", directory}, 0, "Restored"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.arguments.front());
    const ProgramRun run = Tool(command.arguments, state.path());
    EXPECT_EQ(run.exitStatus, command.status) << run.errors;
    EXPECT_TRUE(Contains(run.output, command.shown)) << run.output;
    EXPECT_FALSE(Contains(run.output + run.errors, "?")) << "a letter the tool could not read or write";
  }
  EXPECT_EQ(FilesIn(directory), original) << "rebuilt, then put back";

  // A line at the prompt keeps 255 bytes (and a working directory on
  // Windows 260): the long path is typed from part of the way.
  RunOptions typed;
  // |deeper| is 112 bytes long and fits the prompt, while the full path of more than 296 bytes
  // would not. The working directory set next supplies the first part, so the two together must
  // name the same directory as before.
  typed.input = MenuRunInput(deeper, "7");
  typed.workingDirectory = scratch.path() + "/" + deep;
  // The program is started directly here, so the state directory has to be passed as the
  // environment variable by hand.
  typed.environment["XDG_STATE_HOME"] = state.path();
  const ProgramRun run = RunProgram(kProgram, typed);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(Contains(run.output, "FINISHED")) << run.output;
  EXPECT_EQ(Tool({"check", directory}).exitStatus, 0);
}

// ---------------------------------------------------------------------------
// check
// ---------------------------------------------------------------------------

TEST(ToolCheck, EachFaultIsFoundAndNamedWithStatusOne) {
  // |changes| replaces whole files of the clean set by name; files not mentioned stay as they are.
  struct Case {
    const char* name;
    Files changes;
    std::string named;
  };
  // Each case plants one fault. In "out of order" Zed takes Brown's record, to the right of Adams
  // and so still in the left branch of NAME: the walk gives Adams, Zed, NAME, and NAME is the
  // first that is too small. In "wrong header" the header says 7 where the file has 6 records. In
  // "partial record" 2 * 28 + 3 bytes make 59.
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
    PutFiles(data, files);
    const ProgramRun run = Tool({"check", data.path()});
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    EXPECT_TRUE(Contains(run.output, c.named)) << run.output;
    // The total of one matters as much as the message: a planted fault must not set off reports of
    // a second kind, such as a cycle that is also counted as an order fault.
    EXPECT_TRUE(Contains(run.output, data.path() + "/: 1 problem (1 ")) << run.output;
    EXPECT_EQ(FilesIn(data.path()), files) << "check writes nothing";
  }
}

// Notes are not problems: the fresh sample has unused and merging texts and still gets status 0,
// while after a run even the notes must be gone.
TEST(ToolCheck, ACleanSetAndASetJustRebuiltCheckClean) {
  ScratchDirectory data, state;
  PutFiles(data, CleanSet());
  const ProgramRun clean = Tool({"check", data.path()});
  EXPECT_EQ(clean.exitStatus, 0) << clean.output;
  EXPECT_TRUE(Contains(clean.output, data.path() + "/: clean, no problems found\n")) << clean.output;
  // The counts include record 0 of each file, so three individuals show as 4 records.
  EXPECT_TRUE(Contains(clean.output, "\n  INDIV2.DAT  4 records\n  MARR2.DAT   2 records\n  NAME2.DAT   6 records\n"))
      << clean.output;

  const std::string sample = data / "sample";
  ASSERT_EQ(Tool({"sample", sample, "--individuals", "300", "--marriages", "90"}).exitStatus, 0);
  const ProgramRun before = Tool({"check", sample});
  EXPECT_EQ(before.exitStatus, 0) << before.output;
  EXPECT_TRUE(Contains(before.output, "used by no live record: a rebuild leaves them out")) << before.output;
  EXPECT_TRUE(Contains(before.output, "differ from another at most in letter case: a rebuild merges them"));

  // Clean with nothing to add, whatever the options.
  for (const std::string& keys : {std::string(), std::string("1232") + "3343" + "5", std::string("2333") + "4444" + "6"}) {
    // The keys read as a choice followed by its three level answers: "1232" adds county terms at
    // levels 2, 3, 2 and "3343" turns states into codes at levels 3, 4, 3. In the last entry
    // "2333" removes the terms, "4444" writes the states as names, and 5 or 6 is the USA choice,
    // which takes no levels.
    SCOPED_TRACE("menu keys " + keys);
    // The three runs work on the same directory one after the other, so the second and third start
    // from a set that was already rebuilt.
    ASSERT_EQ(RunRollShear(sample, keys, state.path()).exitStatus, 0);
    // The run's own state directory is passed so that the check can know the set as one the run
    // left. Without it a USA text that the last run removed could be noted as unused.
    const ProgramRun after = Tool({"check", sample}, state.path());
    EXPECT_EQ(after.exitStatus, 0) << after.output;
    EXPECT_TRUE(Contains(after.output, ": clean, no problems found\n")) << after.output;
    EXPECT_FALSE(Contains(after.output, "Notes:")) << after.output;
    EXPECT_FALSE(Contains(after.output, "differ from another")) << after.output;
  }
}

TEST(ToolCheck, TheSummaryCountsEachKindInItsPlural) {
  ScratchDirectory data;
  Files files = CleanSet();
  // Two pointers are wrong, 6 and 7. Record 6 would exist if the header's 7 were believed, yet it
  // is expected to count as out of range: the size of the file decides, not the header. With the
  // header itself that makes three problems of two kinds.
  files["indiv2.dat"] = Concat({ArbitraryRecord(kIndividualSize, 1),
                                IndividualBuilder(2).Slot(1, 2).Slot(3, 3).Slot(8, 6).Slot(9, 7).Build()});
  files["name2.dat"] = Concat({NameHeader(7), NameRecord(2, "NAME", 3), NameRecord(0, "Adams", 4),
                               NameRecord(5, "Smith", 0), NameRecord(0, "Brown", 0), NameRecord(0, kRenee, 0)});
  PutFiles(data, files);
  const ProgramRun run = Tool({"check", data.path()});
  EXPECT_EQ(run.exitStatus, 1) << run.errors;
  EXPECT_TRUE(Contains(run.output, "/: 3 problems (1 wrong header, 2 pointers out of range) found\n")) << run.output;
}

// Texts chained to the right of the root, each key no smaller than the one
// before it: a tree in order.
Bytes ChainedNames(const std::vector<std::string>& texts) {
  // Two is added for the header and the root. The root's right link is 2 even for an empty list,
  // so |texts| must hold at least one text.
  Bytes bytes = Concat({NameHeader(static_cast<std::int64_t>(texts.size()) + 2), NameRecord(0, "NAME", 2)});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The text at index i becomes record i + 2 and points to record i + 3, the last to 0. Three
    // texts become records 2, 3 and 4 with the links 3, 4 and 0.
    const Bytes record = NameRecord(0, texts[i], i + 1 < texts.size() ? static_cast<std::uint16_t>(i + 3) : 0);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

TEST(ToolCheck, NamesTheFirstLetterCaseGroupsOrEveryOneWithAll) {
  ScratchDirectory data;
  // Records 2 to 16; the walk meets OAK (4) before Oak (3).
  const std::vector<std::string> texts = {"Name", "Oak",   "OAK",   "Pine",  "pine", "Quill", "QUILL", "Rose",
                                          "rose", "Stone", "STONE", "Thorn", "thorn", "Vale", "VALE"};
  // This third individual uses the remaining texts once each, so that none is unused and the slot
  // counts in the expected lines stay simple.
  IndividualBuilder others(4);
  int slot = 1;
  // Records 3 and 4, Oak and OAK, are left out because the first two individuals use them in a
  // chosen order. The 13 slots here and the 3 there make the 16 live slots the JSON must report.
  for (const std::uint16_t record : std::array<std::uint16_t, 13>{2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
    others.Slot(slot++, record);
  }
  PutFiles(data, {{"indiv2.dat", Concat({ArbitraryRecord(kIndividualSize, 1),
                                        IndividualBuilder(2).Slot(1, 4).Slot(2, 3).Build(),
                                        IndividualBuilder(3).Slot(1, 3).Build(), others.Build()})},
                 {"marr2.dat", ArbitraryRecord(kMarriageSize, 5)},
                 {"name2.dat", ChainedNames(texts)}});
  // What comes first in a group is not the most used text. The root NAME leads with no slot at
  // all, and OAK leads with one slot against two for Oak because slot 1 of the first individual
  // points to it.
  const std::string firstFive =
      "Texts that differ at most in letter case, the one a rebuild without place edits keeps first:\n"
      "  \"NAME\" (record 1, 0 slots), \"Name\" (record 2, 1 slot)\n"
      "  \"OAK\" (record 4, 1 slot), \"Oak\" (record 3, 2 slots)\n"
      "  \"Pine\" (record 5, 1 slot), \"pine\" (record 6, 1 slot)\n"
      "  \"Quill\" (record 7, 1 slot), \"QUILL\" (record 8, 1 slot)\n"
      "  \"Rose\" (record 9, 1 slot), \"rose\" (record 10, 1 slot)\n";
  const std::string lastThree =
      "  \"Stone\" (record 11, 1 slot), \"STONE\" (record 12, 1 slot)\n"
      "  \"Thorn\" (record 13, 1 slot), \"thorn\" (record 14, 1 slot)\n"
      "  \"Vale\" (record 15, 1 slot), \"VALE\" (record 16, 1 slot)\n";

  const ProgramRun first = Tool({"check", data.path()});
  EXPECT_EQ(first.exitStatus, 0) << first.output;
  // Eight texts, one per group: the number counts those that give way to another spelling, not the
  // members of the groups.
  EXPECT_TRUE(Contains(first.output, "  8 texts differ from another at most in letter case: a rebuild merges them\n"))
      << first.output;
  // The list, the line about the rest and the verdict are matched as one string, so nothing may be
  // printed between them.
  EXPECT_TRUE(Contains(first.output, firstFive + "  ... and 3 more groups: check --all names every one\n" +
                                         data.path() + "/: clean, no problems found\n"))
      << first.output;
  const ProgramRun all = Tool({"check", data.path(), "--all"});
  EXPECT_EQ(all.exitStatus, 0);
  EXPECT_TRUE(Contains(all.output, firstFive + lastThree + data.path() + "/: clean")) << all.output;

  for (const bool every : {false, true}) {
    SCOPED_TRACE(every ? "--json --all" : "--json");
    std::vector<std::string> arguments = {"check", data.path(), "--json"};
    if (every) arguments.push_back("--all");
    const ProgramRun run = Tool(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    const Json json = JsonReader(run.output).ReadAll();
    EXPECT_TRUE(json["clean"].boolean);
    EXPECT_EQ(json["summary"].text, "clean");
    EXPECT_EQ(json["mergingTexts"].number, 8);
    EXPECT_EQ(json["unusedTexts"].number, 0);
    EXPECT_EQ(json["liveSlots"].number, 16);
    // Fifteen texts, the root and the header.
    EXPECT_EQ(json["records"]["names"].number, 17);
    const Json& groups = json["letterCaseGroups"];
    EXPECT_EQ(groups["count"].number, 8);
    // Without --all the JSON is cut to five groups just like the text output, while |count| stays
    // at 8 in both. A reader of the JSON can tell from the difference that groups are missing.
    ASSERT_EQ(groups["groups"].items.size(), every ? 8u : 5u);
    const Json& oak = groups["groups"].items[1];
    ASSERT_EQ(oak.items.size(), 2u);
    // Record 4 stands before record 3, so the order within a group is the order of keeping and not
    // that of the record numbers.
    EXPECT_EQ(oak.items[0]["record"].number, 4);
    EXPECT_EQ(oak.items[0]["text"].text, "OAK");
    EXPECT_EQ(oak.items[1]["text"].text, "Oak");
    EXPECT_EQ(oak.items[1]["slots"].number, 2);
  }
}

TEST(ToolCheck, ProblemsAndNotesAsJson) {
  ScratchDirectory data;
  Files files = CleanSet();
  // The right link of record 4 is set to 9 in a file of 6 records, the same fault as in the text
  // version of this test.
  files["name2.dat"] = CleanNames(9);
  PutFiles(data, files);
  const ProgramRun run = Tool({"check", data.path(), "--json"});
  EXPECT_EQ(run.exitStatus, 1) << run.errors;
  const Json json = JsonReader(run.output).ReadAll();
  EXPECT_EQ(json["directory"].text, data.path() + "/");
  EXPECT_FALSE(json["clean"].boolean);
  EXPECT_EQ(json["summary"].text, "1 problem (1 link out of range)");
  ASSERT_EQ(json["problems"].items.size(), 1u);
  EXPECT_EQ(json["problems"].items[0]["kind"].text, "link out of range");
  EXPECT_TRUE(Contains(json["problems"].items[0]["message"].text, "record 4's right link points to record 9"));
  // The counts are keyed by the same words that a problem's |kind| holds, so a changed wording
  // changes the shape of the JSON as well.
  EXPECT_EQ(json["problemCounts"]["link out of range"].number, 1);
  EXPECT_TRUE(json["notes"].items.empty());
}

// After a run with option 5 record 2 holds "USA" even where no place lies
// in the United States; a run with option 6 may place a "USA" it removes
// there too, first of all its texts. Another record with a removed "USA"
// is a text the run wrote and no record uses: part of the run's own name
// file while the set is as the run left it, and a text a rebuild leaves
// out where the set's backups are not known (another state directory) or
// once the set was changed since (here record 0, which no run reads).
TEST(ToolCheck, TheUsaRecordOfARunIsNotCountedAsUnused) {
  struct Case {
    const char* name;
    std::string keys;
    Bytes individual;
    bool unused;
  };
  // In the old files record 2 is Smith, 3 is USA and 4 is Ontario. Slot 9 is level four of the
  // first place, so option 6 empties it. In the second case slot 9 comes before slot 22, USA is
  // placed first and gets record 2. In the third Smith in slot 1 takes record 2 and USA gets
  // record 3, the one that can be counted as unused.
  const std::vector<Case> cases = {
      {"option 5, no place in the United States", "5", IndividualBuilder(2).Slot(1, 2).Slot(8, 4).Build(), false},
      {"option 6, USA placed first", "6", IndividualBuilder(2).Slot(9, 3).Slot(22, 2).Build(), false},
      {"option 6, USA placed after Smith", "6", IndividualBuilder(2).Slot(1, 2).Slot(9, 3).Build(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory data, state;
    PutFiles(data, {{"indiv2.dat", Concat({ArbitraryRecord(kIndividualSize, 1), c.individual})},
                   {"marr2.dat", ArbitraryRecord(kMarriageSize, 5)},
                   {"name2.dat", Concat({NameHeader(5), NameRecord(0, "NAME", 0), NameRecord(0, "Smith", 0),
                                         NameRecord(0, "USA", 0), NameRecord(0, "Ontario", 0)})}});
    ASSERT_EQ(RunRollShear(data.path(), c.keys, state.path()).exitStatus, 0);
    const ProgramRun check = Tool({"check", data.path()}, state.path());
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_FALSE(Contains(check.output, "Notes:")) << check.output;
    // No state directory is given, so the tool looks in a fresh scratch folder and knows of no
    // backup for this set.
    const ProgramRun elsewhere = Tool({"check", data.path()});
    EXPECT_EQ(elsewhere.exitStatus, 0) << elsewhere.output;
    // The expected value is compared with the result of the search, so the cases with |unused|
    // false also prove that the note is absent.
    EXPECT_EQ(Contains(elsewhere.output, "1 text of NAME2.DAT is used by no live record"), c.unused)
        << elsewhere.output;
    Bytes individuals = ReadFileBytes(data / "indiv2.dat");
    // One bit is enough to make the set differ from what the run left. The state directory is the
    // right one again below, so it is the change alone that brings the note back.
    individuals[0] ^= 1;
    WriteFileBytes(data / "indiv2.dat", individuals);
    const ProgramRun changed = Tool({"check", data.path()}, state.path());
    EXPECT_EQ(Contains(changed.output, "1 text of NAME2.DAT is used by no live record"), c.unused) << changed.output;
  }
}

// ---------------------------------------------------------------------------
// dump
// ---------------------------------------------------------------------------

TEST(ToolDump, ShowsRecordsWithEveryByteVisibleAndWhatEachSlotHolds) {
  ScratchDirectory data;
  Files files = CleanSet();
  // Record 4 holds "AB", NUL, 0x01, blanks, record 3 a non-breaking space
  // (0xFF) after Smith; RIN 2 points beyond the end.
  files["name2.dat"] = Concat({NameHeader(6), NameRecord(2, "NAME", 3), NameRecord(0, "Adams", 4),
                               NameRecord(5, "Smith\xFF", 0), NameRecord(0, std::string("AB\0\x01  ", 6), 0),
                               NameRecord(0, kRenee, 0)});
  // The slots are picked to touch the borders of the places. Four places of four levels take slots
  // 6 to 21: slot 8 is level 3 of the first, 12 level 3 of the second, 17 the last level of the
  // third and 18 the first of the fourth. Slots 1 and 22 lie just outside that range or before it,
  // and must be shown as no place.
  files["indiv2.dat"] = Concat({ArbitraryRecord(kIndividualSize, 1),
                                IndividualBuilder(2).Slot(1, 5).Slot(8, 4).Slot(12, 3).Slot(17, 2).Slot(18, 2)
                                    .Slot(22, 5).Build(),
                                IndividualBuilder(3).Flag('D').Slot(24, 700).Build()});
  files["marr2.dat"] =
      Concat({ArbitraryRecord(kMarriageSize, 5), MarriageBuilder(6).Slot(3, 5).Slot(5, 2).Build()});
  PutFiles(data, files);

  const ProgramRun names = Tool({"dump", data.path(), "names", "--from", "3", "--count", "3"});
  EXPECT_EQ(names.exitStatus, 0) << names.errors;
  // The heading counts the whole file, not the three records asked for. A link of 0 shows as "-",
  // and trailing blanks stay visible inside the quotes. The literal is split before the "e"
  // because that letter is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(names.output, "NAME2.DAT (" + data.path() + "/name2.dat): 6 records of 21 bytes\n"
                          "     3  left      5  right      -  \"Smith\\xFF\"\n"
                          "     4  left      -  right      -  \"AB\\0\\x01  \"\n"
                          "     5  left      -  right      -  \"Ren\xC3\xA9" "e\"\n");
  // Each place by its event as the level questions name them.
  const ProgramRun people = Tool({"dump", data.path(), "individuals"});
  EXPECT_EQ(people.exitStatus, 0) << people.errors;
  // Slots that hold 0 are left out. The deleted record is shown all the same, and its pointer 700
  // gets a remark in place of a text, without changing the status.
  EXPECT_EQ(people.output, "INDIV2.DAT (" + data.path() + "/indiv2.dat): 3 records of 92 bytes\n"
                           "RIN 1  live (flag \" \")\n"
                           "  slot  1  ->     5  \"Ren\xC3\xA9" "e\"              a text that is not a place\n"
                           "  slot  8  ->     4  \"AB\\0\\x01  \"         place 1, birth & death, level 3\n"
                           "  slot 12  ->     3  \"Smith\\xFF\"          place 2, christening, level 3\n"
                           "  slot 17  ->     2  \"Adams\"              place 3, birth & death, level 4\n"
                           "  slot 18  ->     2  \"Adams\"              place 4, burial, level 1\n"
                           "  slot 22  ->     5  \"Ren\xC3\xA9" "e\"              a text that is not a place\n"
                           "RIN 2  deleted (flag \"D\")\n"
                           "  slot 24  ->   700  (beyond the end of NAME2.DAT)  a text that is not a place\n");
  const ProgramRun marriages = Tool({"dump", data.path(), "marriages", "--from", "1"});
  EXPECT_EQ(marriages.exitStatus, 0);
  // The four levels of the marriage place are slots 1 to 4, so slot 3 is level 3 and slot 5 is
  // already an ordinary text.
  EXPECT_EQ(marriages.output, "MARR2.DAT (" + data.path() + "/marr2.dat): 2 records of 28 bytes\n"
                              "MRIN 1  live (flag \" \")\n"
                              "  slot  3  ->     5  \"Ren\xC3\xA9" "e\"              marriage place, level 3\n"
                              "  slot  5  ->     2  \"Adams\"              a text that is not a place\n");
}

TEST(ToolDump, ARecordPastTheLastIsSaidToBeThereNotOnStderrWithStatusOne) {
  ScratchDirectory data;
  Files files = CleanSet();
  // A file of no bytes has not even record 0, which is why its message below differs from that for
  // a number that is too high.
  files["marr2.dat"] = Bytes();
  PutFiles(data, files);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string last;  // the last line: on stderr with status 1, else on stdout
  };
  // The border is tried from both sides: with 6 name records --from 5 still works and --from 6
  // does not. A count of 0 and an empty file without --from are no errors, because no particular
  // record was asked for.
  const std::vector<Case> cases = {
      {{"names", "--from", "6"}, 1, "There is no record 6: the last record of NAME2.DAT is record 5.\n"},
      {{"names", "--from", "900", "--count", "2"}, 1,
       "There is no record 900: the last record of NAME2.DAT is record 5.\n"},
      {{"individuals", "--from", "4"}, 1, "There is no record 4: the last record of INDIV2.DAT is record 3.\n"},
      {{"marriages", "--from", "0"}, 1, "There is no record 0: MARR2.DAT holds no whole record.\n"},
      // The last record itself, and nothing asked for within the file.
      {{"names", "--from", "5"}, 0, "     5  left      -  right      -  \"Ren\xC3\xA9" "e\"\n"},
      {{"names", "--from", "2", "--count", "0"},
       0,
       "NAME2.DAT (" + data.path() + "/name2.dat): 6 records of 21 bytes\n"},
      {{"marriages"}, 0, "MARR2.DAT (" + data.path() + "/marr2.dat): 0 records of 28 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> arguments = {"dump", data.path()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = Tool(arguments);
    EXPECT_EQ(run.exitStatus, c.status) << run.errors;
    EXPECT_EQ(run.errors, c.status == 0 ? "" : c.last);
    // With status 1 the heading has already gone to stdout, so the output must end with its word
    // "bytes". With status 0 the last line expected is on stdout and stderr is empty.
    EXPECT_TRUE(run.output.ends_with(c.status == 0 ? c.last : "bytes\n")) << "the heading alone: " << run.output;
  }
}

// ---------------------------------------------------------------------------
// restore
// ---------------------------------------------------------------------------

TEST(ToolRestore, AFinishedRunIsUndoneToTheOriginalBytes) {
  ScratchDirectory data, state;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files original = FilesIn(data.path());
  EXPECT_EQ(Tool({"restore", data.path()}, state.path()).exitStatus, 1) << "no backup yet";

  ASSERT_EQ(RunRollShear(data.path(), "5", state.path()).exitStatus, 0);
  // If the run had changed nothing, the comparison after the restore would hold without any
  // restore taking place.
  ASSERT_NE(FilesIn(data.path()), original);
  const ProgramRun list = Tool({"restore", data.path(), "--list"}, state.path());
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_TRUE(Contains(list.output, "  1  started ")) << list.output;
  EXPECT_TRUE(Contains(list.output, "finished     indiv2.dat ")) << list.output;

  const ProgramRun restore = Tool({"restore", data.path()}, state.path());
  EXPECT_EQ(restore.exitStatus, 0) << restore.errors;
  EXPECT_TRUE(Contains(restore.output, "Restored indiv2.dat")) << restore.output;
  EXPECT_EQ(FilesIn(data.path()), original);
}

// The status of a restore says whether the files were put back, also when
// its report cannot be written.
TEST(ToolRestore, TheStatusTellsWhatWasDoneWhenTheReportCannotBeWritten) {
  ScratchDirectory data, state;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files original = FilesIn(data.path());
  ASSERT_EQ(RunRollShear(data.path(), "", state.path()).exitStatus, 0);
  RunOptions options;
  options.arguments = {"restore", data.path()};
  options.environment["XDG_STATE_HOME"] = state.path();
  // On Linux this device accepts being opened and fails each write as if the disk were full, which
  // gives a report that cannot be written without harming the data set.
  options.outputFile = "/dev/full";
  const ProgramRun restore = RunProgram(kTool, options);
  EXPECT_EQ(restore.exitStatus, 0) << restore.errors;
  // The whole of stderr is compared. Together with status 0 and the bytes checked next it shows
  // that a lost report is not taken for a failed restore.
  EXPECT_EQ(restore.errors, "rollshear-tool: standard output could not be written, but the command did its work, as "
                            "its status says\n");
  EXPECT_EQ(FilesIn(data.path()), original);
}

// A data set in the directory may be someone's own: sample replaces it only
// when asked, and then whole, whatever the case of its names.
TEST(ToolSample, ADirectoryHoldingADataSetIsLeftAloneUnlessForced) {
  // One existing file is enough for a refusal, in any mix of case, and ALPHA.DAT or a leftover
  // name2.tmp counts as much as the three main files.
  for (const char* name : {"INDIV2.DAT", "marr2.dat", "Name2.Dat", "ALPHA.DAT", "name2.tmp"}) {
    SCOPED_TRACE(name);
    ScratchDirectory data;
    WriteFileBytes(data / name, BytesOf("someone's data"));
    const Files before = FilesIn(data.path());
    const ProgramRun refused = Tool({"sample", data.path()});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_TRUE(Contains(refused.errors, "holds a data set already (" + std::string(name) + ")")) << refused.errors;
    EXPECT_TRUE(Contains(refused.errors, "--force")) << refused.errors;
    EXPECT_EQ(FilesIn(data.path()), before);

    ASSERT_EQ(Tool({"sample", data.path(), "--force"}).exitStatus, 0);
    ScratchDirectory fresh;
    ASSERT_EQ(Tool({"sample", fresh.path()}).exitStatus, 0);
    // The comparison covers names and contents, so an old INDIV2.DAT must not stay beside the new
    // files. It also relies on sample writing the same bytes each time it is given no options.
    EXPECT_EQ(FilesIn(data.path()), FilesIn(fresh.path())) << "the set replaced whole";
  }
}

// Each size the command takes reaches the set it writes, and changes only
// what it names: records 1 to N after record 0, names besides the header
// and the root "NAME".
TEST(ToolSample, EachSizeGivenIsTheSizeWritten) {
  struct Case {
    std::vector<std::string> options;
    std::size_t individuals, marriages, names;  // records, 0 and the header included
  };
  ScratchDirectory defaults;
  ASSERT_EQ(Tool({"sample", defaults.path()}).exitStatus, 0);
  // The default number of names is measured rather than written down, so a change to the built-in
  // texts does not break this test.
  const std::size_t defaultNames = ReadFileBytes(defaults / "name2.dat").size() / kNameSize;
  // The numbers are records in the file: 7 individuals give 8 with record 0, 500 names give 502
  // with the header and the root, and a size of 0 leaves record 0 alone. A 0 in the names column
  // means the size is not compared.
  const std::vector<Case> cases = {
      {{}, 41, 16, defaultNames},
      {{"--individuals", "7"}, 8, 16, 0},
      {{"--marriages", "3"}, 41, 4, 0},
      {{"--names", "500"}, 41, 16, 502},
      {{"--individuals", "0", "--marriages", "0"}, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    ScratchDirectory data;
    std::vector<std::string> arguments = {"sample", data.path()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Tool(arguments).exitStatus, 0);
    EXPECT_EQ(ReadFileBytes(data / "indiv2.dat").size(), c.individuals * kIndividualSize);
    EXPECT_EQ(ReadFileBytes(data / "marr2.dat").size(), c.marriages * kMarriageSize);
    // Fewer records use fewer of the built-in texts: only a size given for
    // the names fixes theirs.
    if (c.names != 0) {
      EXPECT_EQ(ReadFileBytes(data / "name2.dat").size(), c.names * kNameSize);
    }
  }
}

TEST(ToolRestore, ASecondRestoreFindsTheWorkDone) {
  ScratchDirectory data, state;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files original = FilesIn(data.path());
  ASSERT_EQ(RunRollShear(data.path(), "", state.path()).exitStatus, 0);
  ASSERT_EQ(Tool({"restore", data.path()}, state.path()).exitStatus, 0);
  // The second restore meets files that already have the old bytes. That is expected to count as
  // success with status 0 and its own message, not as a refusal for later work.
  const ProgramRun again = Tool({"restore", data.path()}, state.path());
  EXPECT_EQ(again.exitStatus, 0) << again.errors;
  EXPECT_TRUE(Contains(again.output, "is already as it was before run 1")) << again.output;
  EXPECT_EQ(FilesIn(data.path()), original);
  const ProgramRun list = Tool({"restore", data.path(), "--list"}, state.path());
  EXPECT_TRUE(Contains(list.output, "(put back ")) << list.output;
}

TEST(ToolRestore, WorkAfterAFinishedRunIsKeptUnlessForced) {
  ScratchDirectory data, state;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files original = FilesIn(data.path());
  ASSERT_EQ(RunRollShear(data.path(), "", state.path()).exitStatus, 0);
  Bytes individuals = ReadFileBytes(data / "indiv2.dat");
  // This changes one byte in record 1, a record the program reads, to stand for work done after
  // the run. Flipping all eight bits makes sure the byte differs whatever it was.
  individuals[kIndividualSize + 80] ^= 0xFF;
  WriteFileBytes(data / "indiv2.dat", individuals);
  const Files later = FilesIn(data.path());

  const ProgramRun refused = Tool({"restore", data.path()}, state.path());
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(Contains(refused.errors, "restoring would lose that later work")) << refused.errors;
  EXPECT_TRUE(Contains(refused.errors, "--force")) << refused.errors;
  // The refusal must leave the later work exactly as it was, since the forced restore that follows
  // is what gives it up.
  EXPECT_EQ(FilesIn(data.path()), later);

  const ProgramRun forced = Tool({"restore", data.path(), "--force"}, state.path());
  EXPECT_EQ(forced.exitStatus, 0) << forced.errors;
  EXPECT_EQ(FilesIn(data.path()), original);
}

// ---------------------------------------------------------------------------
// preview against the real run
// ---------------------------------------------------------------------------

// The accented letters of the generated sets, code page 437 and UTF-8.
const std::vector<std::pair<char, std::string>> kAccents = {
    {'\x81', "\xC3\xBC"}, {'\x82', "\xC3\xA9"}, {'\x87', "\xC3\xA7"}, {'\x8A', "\xC3\xA8"}, {'\x94', "\xC3\xB6"}};

// A text of the preview back in code page 437, 17 characters at least.
std::string FromUtf8(std::string text) {
  // Only the five letters of the table are turned back. Any other accented letter in a generated
  // set would keep its two bytes and fail to match the stored text, so the table has to grow with
  // the sample texts.
  for (const auto& [byte, utf8] : kAccents) {
    for (std::size_t at = text.find(utf8); at != std::string::npos; at = text.find(utf8, at + 1)) {
      text.replace(at, utf8.size(), 1, byte);
    }
  }
  // Texts in the files are compared at their full 17 bytes. "Adams" comes out of the JSON with 5
  // and gets 12 NULs, which makes it equal to what ReadText returns.
  if (text.size() < 17) text.resize(17, '\0');
  return text;
}

// Just the letters a to z change. Accented letters of code page 437 keep their byte, so two texts
// that differ in the case of such a letter have different keys, whatever the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The key of the node a text gets: its first 16 characters upper-cased.
std::string NodeKey(const std::string& text) {
  // The 17th character does not count: texts that agree in their first 16 share a node. Bytes
  // after a NUL do count, so "Lee\0A" and "Lee\0a" meet in one key only through the upper-casing.
  std::string key = text.substr(0, 16);
  key.resize(17, '\0');
  std::transform(key.begin(), key.end(), key.begin(), Upper);
  return key;
}

// The text of an old name record as a run reads it: trailing blanks become
// NUL, down to the last character above a blank.
std::string ReadText(const Bytes& names, std::uint16_t record) {
  // A name record is 21 bytes: the left link in the first two, 17 for the text, then the right
  // link. Record 3 starts at byte 63 and its text runs from 65 to 81. |record| must lie within the
  // file.
  std::string text(names.begin() + record * kNameSize + 2, names.begin() + record * kNameSize + 19);
  for (std::size_t i = 17; i-- > 0;) {
    if (text[i] == ' ') text[i] = '\0';
    // Blanks are replaced before this test, so the loop goes on through blanks, NULs and control
    // characters and stops at the first visible one. Control characters are passed over but kept.
    // The cast is needed because a letter such as 0x82 may be negative as a char and would then
    // not stop the loop.
    if (static_cast<unsigned char>(text[i]) > 0x20) break;
  }
  return text;
}

std::uint16_t PointerAt(const Bytes& file, std::size_t at) {
  // The low byte comes first: BC 02 is 0x02BC, or 700.
  return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

// Calls |each| with every live record's offset in the file; marriages are
// walked only when there are two records or more.
template <typename Each>
void ForEachLiveRecord(const Bytes& file, std::size_t size, std::size_t flag, bool marriages, Each each) {
  // The division drops a partial record at the end of the file.
  const std::size_t records = file.size() / size;
  if (marriages && records < 2) return;
  // Record 0 holds no individual or marriage, so the walk starts at 1.
  for (std::size_t record = 1; record < records; ++record) {
    if (file[record * size + flag] != 'D') each(record * size);
  }
}

struct SetFiles {
  Bytes individuals, marriages, names;
};

// File names are matched without regard to case, so a set is found before and after a run however
// its files are spelled. A file that is not there leaves its bytes empty, and the walks then find
// no records.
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
  // A pointer of 0 is an empty slot and reads no text. Texts are counted as exact spellings, so
  // "Brown" and "BROWN" are two entries until NodeKey brings them together.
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

// Calls |each| with the old and the new pointer of every live slot, and
// whether the slot is at level four of a place.
template <typename Each>
void ForEachLiveSlot(const SetFiles& before, const SetFiles& after, Each each) {
  // Which records are live is decided from the old file, and the same offset is then used in both.
  // That rests on a run keeping the number and order of the records and changing pointers in
  // place.
  ForEachLiveRecord(before.individuals, kIndividualSize, kIndividualFlag, false, [&](std::size_t offset) {
    for (std::size_t slot = 0; slot < kIndividualSlotBytes.size(); ++slot) {
      const std::size_t at = offset + kIndividualSlotBytes[slot];
      // The offset table counts from 0 and the slot numbers from 1, so the index is raised before
      // it is compared with the level-four slots of the four places.
      const int number = static_cast<int>(slot) + 1;
      bool levelFour = false;
      for (int place = 1; place <= 4; ++place) levelFour = levelFour || number == IndividualPlaceSlot(place, 4);
      each(PointerAt(before.individuals, at), PointerAt(after.individuals, at), levelFour);
    }
  });
  ForEachLiveRecord(before.marriages, kMarriageSize, kMarriageFlag, true, [&](std::size_t offset) {
    for (std::size_t slot = 0; slot < kMarriageSlotBytes.size(); ++slot) {
      const std::size_t at = offset + kMarriageSlotBytes[slot];
      each(PointerAt(before.marriages, at), PointerAt(after.marriages, at),
           static_cast<int>(slot) + 1 == MarriagePlaceSlot(4));
    }
  });
}

// Whether the USA edit pointed a level-four slot elsewhere after the walk
// had placed its text, seen in the files alone.
bool UsaEditMoved(const Bytes& oldNames, std::uint16_t was, std::uint16_t is, char usa) {
  // With option 5 the run keeps "USA" in record 2, so a slot that now points there was changed if
  // it was empty or held another text. One that already read "usa" in any letter case does not
  // count. With option 6 a change is a slot that held something and is now 0. The answer makes
  // sense for level-four slots only, which callers test first; a |usa| of ' ' gives false.
  if (usa == '5') return is == 2 && (was == 0 || NodeKey(ReadText(oldNames, was)) != NodeKey(FromUtf8("USA")));
  return usa == '6' && was != 0 && is == 0;
}

// Level-four slots that the USA edit changed.
std::int64_t UsaSlotsChanged(const SetFiles& before, const SetFiles& after, char usa) {
  std::int64_t changed = 0;
  ForEachLiveSlot(before, after, [&](std::uint16_t was, std::uint16_t is, bool levelFour) {
    changed += levelFour && UsaEditMoved(before.names, was, is, usa) ? 1 : 0;
  });
  return changed;
}

// A text as a node keeps it: its first 16 characters, NULs up to 17.
std::string StoredForm(const std::string& text) {
  // The same cut as in NodeKey but with the letters as they are, so that spellings can be told
  // apart inside one node.
  std::string stored = text.substr(0, 16);
  stored.resize(17, '\0');
  return stored;
}

// Unlike ReadText this leaves blanks alone, because the result is compared with what a run stored.
std::string NodeText(const Bytes& names, std::uint16_t record) {
  return std::string(names.begin() + record * kNameSize + 2, names.begin() + record * kNameSize + 19);
}

// The records of a new name file by key; of equal keys the first, which a
// search of the tree meets first.
std::map<std::string, std::uint16_t> NodesByKey(const Bytes& names) {
  std::map<std::string, std::uint16_t> nodes;
  for (std::size_t record = 1; record < names.size() / kNameSize; ++record) {
    // try_emplace leaves an existing entry untouched, which is what makes the lowest record number
    // win when a key occurs twice.
    nodes.try_emplace(NodeKey(NodeText(names, static_cast<std::uint16_t>(record))), static_cast<std::uint16_t>(record));
  }
  return nodes;
}

// The spellings the slots that a run placed and left carry into each record
// of the new name file, with their slots; without county and state edits a
// slot's spelling is its old text as a node would keep it.
using SpellingsByRecord = std::map<std::uint16_t, std::map<std::string, std::int64_t>>;

SpellingsByRecord OldSpellingsByRecord(const SetFiles& before, const SetFiles& after, char usa) {
  SpellingsByRecord spellings;
  ForEachLiveSlot(before, after, [&](std::uint16_t was, std::uint16_t is, bool levelFour) {
    // These slots carry no spelling into the new record: they were empty, are empty now, or point
    // to "USA" because of the edit and not because of their own text.
    if (was == 0 || is == 0 || (levelFour && UsaEditMoved(before.names, was, is, usa))) return;
    ++spellings[is][StoredForm(ReadText(before.names, was))];
  });
  return spellings;
}

// The sum over all spellings of a record. Six slots of "Brown" and two of "BROWN" that end at one
// record give 8. Unlike the spellings, this number also holds when county or state edits changed
// the texts, since it depends on the pointers alone.
std::map<std::uint16_t, std::int64_t> PlacedSlotsByRecord(const SetFiles& before, const SetFiles& after, char usa) {
  std::map<std::uint16_t, std::int64_t> slots;
  for (const auto& [record, spellings] : OldSpellingsByRecord(before, after, usa)) {
    for (const auto& [text, count] : spellings) slots[record] += count;
  }
  return slots;
}

std::set<std::string> NodeKeysOf(const Bytes& names) {
  std::set<std::string> keys;
  for (std::size_t record = 1; record < names.size() / kNameSize; ++record) {
    // All 17 bytes go into the key here, not just 16 as in NodeKey. A new record whose last byte
    // is not NUL therefore matches none of the expected keys.
    std::string key(names.begin() + record * kNameSize + 2, names.begin() + record * kNameSize + 19);
    std::transform(key.begin(), key.end(), key.begin(), Upper);
    keys.insert(key);
  }
  return keys;
}

// |options| and |keys| must describe the same choices, as one drives the preview and the other the
// real run. |usa| holds the menu key '5' or '6', or ' ' for no USA edit, in the form the comparing
// functions take.
struct Combination {
  std::vector<std::string> options;
  std::string keys;  // the same choices in the menu
  char usa = ' ';
};

// The answers for |index|: three level answers, each |low| or |low| + 1.
std::string Levels(int index, char low) {
  std::string levels;
  // Each of the low three bits raises one answer by one. Index 5 with |low| '2' sets the first and
  // third and gives "323".
  for (int bit = 0; bit < 3; ++bit) levels += static_cast<char>(low + ((index >> bit) & 1));
  return levels;
}

// Three choices for each of three edits make 27 combinations, the first of them without any edit.
// The running index spreads the level answers over these instead of multiplying them.
std::vector<Combination> EveryCombination() {
  std::vector<Combination> combinations;
  int index = 0;
  for (int county = 0; county < 3; ++county) {
    for (int state = 0; state < 3; ++state) {
      for (int usa = 0; usa < 3; ++usa, ++index) {
        Combination c;
        if (county > 0) {
          // Add for the county, codes for the state and no USA edit have index 9 + 3 + 0 = 12.
          // Here 12 % 8 = 4 gives "223"; for the state (12 * 3 + 5) % 8 = 1 gives "433". The keys
          // become "12233433".
          const std::string levels = Levels(index % 8, '2');
          c.options.insert(c.options.end(), {"--county", county == 1 ? "add" : "remove", "--county-levels",
                                             std::string{levels[0], ',', levels[1], ',', levels[2]}});
          c.keys += std::to_string(county) + levels;
        }
        if (state > 0) {
          // The other formula keeps the two edits from moving through the same level patterns
          // together. State levels start at 3 where county levels start at 2.
          const std::string levels = Levels((index * 3 + 5) % 8, '3');
          c.options.insert(c.options.end(), {"--state", state == 1 ? "codes" : "names", "--state-levels",
                                             std::string{levels[0], ',', levels[1], ',', levels[2]}});
          // The county choices take the menu keys 1 and 2, so the state choices 1 and 2 become 3
          // and 4.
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

// A USA edit alone gives false: it empties or redirects level-four slots but rewrites no text, so
// the old spellings can still be followed.
bool EditsPlaces(const Combination& c) {
  return std::find(c.options.begin(), c.options.end(), "--county") != c.options.end() ||
         std::find(c.options.begin(), c.options.end(), "--state") != c.options.end();
}

// Each merge the preview announced against the files the real run wrote:
// the record that keeps the spelling it names, and all the slots that
// point to it. Without county and state edits the spellings of every slot
// are known from the old files, and so is the whole list.
void ExpectMergesAsTheRunMadeThem(const Json& merges, const Combination& c, const SetFiles& before,
                                  const SetFiles& after) {
  const std::map<std::string, std::uint16_t> nodes = NodesByKey(after.names);
  // Not const because the lookup below uses [], which reads a record without placed slots as 0.
  std::map<std::uint16_t, std::int64_t> placed = PlacedSlotsByRecord(before, after, c.usa);
  SpellingsByRecord announced;
  std::int64_t changed = 0;
  for (const Json& merge : merges["records"].items) {
    const std::string kept = StoredForm(FromUtf8(merge["kept"]["text"].text));
    const auto node = nodes.find(NodeKey(kept));
    // A failed ASSERT leaves this function but not the test that called it, so the remaining
    // merges go unchecked while the next combination still runs.
    ASSERT_NE(node, nodes.end()) << "no record of the new NAME2.DAT has the key of " << kept;
    EXPECT_EQ(NodeText(after.names, node->second), kept) << "the spelling the run kept";
    std::map<std::string, std::int64_t>& spellings = announced[node->second];
    // The kept text may have 0 slots, as when a slot says "Name" and the root's "NAME" is what
    // stays.
    spellings[kept] = static_cast<std::int64_t>(merge["kept"]["slots"].number);
    std::int64_t slots = spellings[kept];
    ASSERT_FALSE(merge["others"].items.empty()) << kept;
    for (const Json& other : merge["others"].items) {
      const std::string text = StoredForm(FromUtf8(other["text"].text));
      EXPECT_EQ(NodeKey(text), NodeKey(kept)) << text;
      EXPECT_NE(text, kept);
      spellings[text] = static_cast<std::int64_t>(other["slots"].number);
      slots += spellings[text];
      changed += spellings[text];
    }
    // The slots announced for all the spellings together must be the slots that really point to
    // the record, so a spelling missing from the list shows up here even when edits hide the old
    // texts.
    EXPECT_EQ(slots, placed[node->second]) << "the slots that point to the record of " << kept;
  }
  // The total counts the slots whose spelling changes. For "Brown" with 6 slots merged into a kept
  // "BROWN" with 2 it grows by 6, not by 8.
  EXPECT_EQ(merges["slots"].number, static_cast<double>(changed));
  // After a county or state edit a slot's old text no longer tells which spelling reached the
  // node, so the complete list cannot be worked out from the files.
  if (EditsPlaces(c)) return;
  SpellingsByRecord expected;
  // The entry is taken by value because the kept spelling may be added to it below.
  for (auto [record, spellings] : OldSpellingsByRecord(before, after, c.usa)) {
    const std::string kept = NodeText(after.names, record);
    // One spelling that equals the stored one is no merge. One that differs is, since the record
    // was spelled by something other than these slots.
    if (spellings.size() == 1 && spellings.begin()->first == kept) continue;
    spellings.try_emplace(kept, 0);  // a seed no slot spelled alike
    expected[record] = spellings;
  }
  EXPECT_EQ(announced, expected);
}

// The letter-case groups that check --all named in the old files against a run
// without edits: the first text of each is the spelling the run keeps, and
// its record takes the slots of the whole group.
void ExpectGroupsAsTheRunMadeThem(const ProgramRun& check, const SetFiles& before, const SetFiles& after) {
  ASSERT_EQ(check.exitStatus, 0) << check.output;
  // The group list is copied out, as the parsed document is a temporary that ends with this line.
  const Json groups = JsonReader(check.output).ReadAll()["letterCaseGroups"];
  const std::map<std::string, std::uint16_t> nodes = NodesByKey(after.names);
  std::map<std::uint16_t, std::int64_t> placed = PlacedSlotsByRecord(before, after, ' ');
  EXPECT_GT(groups["count"].number, 0) << "the set has texts that merge";
  EXPECT_EQ(groups["groups"].items.size(), static_cast<std::size_t>(groups["count"].number));
  for (const Json& group : groups["groups"].items) {
    // The check ran before the rebuild and names the text to be kept first in its group, so the
    // first entry is compared with the new file letter by letter.
    const std::string first = StoredForm(FromUtf8(group.items.at(0)["text"].text));
    const auto node = nodes.find(NodeKey(first));
    ASSERT_NE(node, nodes.end()) << first;
    EXPECT_EQ(NodeText(after.names, node->second), first) << "the spelling the run kept";
    std::int64_t slots = 0;
    for (const Json& text : group.items) slots += static_cast<std::int64_t>(text["slots"].number);
    EXPECT_EQ(slots, placed[node->second]) << first;
  }
}

TEST(ToolPreview, AnnouncesExactlyWhatTheRealRunDoes) {
  // The two sets differ in seed and size, and the second also in order and letter case, so the 27
  // combinations run on two kinds of name file.
  const std::vector<std::vector<std::string>> sets = {
      {"--seed", "7", "--individuals", "120", "--marriages", "40"},
      {"--seed", "8", "--individuals", "90", "--marriages", "30", "--order", "sorted", "--case", "upper"},
  };
  // Gathered over all the runs to prove at the end that the comparisons had something to compare.
  std::set<std::string> editsThatChanged;
  std::size_t merges = 0;
  for (const std::vector<std::string>& sampleOptions : sets) {
    for (const Combination& c : EveryCombination()) {
      SCOPED_TRACE(::testing::PrintToString(sampleOptions) + " " + ::testing::PrintToString(c.options));
      ScratchDirectory data, state;
      std::vector<std::string> sample = {"sample", data.path()};
      sample.insert(sample.end(), sampleOptions.begin(), sampleOptions.end());
      ASSERT_EQ(Tool(sample).exitStatus, 0);
      // Read before the real run, which rewrites the files in place and would leave no old
      // pointers to compare with.
      const SetFiles before = ReadSet(data.path());

      std::vector<std::string> preview = {"preview", data.path(), "--json"};
      preview.insert(preview.end(), c.options.begin(), c.options.end());
      const ProgramRun announced = Tool(preview);
      ASSERT_EQ(announced.exitStatus, 0) << announced.output << announced.errors;
      const Json json = JsonReader(announced.output).ReadAll();
      ASSERT_EQ(json["stop"].kind, Json::kNull);

      // What the new name file must hold: every text the live slots read,
      // less the slots an edit took from it, plus those it gave to another.
      std::map<std::string, std::int64_t> texts = TextsRead(before);
      std::int64_t usaSlots = 0;
      for (const Json& edit : json["edits"].items) {
        // The USA edit is left out of the text counts. It acts on slots after their texts were
        // placed, so a text it takes from its last slot still has a record in the new name file.
        // Its slots are compared on their own further down.
        if (edit["edit"].text == "usa") {
          usaSlots = static_cast<std::int64_t>(edit["slots"].number);
          continue;
        }
        for (const Json& change : edit["changes"].items) {
          const auto slots = static_cast<std::int64_t>(change["slots"].number);
          // A text the live slots did not read starts at 0 here and goes negative, which the check
          // below reports. Both sides are padded to 17 bytes by FromUtf8 so that they meet the
          // keys from TextsRead.
          texts[FromUtf8(change["from"].text)] -= slots;
          texts[FromUtf8(change["to"].text)] += slots;
        }
      }
      std::set<std::string> expected = {NodeKey(FromUtf8("NAME"))};
      // The run with option 5 writes this record even if no slot needs it, so it is expected
      // whatever the counts say.
      if (c.usa == '5') expected.insert(NodeKey(FromUtf8("USA")));
      for (const auto& [text, slots] : texts) {
        ASSERT_GE(slots, 0) << "more slots changed from a text than read it";
        // A text whose slots were all changed has no record of its own any more. Once every slot
        // of "Adams County" says "Adams Co.", just the second key is expected.
        if (slots > 0) expected.insert(NodeKey(text));
      }

      for (const Json& edit : json["edits"].items) {
        if (!edit["changes"].items.empty()) editsThatChanged.insert(edit["edit"].text);
      }

      // The check has to look at the old files, so it runs before the rebuild. It describes a
      // rebuild without edits and is compared in that combination alone.
      const ProgramRun checked = c.options.empty() ? Tool({"check", data.path(), "--json", "--all"}) : ProgramRun{};
      ASSERT_EQ(RunRollShear(data.path(), c.keys, state.path()).exitStatus, 0);
      const SetFiles after = ReadSet(data.path());
      EXPECT_EQ(NodeKeysOf(after.names), expected);
      EXPECT_EQ(json["nameFile"]["recordsBefore"].number, static_cast<double>(before.names.size() / kNameSize));
      EXPECT_EQ(json["nameFile"]["recordsAfter"].number, static_cast<double>(after.names.size() / kNameSize));
      const double shrunk = static_cast<double>(before.names.size() / kNameSize) -
                            static_cast<double>(after.names.size() / kNameSize);
      // Deleted and added records are announced separately, and the files show just their
      // difference, so that is what can be compared.
      EXPECT_EQ(json["nameFile"]["deletedRecords"].number - json["nameFile"]["addedRecords"].number, shrunk);
      EXPECT_EQ(usaSlots, UsaSlotsChanged(before, after, c.usa));
      ExpectMergesAsTheRunMadeThem(json["merges"], c, before, after);
      if (c.options.empty()) ExpectGroupsAsTheRunMadeThem(checked, before, after);
      merges += json["merges"]["records"].items.size();
    }
  }
  // A set in which, say, no county term changed would let the whole comparison pass without
  // testing that edit.
  EXPECT_EQ(editsThatChanged, (std::set<std::string>{"county", "state", "usa"})) << "the sets give every edit work";
  EXPECT_GT(merges, 0u) << "the sets have texts that merge";
}

TEST(ToolPreview, ReadsWellOnATerminalAndWritesNothing) {
  ScratchDirectory data;
  ASSERT_EQ(Tool({"sample", data.path()}).exitStatus, 0);
  const Files before = FilesIn(data.path());
  const ProgramRun run = Tool({"preview", data.path(), "--county", "add", "--county-levels", "2,2,2", "--usa", "add"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  // Checked right after the preview with edits, since those are the options that would change the
  // files if it wrote anything.
  EXPECT_EQ(FilesIn(data.path()), before);
  EXPECT_TRUE(Contains(run.output, "County terms added: ")) << run.output;
  // Every section shows a text alike: in double quotes, every byte visible.
  EXPECT_TRUE(Contains(run.output, "  \"Adams County\" -> \"Adams Co.\"  (")) << run.output;
  EXPECT_TRUE(Contains(run.output, "\"USA\" put in level four: ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "  (no text) -> \"USA\"  (")) << run.output;
  EXPECT_TRUE(Contains(run.output, "\nTexts that differ only in letter case, merged: ")) << run.output;
  // The kept spelling has fewer slots than the one that gives way, which shows again that the
  // number of slots does not decide.
  EXPECT_TRUE(Contains(run.output, "  \"Brown\" (6 slots) -> \"BROWN\" (kept, 2 slots)\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "The run would end: You deleted ")) << run.output;
  EXPECT_TRUE(Contains(run.output, " records from your NAME2.DAT file.\n")) << run.output;
}

// An edit drops the bytes after a text's NUL, and two spellings may differ
// only there: the preview shows every stored byte, as dump shows what the
// real run then stored.
TEST(ToolPreview, ShowsTextsWithEveryStoredByteAsDumpShowsThem) {
  ScratchDirectory data, state;
  PutFiles(data, {{"indiv2.dat", Concat({ArbitraryRecord(kIndividualSize, 1),
                                        IndividualBuilder(2).Slot(1, 4).Slot(7, 2).Slot(8, 3).Build(),
                                        IndividualBuilder(3).Slot(1, 5).Build()})},
                 {"marr2.dat", ArbitraryRecord(kMarriageSize, 5)},
                 {"name2.dat", Concat({NameHeader(6), NameRecord(0, "NAME", 0),
                                       NameRecord(0, std::string("Travis\0old", 10), 0), NameRecord(0, "Texas", 0),
                                       NameRecord(0, std::string("Lee\0A", 5), 0),
                                       NameRecord(0, std::string("Lee\0a", 5), 0)})}});
  // Slot 7 is level two of the first place, so these levels make the edit reach the text "Travis"
  // in it, and Texas stands one level above as its state.
  const ProgramRun preview = Tool({"preview", data.path(), "--county", "add", "--county-levels", "2,2,2"});
  EXPECT_EQ(preview.exitStatus, 0) << preview.errors;
  EXPECT_TRUE(Contains(preview.output, "\n  \"Travis\\0old\" -> \"Travis Co.\"  (1 slot)\n")) << preview.output;
  // The key covers the bytes after the NUL too, so "Lee\0A" and "Lee\0a" are one node. RIN 1 is
  // walked before RIN 2, and its spelling is the one that stays.
  EXPECT_TRUE(Contains(preview.output, "\n  \"Lee\\0a\" (1 slot) -> \"Lee\\0A\" (kept, 1 slot)\n")) << preview.output;
  EXPECT_TRUE(Contains(Tool({"dump", data.path(), "names"}).output, "  \"Travis\\0old\"\n"));

  // The menu form of the options previewed above: county terms added, with level 2 for each of the
  // three answers.
  ASSERT_EQ(RunRollShear(data.path(), "1222", state.path()).exitStatus, 0);
  const ProgramRun dump = Tool({"dump", data.path(), "names"});
  EXPECT_TRUE(Contains(dump.output, "  \"Lee\\0A\"\n")) << dump.output;
  EXPECT_TRUE(Contains(dump.output, "  \"Travis Co.\"\n")) << dump.output;
  EXPECT_FALSE(Contains(dump.output, "Lee\\0a")) << dump.output;
}

TEST(ToolPreview, ARunThatWouldStopSaysWhyWithStatusOne) {
  ScratchDirectory data;
  Files files = CleanSet();
  // Record 700 is far beyond the six names, and the pointer sits in a live record, so the run
  // cannot read the text.
  files["indiv2.dat"] = CleanIndividuals(700);
  PutFiles(data, files);
  const ProgramRun run = Tool({"preview", data.path()});
  EXPECT_EQ(run.exitStatus, 1);
  // The reason goes to stderr and the heading to stdout, each from its first character. The last
  // check makes sure that the reason is not printed on both.
  EXPECT_TRUE(run.errors.starts_with("The run would stop: INDIV2.DAT record 1 slot 8 points to name record 700, "
                                     "beyond the end of NAME2.DAT; nothing was changed\n"))
      << run.errors;
  EXPECT_TRUE(run.output.starts_with("Preview of a run on " + data.path() + "/ (nothing was written)\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "would stop")) << run.output;
  EXPECT_EQ(FilesIn(data.path()), files);
}

// The bytes a base64 text holds (RFC 4648, padded); it must be one.
std::string FromBase64(const std::string& text) {
  // The position of a character in this string is its value of six bits, so the order must not
  // change.
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t digit = digits.find(c);
    EXPECT_NE(digit, std::string::npos) << text;
    group = group << 6 | static_cast<std::uint32_t>(digit);
    bits += 6;
    // At most one byte can be ready after six new bits. For "TW" the values 19 and 22 give 12
    // bits; the upper eight are 77, which is "M", and four stay for the next character. Bits left
    // over at the padding are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

// A path of a file system that takes any byte in a name is no text in
// UTF-8: every command that writes JSON keeps its bytes, in a form that a
// strict reader takes, and says so in the same way.
TEST(ToolJson, APathThatIsNotUtf8KeepsEveryByte) {
  ScratchDirectory scratch, state;
  // The byte E9 opens a longer sequence that the blank cuts short, and C0 AF is a form UTF-8 does
  // not allow. That makes three bad bytes, and the text expected at the end has three replacement
  // characters for them.
  const std::string directory = scratch / "caf\xE9 \xC0\xAF";
  ASSERT_EQ(Tool({"sample", directory}).exitStatus, 0);
  // The tool is expected to report the resolved path with a slash at the end, so the scratch
  // directory is resolved here too in case it is reached through a link.
  const std::string absolute = std::filesystem::canonical(scratch.path()).string() + "/caf\xE9 \xC0\xAF/";
  struct Command {
    std::vector<std::string> arguments;
    // The directory sits at a different place in the JSON of each command. The lambdas name their
    // return type because they would otherwise return a copy, and the reference taken from it
    // would not outlive the call.
    std::function<const Json&(const Json&)> directoryOf;
  };
  // The rebuild stands before the two backups commands, which need its entry in the shared state
  // directory to have a directory to list.
  const std::vector<Command> commands = {
      {{"check", directory, "--json"}, [](const Json& json) -> const Json& { return json["directory"]; }},
      {{"preview", directory, "--json"}, [](const Json& json) -> const Json& { return json["directory"]; }},
      {{"rebuild", directory, "--json"}, [](const Json& json) -> const Json& { return json.items.at(0)["directory"]; }},
      {{"backups", "--json"},
       [](const Json& json) -> const Json& { return json["directories"].items.at(0)["directory"]; }},
      {{"backups", directory, "--json"},
       [](const Json& json) -> const Json& { return json["directories"].items.at(0)["directory"]; }},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.arguments[0] + (command.arguments.size() > 2 ? " DIR" : ""));
    const ProgramRun run = Tool(command.arguments, state.path());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    Json json;
    ASSERT_NO_THROW(json = JsonReader(run.output).ReadAll()) << run.output;
    const Json& path = command.directoryOf(json);
    // For such a path the value is an object with |text| and |bytes| instead of the plain string
    // that the check on an ordinary path gives.
    ASSERT_EQ(path.kind, Json::kObject) << run.output;
    EXPECT_EQ(path.Keys(), (std::set<std::string>{"text", "bytes"}));
    // The bytes are the exact form and must decode to the path as it is on disk, while |text| is
    // for reading and cannot be turned back.
    EXPECT_EQ(FromBase64(path["bytes"].text), absolute);
    EXPECT_EQ(path["text"].text, std::filesystem::canonical(scratch.path()).string() +
                                     "/caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD/");
  }
}

}  // namespace
}  // namespace rollshear::testing
