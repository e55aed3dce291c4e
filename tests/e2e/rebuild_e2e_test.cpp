// The built rollshear-tool's rebuild through pipes, held against the built
// rollshear: the same files byte for byte and the same status for every
// choice of the menu, the same reports of a stop, several data sets in one
// command, its JSON, its arguments, and its progress on a terminal only.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/data_files.h"
#include "platform/disk_file_system.h"
#include "platform/run_error.h"
#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/json_reader.h"
#include "tests/support/program_runner.h"
#include "tests/support/terminal_program.h"

namespace rollshear::testing {
namespace {

const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;

// Expected when the arguments themselves are refused. A DIR that is no directory ends with the
// same number, so a test that means one of the two must also look at stderr.
constexpr int kUsage = 2;

ProgramRun Tool(std::vector<std::string> arguments, const std::string& stateHome) {
  return RunWithStateHome(kTool, std::move(arguments), stateHome);
}

// The directories go before the options on the command line, in the order given; the tests rely on
// that order for the reports, the output lines and the final status.
ProgramRun Rebuild(const std::vector<std::string>& directories, const std::vector<std::string>& options,
                   const std::string& stateHome) {
  std::vector<std::string> arguments = {"rebuild"};
  arguments.insert(arguments.end(), directories.begin(), directories.end());
  arguments.insert(arguments.end(), options.begin(), options.end());
  return Tool(arguments, stateHome);
}

// rollshear on |directory| with the menu keys |keys| before "7".
ProgramRun RunRollShear(const std::string& directory, const std::string& keys, const std::string& stateHome) {
  return RunThroughTheMenu(kProgram, directory, keys + "7", stateHome);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search goes on behind the part just found, so overlapping finds count once: "aa" is in
  // "aaa" one time. |part| must not be empty, or the search would stay at the same place and the
  // loop would not end.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

using Files = std::map<std::string, Bytes>;

std::size_t RecordSizeOf(const std::string& name) {
  // The first letter decides, in either case, because a set may have names like "MARR2.DAT" or
  // "marr2.dat". A file that is neither individuals nor marriages, such as alpha.dat, gets the
  // size of a name record. An empty name makes at() throw.
  const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(name.at(0))));
  return first == 'i' ? kIndividualSize : first == 'm' ? kMarriageSize : kNameSize;
}

// The same names, and in each file the same bytes.
void ExpectSameFiles(const Files& expected, const Files& actual) {
  std::vector<std::string> expectedNames, actualNames;
  for (const auto& entry : expected) expectedNames.push_back(entry.first);
  for (const auto& entry : actual) actualNames.push_back(entry.first);
  // The names must agree before the bytes are compared, since actual.at() below throws for a file
  // that is missing. A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(actualNames, expectedNames);
  for (const auto& [name, bytes] : expected) {
    EXPECT_TRUE(SameBytes(bytes, actual.at(name), RecordSizeOf(name))) << "file " << name;
  }
}

// The summary line of rollshear's screen with its blanks run together:
// "You deleted 1 records from your NAME2.DAT file."
std::string ScreenSummary(const std::string& screen) {
  const std::string indent(10, ' ');
  // When the text is not found, find gives npos, and adding the 10 of the indent wraps around to
  // 9. That is below indent.size(), which the check two lines on takes as "not found"; a find at
  // the very start gives 10 and passes.
  const std::size_t start = screen.find(indent + "You ") + indent.size();
  const std::size_t end = screen.find("file.", start);
  if (start < indent.size() || end == std::string::npos) return "no summary in: " + screen;
  std::string summary;
  // The 5 is the length of "file.", so the summary keeps its closing full stop.
  for (char c : screen.substr(start, end + 5 - start)) {
    // A blank is dropped when the last character kept is a blank too. back() is not reached on an
    // empty summary, because the text starts with the "Y" of "You" and the first half of the
    // condition is already true for it.
    if (c != ' ' || summary.back() != ' ') summary += c;
  }
  return summary;
}

// ---------------------------------------------------------------------------
// The same files as rollshear, for every choice of the menu
// ---------------------------------------------------------------------------

struct Choices {
  // What the tool gets on its command line; it must say the same as |keys|, or the comparison of
  // the two programs means nothing.
  std::vector<std::string> options;
  std::string keys;  // the same choices in the menu
};

// Three level answers from the bits of |pattern| (1 to 6, never all alike):
// birth & death, christening, burial, each |low| or |low| + 1.
std::string MixedLevels(int pattern, char low) {
  std::string levels;
  // Bit 0 answers for birth & death, bit 1 for christening, bit 2 for burial. Pattern 5 with low
  // '2' has the bits 1, 0, 1 and gives "323". Patterns 0 and 7 would give three equal answers, and
  // a mix-up of their order could not be seen.
  for (int bit = 0; bit < 3; ++bit) levels += static_cast<char>(low + ((pattern >> bit) & 1));
  return levels;
}

// The command line wants the answers with commas where the menu takes them bare: "323" becomes
// "3,2,3". |levels| must have three characters.
std::string Listed(const std::string& levels) { return {levels[0], ',', levels[1], ',', levels[2]}; }

// The county option blank, 1 or 2, times the state option blank, 3 or 4,
// times the USA option blank, 5 or 6; the answers differ within each set and
// from one set to the next.
std::vector<Choices> EveryChoice() {
  // Gives 27 choices, the first of them with no edit at all. Number 13 has county, state and USA
  // all at 1: its options are "--county add --county-levels 2,3,2 --state codes --state-levels
  // 3,4,3 --usa add", and its keys are "1232", "3343" and "5" run together, "123233435".
  std::vector<Choices> every;
  int index = 0;
  for (int county = 0; county < 3; ++county) {
    for (int state = 0; state < 3; ++state) {
      for (int usa = 0; usa < 3; ++usa, ++index) {
        Choices c;
        if (county > 0) {
          // The remainder is 0 to 5, so adding 1 keeps the pattern in the 1 to 6 that MixedLevels
          // takes.
          const std::string levels = MixedLevels(1 + index % 6, '2');
          c.options.insert(c.options.end(), {"--county", county == 1 ? "add" : "remove", "--county-levels",
                                             Listed(levels)});
          c.keys += std::to_string(county) + levels;
        }
        if (state > 0) {
          // Multiplying by 5 steps the pattern down by one, modulo 6, where the county's steps up:
          // for the indexes 3, 4 and 5 it is 6, 5 and 4. The state's answers are 3 or 4, the
          // county's 2 or 3, so levels handed to the wrong edit stand out.
          const std::string levels = MixedLevels(1 + (index * 5 + 2) % 6, '3');
          c.options.insert(c.options.end(), {"--state", state == 1 ? "codes" : "names", "--state-levels",
                                             Listed(levels)});
          // The menu numbers go on through the sets: the state choices 1 and 2 are the keys 3 and
          // 4, and the USA choices below are 5 and 6. The USA option takes no levels, so its key
          // stands alone.
          c.keys += std::to_string(state + 2) + levels;
        }
        if (usa > 0) {
          c.options.insert(c.options.end(), {"--usa", usa == 1 ? "add" : "remove"});
          c.keys += std::to_string(usa + 4);
        }
        every.push_back(c);
      }
    }
  }
  return every;
}

// The edits that change a text or a slot in |directory| with |options|, as
// the preview tells them: "county add", "usa remove".
std::set<std::string> EditsAtWork(const std::string& directory, const std::vector<std::string>& options,
                                  const std::string& stateHome) {
  // The preview runs on the same copy that the tool rebuilds afterwards, so a change the preview
  // made there would go into the comparison with the menu's files.
  std::vector<std::string> arguments = {"preview", directory, "--json"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const ProgramRun preview = Tool(arguments, stateHome);
  EXPECT_EQ(preview.exitStatus, 0) << preview.errors;
  const Json json = JsonReader(preview.output).ReadAll();
  std::set<std::string> atWork;
  for (const Json& edit : json["edits"].items) {
    // An edit that was asked for but finds nothing to change in this set does not count as at
    // work.
    if (edit["changes"].items.empty()) continue;
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
      // The whole word is compared, so "--county" matches but "--county-levels" does not. The word
      // after it is the value: "--county", "add" gives "county add". The loop stops one short of
      // the end so that this next word exists.
      if (options[i] == "--" + edit["edit"].text) atWork.insert(edit["edit"].text + " " + options[i + 1]);
    }
  }
  return atWork;
}

TEST(RebuildTest, LeavesTheFilesRollShearLeavesForEveryChoiceOfTheMenu) {
  const std::vector<std::vector<std::string>> sets = {
      {"--seed", "7", "--individuals", "120", "--marriages", "40"},
      {"--seed", "8", "--individuals", "90", "--marriages", "30", "--order", "sorted", "--case", "upper"},
  };
  std::set<std::string> editsAtWork;
  for (const std::vector<std::string>& sampleOptions : sets) {
    ScratchDirectory source, sampleState;
    std::vector<std::string> sample = {"sample", source.path()};
    sample.insert(sample.end(), sampleOptions.begin(), sampleOptions.end());
    ASSERT_EQ(Tool(sample, sampleState.path()).exitStatus, 0);
    const Files original = FilesIn(source.path());
    for (const Choices& c : EveryChoice()) {
      SCOPED_TRACE(::testing::PrintToString(sampleOptions) + " " + ::testing::PrintToString(c.options));
      ScratchDirectory byMenu, byTool, menuState, toolState;
      PutFiles(byMenu.path(), original);
      PutFiles(byTool.path(), original);
      const std::set<std::string> atWork = EditsAtWork(byTool.path(), c.options, toolState.path());
      editsAtWork.insert(atWork.begin(), atWork.end());
      const ProgramRun menu = RunRollShear(byMenu.path(), c.keys, menuState.path());
      const ProgramRun tool = Rebuild({byTool.path()}, c.options, toolState.path());
      ASSERT_EQ(menu.exitStatus, 0) << menu.errors;
      EXPECT_EQ(tool.exitStatus, menu.exitStatus) << tool.errors;
      EXPECT_EQ(tool.errors, "");
      ExpectSameFiles(FilesIn(byMenu.path()), FilesIn(byTool.path()));
      EXPECT_TRUE(Contains(tool.output, byTool.path() + "/: " + ScreenSummary(menu.output) + "\n")) << tool.output;
    }
  }
  // An option the rebuild dropped or took for another would show.
  EXPECT_EQ(editsAtWork, (std::set<std::string>{"county add", "county remove", "state codes", "state names",
                                                "usa add", "usa remove"}))
      << "the sets give every edit work";
}

// ---------------------------------------------------------------------------
// Several data sets in one command
// ---------------------------------------------------------------------------

// A small set as PAF leaves it: RIN 1 uses Adams and Smith, RIN 2 Brown,
// MRIN 1 Smith; "Old" is used by no record, so a rebuild drops it.
Files SmallSet() {
  // NAME2.DAT has six records with its header. Record 2 is Adams, 3 Smith, 4 Brown and 5 Old, and
  // the slots of the individuals and marriages hold these numbers. No slot holds 5, which is why
  // "deleted 1 records" is expected throughout. The tests compare snapshots with a new SmallSet(),
  // so it must give the same bytes on every call.
  return {{"indiv2.dat", Concat({ArbitraryRecord(kIndividualSize, 1),
                                 IndividualBuilder(2).Slot(1, 2).Slot(3, 3).Build(),
                                 IndividualBuilder(3).Slot(2, 4).Build()})},
          {"marr2.dat", Concat({ArbitraryRecord(kMarriageSize, 4), MarriageBuilder(5).Slot(3, 3).Build()})},
          {"name2.dat", Concat({NameHeader(6), NameRecord(2, "NAME", 3, ' '), NameRecord(0, "Adams", 4, ' '),
                                NameRecord(5, "Smith", 0, ' '), NameRecord(0, "Brown", 0, ' '),
                                NameRecord(0, "Old", 0, ' ')})},
          {"alpha.dat", BytesOf("the index")}};
}

// The lines of |text| that do not start with two blanks.
std::string UnindentedLines(const std::string& text) {
  std::string lines;
  for (std::size_t at = 0; at < text.size();) {
    // For a last line without a newline find gives npos, and the minimum takes the last character
    // instead, so the rest of the text counts as a line. The loop condition makes sure the text is
    // not empty here.
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1);
    // A line shorter than two characters does not compare equal to two blanks and is kept. What
    // drops out are detail lines such as "  The backup of this run is in ...", whose folder names
    // the test cannot foretell.
    if (text.compare(at, 2, "  ") != 0) lines += text.substr(at, end + 1 - at);
    at = end + 1;
  }
  return lines;
}

// What a data set in the command is, and the status its run ends with.
enum class Kind { kWhole, kLeftoverTemporary, kPartialRecord, kLocked, kNoDirectory };

// Status 0 is also how the tests tell the sets that must be rebuilt from those that must be left
// as they are.
struct SetInCommand {
  Kind kind;
  int status;
};

constexpr SetInCommand kWhole{Kind::kWhole, 0};
constexpr SetInCommand kLeftoverTemporary{Kind::kLeftoverTemporary, ExitStatus(ErrorCode::kUnfinishedRun)};
constexpr SetInCommand kPartialRecord{Kind::kPartialRecord, 100};
constexpr SetInCommand kLocked{Kind::kLocked, ExitStatus(ErrorCode::kDataSetBusy)};
constexpr SetInCommand kNoDirectory{Kind::kNoDirectory, 2};

// A data set of |kind| in a directory of its own, and the lock on it that
// stands for another run.
struct PreparedSet {
  SetInCommand set{};
  // Held by pointer, so the directory object stays one and the same while the PreparedSet is moved
  // into a vector or the vector grows.
  std::unique_ptr<ScratchDirectory> scratch = std::make_unique<ScratchDirectory>();
  std::string path;
  // Stays empty for kNoDirectory, where there is nothing to read back.
  Files before;
  // Declared last and so destroyed first: the lock is let go before the scratch directory object
  // it lies in is destroyed. It is null for all kinds but kLocked.
  std::unique_ptr<DirectoryLock> lock;
};

PreparedSet Prepare(SetInCommand set) {
  PreparedSet prepared;
  prepared.set = set;
  prepared.path = prepared.scratch->path();
  Files files = SmallSet();
  if (set.kind == Kind::kLeftoverTemporary) files["name2.tmp"] = NameHeader(2);
  if (set.kind == Kind::kPartialRecord) files["marr2.dat"].resize(files["marr2.dat"].size() + 3, 0x42);
  if (set.kind == Kind::kNoDirectory) {
    prepared.path += "/missing";
    return prepared;
  }
  PutFiles(prepared.path, files);
  prepared.before = files;
  DiskFileSystem fs;
  // The platform's lock, as a run of this host holds it before it makes its
  // lock file.
  if (set.kind == Kind::kLocked) prepared.lock = fs.LockDirectory(prepared.path + "/").lock;
  return prepared;
}

// What rollshear says on stderr of the stop of |prepared|, which leaves it
// as it was; the tool's own words for a DIR that is no directory.
std::string StopAsRollShearSaysIt(const PreparedSet& prepared, const std::string& stateHome) {
  if (prepared.set.kind == Kind::kNoDirectory) {
    return "rollshear-tool rebuild: no such directory: " + prepared.path + "\n";
  }
  const ProgramRun run = RunRollShear(prepared.path + "/", "", stateHome);
  EXPECT_EQ(run.exitStatus, prepared.set.status) << run.errors;
  EXPECT_EQ(FilesIn(prepared.path), prepared.before);
  return run.errors;
}

TEST(RebuildTest, EachDirectoryIsTriedInTurnAndTheStatusIsTheFirstStops) {
  const std::vector<std::vector<SetInCommand>> commands = {
      {kWhole, kLeftoverTemporary},
      {kWhole, kLeftoverTemporary, kWhole},
      {kLeftoverTemporary, kPartialRecord, kWhole},
      {kPartialRecord, kLeftoverTemporary},
      {kLocked, kWhole},
      {kNoDirectory, kWhole, kLocked},
      {kWhole, kWhole},
  };
  for (const std::vector<SetInCommand>& command : commands) {
    std::vector<PreparedSet> sets;
    std::vector<std::string> directories;
    std::string trace;
    for (SetInCommand set : command) {
      sets.push_back(Prepare(set));
      directories.push_back(sets.back().path);
      trace += std::to_string(set.status) + " ";
    }
    SCOPED_TRACE("statuses " + trace);
    ScratchDirectory state;
    std::string stops;
    std::string lines;
    int status = 0;
    std::size_t rebuilt = 0;
    for (const PreparedSet& prepared : sets) {
      if (prepared.set.status != 0) stops += StopAsRollShearSaysIt(prepared, state.path());
      if (status == 0) status = prepared.set.status;
      rebuilt += prepared.set.status == 0 ? 1 : 0;
      const std::string shown = prepared.set.kind == Kind::kNoDirectory ? prepared.path : prepared.path + "/";
      lines += shown + (prepared.set.status == 0 ? ": You deleted 1 records from your NAME2.DAT file.\n"
                                                 : ": not rebuilt, status " + std::to_string(prepared.set.status) +
                                                       "\n");
    }
    ASSERT_TRUE(DirectoryEntries(state.path()).empty()) << "rollshear's stops made no backup";

    const ProgramRun run = Rebuild(directories, {}, state.path());
    EXPECT_EQ(run.exitStatus, status) << run.errors;
    EXPECT_EQ(run.errors, stops) << "the reports and advice as rollshear gives them, in the order of the DIRs";
    EXPECT_EQ(UnindentedLines(run.output),
              lines + "Rebuilt " + std::to_string(rebuilt) + " of " + std::to_string(sets.size()) + " data sets.\n");
    for (const PreparedSet& prepared : sets) {
      SCOPED_TRACE(prepared.path);
      if (prepared.set.status != 0) {
        if (prepared.set.kind != Kind::kNoDirectory) {
          EXPECT_EQ(FilesIn(prepared.path), prepared.before) << "a stop changes nothing";
        }
        continue;
      }
      EXPECT_TRUE(Contains(run.output, "  The backup of this run is in " + state.path() + "/rollshear/backups/"))
          << run.output;
      const ProgramRun list = Tool({"restore", prepared.path, "--list"}, state.path());
      EXPECT_EQ(Count(list.output, "  started "), 1u) << "one backup of its own: " << list.output;
      ASSERT_NE(FilesIn(prepared.path), prepared.before);
      ASSERT_EQ(Tool({"restore", prepared.path}, state.path()).exitStatus, 0);
      EXPECT_EQ(FilesIn(prepared.path), prepared.before) << "its backup holds it as it was";
    }
  }
}

TEST(RebuildTest, ADataSetWhoseLockIsHeldIsRefusedAtOnceAndRebuiltOnceItIsFree) {
  ScratchDirectory data, state;
  PutFiles(data.path(), SmallSet());
  DiskFileSystem fs;
  std::unique_ptr<DirectoryLock> lock = fs.LockDirectory(data.path() + "/").lock;
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun refused = Rebuild({data.path()}, {}, state.path());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "refused at once";
  EXPECT_EQ(refused.exitStatus, ExitStatus(ErrorCode::kDataSetBusy)) << refused.errors;
  EXPECT_TRUE(Contains(refused.errors, "is working on " + data.path() + "/ now")) << refused.errors;
  EXPECT_TRUE(Contains(refused.errors, "; nothing was changed\n")) << refused.errors;
  EXPECT_EQ(FilesIn(data.path()), SmallSet());
  EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup of a run that never began";

  lock.reset();
  const ProgramRun free = Rebuild({data.path()}, {}, state.path());
  EXPECT_EQ(free.exitStatus, 0) << free.errors;
  EXPECT_NE(FilesIn(data.path()), SmallSet());
}

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

// The two lines rollshear gives on stderr for a stop.
std::pair<std::string, std::string> ReportAndAdvice(const std::string& errors) {
  // Takes the text apart at the first newline and leaves off the last one: for "A\nB\n" the end is
  // 1, the advice starts at 2 and has 4 - 1 - 2 = 1 character. The text must be two lines, both
  // ended by a newline.
  const std::size_t end = errors.find('\n');
  return {errors.substr(0, end), errors.substr(end + 1, errors.size() - end - 2)};
}

TEST(RebuildTest, JsonGivesOneArrayWithAnObjectForEachDirectoryInTurn) {
  PreparedSet whole = Prepare(kWhole);
  PreparedSet leftover = Prepare(kLeftoverTemporary);
  ScratchDirectory state;
  const auto [report, advice] = ReportAndAdvice(StopAsRollShearSaysIt(leftover, state.path()));
  const std::vector<std::string> options = {"--json", "--county", "add", "--county-levels", "2,3,2", "--usa", "remove"};
  const ProgramRun run = Rebuild({whole.path, leftover.path}, options, state.path());
  EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun)) << run.errors;
  EXPECT_EQ(run.errors, report + "\n" + advice + "\n") << "stderr has the stop whatever stdout has";
  Json json;
  ASSERT_NO_THROW(json = JsonReader(run.output).ReadAll()) << run.output;
  ASSERT_EQ(json.kind, Json::kArray) << run.output;
  ASSERT_EQ(json.items.size(), 2u) << run.output;
  const std::set<std::string> keys = {"directory", "options", "levelWarnings", "status", "nameFile",
                                      "backupFolder", "stop", "notes"};

  const Json& done = json.items[0];
  EXPECT_EQ(done.Keys(), keys);
  EXPECT_EQ(done["directory"].text, whole.path + "/");
  EXPECT_EQ(done["options"].text, "--county add --county-levels 2,3,2 --usa remove");
  EXPECT_EQ(done["status"].number, 0);
  EXPECT_EQ(done["nameFile"].Keys(),
            (std::set<std::string>{"recordsBefore", "recordsAfter", "deletedRecords", "addedRecords"}));
  EXPECT_EQ(done["nameFile"]["recordsBefore"].number, 6);
  EXPECT_EQ(done["nameFile"]["recordsAfter"].number, 5);
  EXPECT_EQ(done["nameFile"]["deletedRecords"].number, 1);
  EXPECT_EQ(done["nameFile"]["addedRecords"].number, 0);
  const std::string folder = done["backupFolder"].text;
  EXPECT_TRUE(folder.starts_with(state.path() + "/rollshear/backups/")) << folder;
  EXPECT_FALSE(DirectoryEntries(folder).empty()) << "the backup is there: " << folder;
  EXPECT_EQ(done["stop"].kind, Json::kNull);
  EXPECT_EQ(done["notes"].kind, Json::kArray);
  EXPECT_TRUE(done["notes"].items.empty());

  const Json& stopped = json.items[1];
  EXPECT_EQ(stopped.Keys(), keys);
  EXPECT_EQ(stopped["directory"].text, leftover.path + "/");
  EXPECT_EQ(stopped["status"].number, ExitStatus(ErrorCode::kUnfinishedRun));
  EXPECT_EQ(stopped["nameFile"].kind, Json::kNull);
  EXPECT_EQ(stopped["backupFolder"].kind, Json::kNull);
  EXPECT_EQ(stopped["stop"].Keys(), (std::set<std::string>{"report", "advice"}));
  EXPECT_EQ(stopped["stop"]["report"].text, report);
  EXPECT_EQ(stopped["stop"]["advice"].text, advice);
  EXPECT_EQ(FilesIn(leftover.path), leftover.before);
}

TEST(RebuildTest, JsonHoldsEveryByteOfADirectorysNameEscaped) {
  ScratchDirectory parent, state;
  // A quote, a backslash, a tab, a control byte and a letter of two bytes.
  const std::string odd = parent.path() + "/the \"Smith\" set\\1\t\x01\xC3\xA9";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0) << std::strerror(errno);
  PutFiles(odd, SmallSet());
  const ProgramRun run = Rebuild({odd}, {"--json"}, state.path());
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  Json json;
  ASSERT_NO_THROW(json = JsonReader(run.output).ReadAll()) << run.output;
  ASSERT_EQ(json.items.size(), 1u) << run.output;
  EXPECT_EQ(json.items[0]["directory"].text, odd + "/");
  EXPECT_TRUE(json.items[0]["backupFolder"].text.starts_with(state.path() + "/rollshear/backups/")) << run.output;
  EXPECT_FALSE(Contains(run.output, "\t")) << "no raw tab: " << run.output;
}

// Backups that cannot be removed: a folder inside each is no file.
void KeepEveryBackup(const std::string& stateHome) {
  const std::string backups = stateHome + "/rollshear/backups/";
  const std::vector<std::string> dataFolders = DirectoryEntries(backups);
  // The runs before were all on one data set, so their backups lie in a single folder; a second
  // one would mean that they were not kept together.
  ASSERT_EQ(dataFolders.size(), 1u);
  for (const std::string& run : DirectoryEntries(backups + dataFolders[0])) {
    const std::string kept = backups + dataFolders[0] + "/" + run + "/kept";
    ASSERT_EQ(mkdir(kept.c_str(), 0755), 0) << kept << ": " << std::strerror(errno);
  }
}

TEST(RebuildTest, WhatAUserShouldKnowOfACompletedRunGoesToStderrAndIntoTheJson) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    ScratchDirectory data, state;
    PutFiles(data.path(), SmallSet());
    for (int run = 0; run < 3; ++run) ASSERT_EQ(Rebuild({data.path()}, {}, state.path()).exitStatus, 0);
    KeepEveryBackup(state.path());
    const std::vector<std::string> options = json ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
    const ProgramRun fourth = Rebuild({data.path()}, options, state.path());
    EXPECT_EQ(fourth.exitStatus, 0) << "a note is no failure: " << fourth.errors;
    const std::string prefix = "The old backup " + state.path() + "/rollshear/backups/";
    EXPECT_TRUE(fourth.errors.starts_with(prefix) && fourth.errors.ends_with("/ could not be removed.\n") &&
                Count(fourth.errors, "\n") == 1)
        << fourth.errors;
    if (json) {
      const Json notes = JsonReader(fourth.output).ReadAll().items.at(0)["notes"];
      ASSERT_EQ(notes.items.size(), 1u) << fourth.output;
      EXPECT_EQ(notes.items[0].text + "\n", fourth.errors);
    }
  }
}

// ---------------------------------------------------------------------------
// Arguments and help
// ---------------------------------------------------------------------------

TEST(RebuildTest, BadArgumentsAreRefusedWithStatusTwoBeforeAnyDirectoryIsTouched) {
  ScratchDirectory data, state;
  PutFiles(data.path(), SmallSet());
  const std::string dir = data.path();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"rebuild"}, "missing DIR"},
      {{"rebuild", dir, "--json=yes"}, "--json takes no value"},
      {{"rebuild", dir, "--county", "add"}, "--county needs --county-levels"},
      {{"rebuild", dir, "--county", "plus", "--county-levels", "2,2,2"}, "--county takes add or remove, not \"plus\""},
      {{"rebuild", dir, "--state-levels", "3,3,3"}, "--state-levels is only for --state"},
      {{"rebuild", dir, "--state", "codes", "--state-levels", "2,3,3"},
       "--state-levels takes three answers, birth & death, christening and burial, each 3 or 4"},
      {{"rebuild", dir, "--usa", "add", "--usa", "remove"}, "--usa given twice"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = Tool(arguments, state.path());
    EXPECT_EQ(run.exitStatus, kUsage);
    EXPECT_TRUE(Contains(run.errors, "rollshear-tool rebuild: " + message)) << run.errors;
    EXPECT_TRUE(Contains(run.errors, "usage: rollshear-tool rebuild DIR...")) << run.errors;
    EXPECT_EQ(run.output, "");
  }
  // An unknown option in one line, with the option meant; an option for a
  // dry run with the command that makes one.
  const std::string preview = "rebuild always writes; 'rollshear-tool preview DIR', with the same choices, shows "
                              "what the run would change and writes nothing. Try 'rollshear-tool preview --help'.";
  const std::vector<std::pair<std::vector<std::string>, std::string>> unknown = {
      {{"rebuild", dir, "--bogus"}, "unknown option \"--bogus\". Try 'rollshear-tool rebuild --help'."},
      {{"rebuild", dir, "-x"}, "unknown option \"-x\". Try 'rollshear-tool rebuild --help'."},
      {{"rebuild", dir, "--stric-levels"},
       "unknown option \"--stric-levels\": did you mean '--strict-levels'? Try 'rollshear-tool rebuild --help'."},
      {{"rebuild", dir, "--dry-run"}, "unknown option \"--dry-run\": " + preview},
      {{"rebuild", "-n", dir}, "unknown option \"-n\": " + preview},
      {{"rebuild", dir, "--usa", "add", "--dry-run=yes"}, "unknown option \"--dry-run=yes\": " + preview},
  };
  for (const auto& [arguments, message] : unknown) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = Tool(arguments, state.path());
    EXPECT_EQ(run.exitStatus, kUsage);
    EXPECT_EQ(run.errors, "rollshear-tool rebuild: " + message + "\n");
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(FilesIn(dir), SmallSet());
  EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup";
}

// The lines of |help| from the first that starts with |first| up to the one
// before the first that starts with |end|.
std::string LinesBetween(const std::string& help, const std::string& first, const std::string& end) {
  // The newline in front ties the search to the start of a line, so the first line of |help|
  // itself cannot be found.
  const std::size_t start = help.find("\n" + first);
  // If |first| was not found, npos + 1 is 0 and this search starts at the beginning, which does no
  // harm, as the check below turns that case away.
  const std::size_t stop = help.find("\n" + end, start + 1);
  if (start == std::string::npos || stop == std::string::npos) return "no such lines in: " + help;
  // Leaves out the newline before the first line and keeps the one after the last. In
  // "u\nA1\nB\nE" with "A" and "E", start is 1 and stop is 6, so the result is "A1\nB\n".
  return help.substr(start + 1, stop - start);
}

TEST(RebuildTest, HelpGivesTheEditOptionsInThePreviewsWordsAndTheStatuses) {
  ScratchDirectory state;
  const ProgramRun help = Tool({"rebuild", "--help"}, state.path());
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.errors, "");
  EXPECT_TRUE(help.output.starts_with("usage: rollshear-tool rebuild DIR... [--county add|remove --county-levels "
                                      "B,C,U] [--state codes|names --state-levels B,C,U] [--usa add|remove] "
                                      "[--json] [--strict-levels] [--jobs N]\n"))
      << help.output;
  const ProgramRun preview = Tool({"preview", "--help"}, state.path());
  const std::string editOptions = LinesBetween(preview.output, "  --county ", "  --json ");
  EXPECT_TRUE(Contains(editOptions, "  --usa add|remove ")) << editOptions;
  EXPECT_TRUE(Contains(help.output, "\n" + editOptions + "  --json ")) << help.output;
  for (const std::string part :
       {"Exit status: 0 every DIR was rebuilt", "the first\nDIR that was not", "42 a run", "43 another run",
        "1 for a DIR\nthat --strict-levels left alone", "or 2 for a DIR that is no directory", "Bad arguments: 2"}) {
    EXPECT_TRUE(Contains(help.output, part)) << part;
  }
  const ProgramRun all = Tool({"--help"}, state.path());
  EXPECT_TRUE(Contains(all.output, "\n  rebuild   ")) << all.output;
  EXPECT_TRUE(Contains(all.output, "\n  rollshear-tool rebuild DIR... ")) << all.output;
}

// ---------------------------------------------------------------------------
// Progress
// ---------------------------------------------------------------------------

// What a test does to the running tool in the middle of a run, without a
// race: from the moment the terminal has shown |after| (at once when it is
// empty) the terminal takes no more output, so that the tool waits at its
// next write to stderr; once |appears| is there, |act| is done to the tool
// and the terminal takes output again. With |appears| the NAME2.TMP of a
// data set, the tool waits where its walk shows its first record, or at the
// latest where the walk ends: the run is past the check before writing and
// holds the signals, and NAME2.TMP has not yet taken the place of NAME2.DAT.
struct MidRunStep {
  // Looked for in all the terminal has shown since the start, not just in the newest output.
  std::string after;
  // A path, which must not be empty: access() fails for an empty one and the step would wait until
  // the tool ends.
  std::string appears;
  std::function<void(pid_t tool)> act;
};

// The steps in turn.
class MidRunSteps {
 public:
  MidRunSteps(std::vector<MidRunStep> steps, int terminal) : steps_(std::move(steps)), terminal_(terminal) {}

  bool waiting() const { return next_ < steps_.size(); }
  // A step whose file never came while the terminal took no output: the
  // tool had passed the place before the terminal was held (on a busy
  // machine the test may see |after| late), and the steps were given up.
  bool missed() const { return missed_; }

  void Take(pid_t tool, const std::string& shown) {
    if (!waiting()) return;
    const MidRunStep& step = steps_[next_];
    if (!stopped_ && (step.after.empty() || Contains(shown, step.after))) {
      stopped_ = tcflow(terminal_, TCOOFF) == 0;
      stoppedAt_ = std::chrono::steady_clock::now();
    }
    if (!stopped_) return;
    if (access(step.appears.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() - stoppedAt_ < kPatience) return;
      missed_ = true;
      next_ = steps_.size();
    } else {
      step.act(tool);
      ++next_;
    }
    stopped_ = tcflow(terminal_, TCOON) != 0;
  }

 private:
  // Longer than any tool takes, held at its first write, to make the file
  // it makes before that write.
  static constexpr std::chrono::seconds kPatience{10};

  std::vector<MidRunStep> steps_;
  int terminal_;
  std::size_t next_ = 0;
  bool stopped_ = false;
  bool missed_ = false;
  std::chrono::steady_clock::time_point stoppedAt_{};
};

// A run of the tool with stderr on a pseudo-terminal and stdout into a
// pipe, as on a user's terminal with the output redirected to a file, and
// whether it came to every step of |steps| before it ended. Standard input
// is empty, or closed when |inputClosed|.
struct RunWithSteps : TerminalRun {
  bool everyStepTaken = false;
};

RunWithSteps RunWithErrorsOnTerminal(const std::vector<std::string>& arguments, const std::string& stateHome,
                                   std::vector<MidRunStep> steps = {}, bool inputClosed = false) {
  TerminalProgram tool(kTool, {.arguments = arguments,
                               .home = stateHome,
                               .stateHome = stateHome,
                               .onlyErrors = true,
                               .inputClosed = inputClosed});
  MidRunSteps midRun(std::move(steps), tool.programSide());
  RunWithSteps run;
  static_cast<TerminalRun&>(run) = tool.RunToEnd([&midRun](pid_t child, const std::string& shown) {
    midRun.Take(child, shown);
    return midRun.waiting();
  });
  EXPECT_FALSE(run.timedOut) << "timed out";
  run.everyStepTaken = !midRun.waiting() && !midRun.missed();
  return run;
}

// A set whose walks take a while.
void MakeLargeSet(const std::string& directory, const std::string& stateHome) {
  // The size gives the progress line time to appear and the steps time to act in the middle of a
  // run. The 60000 is also expected in the progress text, "RIN 1 of 60000".
  ASSERT_EQ(Tool({"sample", directory, "--individuals", "60000", "--marriages", "24000", "--names", "30000"},
                 stateHome)
                .exitStatus,
            0);
}

TEST(RebuildTest, ProgressIsShownOnStderrOnlyWhenItIsATerminal) {
  ScratchDirectory state, first, second, piped;
  MakeLargeSet(first.path(), state.path());
  PutFiles(second.path(), FilesIn(first.path()));
  PutFiles(piped.path(), FilesIn(first.path()));

  const RunWithSteps shown =
      RunWithErrorsOnTerminal({"rebuild", first.path(), second.path(), "--jobs", "1"}, state.path());
  EXPECT_EQ(shown.exitStatus, 0) << shown.terminal;
  EXPECT_TRUE(Contains(shown.terminal, "\r1 of 2: RIN 1 of 60000  [")) << shown.terminal;
  EXPECT_TRUE(Contains(shown.terminal, "\r2 of 2: RIN ")) << shown.terminal;
  EXPECT_TRUE(Contains(shown.terminal, "%")) << shown.terminal;
  EXPECT_TRUE(shown.terminal.ends_with("\r")) << "the line is taken away at the end: " << shown.terminal;
  const std::size_t lines = Count(shown.terminal, "RIN ");
  EXPECT_LE(lines, 4 + static_cast<std::size_t>(shown.took.count() / 30))
      << "at most a few dozen lines a second, in " << shown.took.count() << " ms: " << shown.terminal;
  EXPECT_FALSE(Contains(shown.output, "RIN")) << shown.output;
  EXPECT_FALSE(Contains(shown.output, "\r")) << shown.output;
  EXPECT_TRUE(Contains(shown.output, "Rebuilt 2 of 2 data sets.\n")) << shown.output;

  const ProgramRun quiet = Rebuild({piped.path()}, {}, state.path());
  EXPECT_EQ(quiet.exitStatus, 0) << quiet.errors;
  EXPECT_EQ(quiet.errors, "") << "no progress into a pipe";
  ExpectSameFiles(FilesIn(first.path()), FilesIn(piped.path()));
}

// With standard input closed, the lock on the data directory is the tool's
// first open and takes descriptor 0: it is a lock all the same, which
// holds off a second run while the first is in its walk.
TEST(RebuildTest, WithStandardInputClosedTheLockOnDescriptorZeroHoldsOffASecondRun) {
  ScratchDirectory state, data, otherState;
  MakeLargeSet(data.path(), state.path());
  std::string lockedThrough;
  ProgramRun second;
  pid_t holder = 0;
  const auto whileInTheWalk = [&](pid_t tool) {
    holder = tool;
    lockedThrough = std::filesystem::read_symlink("/proc/" + std::to_string(tool) + "/fd/0").string();
    second = Rebuild({data.path()}, {}, otherState.path());
  };
  const RunWithSteps first =
      RunWithErrorsOnTerminal({"rebuild", data.path()}, state.path(), {{"", data / "name2.tmp", whileInTheWalk}}, true);
  EXPECT_TRUE(first.everyStepTaken);
  EXPECT_EQ(first.exitStatus, 0) << first.terminal;
  EXPECT_EQ(lockedThrough, std::filesystem::canonical(data.path()).string()) << "the lock is descriptor 0";
  EXPECT_EQ(second.exitStatus, ExitStatus(ErrorCode::kDataSetBusy)) << second.errors;
  EXPECT_TRUE(Contains(second.errors, "another run of rollshear, or a restore or completion by rollshear-tool, is "
                                      "working on " + data.path() + "/ now (process " +
                                          std::to_string(holder) + " on this host, since "))
      << second.errors;
  EXPECT_TRUE(Contains(second.errors, "); nothing was changed\n")) << second.errors;
}

// A directory whose lock another holds is refused, and the descriptor of
// the refused lock is given back: under a low limit of open files, one
// rebuild over many busy directories refuses each for what it is, and
// rebuilds the free one after them.
TEST(RebuildTest, ManyBusyDirectoriesInOneRebuildLeakNoDescriptor) {
  constexpr int kBusy = 40;
  ScratchDirectory state, free;
  PutFiles(free.path(), SmallSet());
  DiskFileSystem fs;
  std::vector<std::unique_ptr<ScratchDirectory>> busy;
  std::vector<std::unique_ptr<DirectoryLock>> locks;
  std::vector<std::string> arguments = {"rebuild"};
  for (int i = 0; i < kBusy; ++i) {
    busy.push_back(std::make_unique<ScratchDirectory>());
    PutFiles(busy.back()->path(), SmallSet());
    locks.push_back(fs.LockDirectory(busy.back()->path() + "/").lock);
    arguments.push_back(busy.back()->path());
  }
  arguments.push_back(free.path());
  RunOptions options;
  options.arguments = arguments;
  options.environment["XDG_STATE_HOME"] = state.path();
  options.openFileLimit = 32;
  const ProgramRun run = RunProgram(kTool, options);
  EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kDataSetBusy)) << run.errors;
  EXPECT_EQ(Count(run.errors, "is working on "), static_cast<std::size_t>(kBusy)) << run.errors;
  EXPECT_FALSE(Contains(run.errors, "cannot be locked")) << run.errors;
  EXPECT_TRUE(Contains(run.output, "Rebuilt 1 of " + std::to_string(kBusy + 1) + " data sets.\n")) << run.output;
  EXPECT_NE(FilesIn(free.path()), SmallSet());
}

void Interrupt(pid_t tool) { kill(tool, SIGINT); }

TEST(RebuildTest, ASignalDuringARunEndsTheToolOnceTheRunIsCompleteAndTold) {
  ScratchDirectory state, large, copy, next;
  MakeLargeSet(large.path(), state.path());
  PutFiles(copy.path(), FilesIn(large.path()));
  PutFiles(next.path(), SmallSet());
  ASSERT_EQ(Rebuild({copy.path()}, {}, state.path()).exitStatus, 0);

  const RunWithSteps run =
      RunWithErrorsOnTerminal({"rebuild", large.path(), next.path(), "--jobs", "1"}, state.path(),
                              {{"", large.path() + "/name2.tmp", Interrupt}});
  ASSERT_TRUE(run.everyStepTaken) << "the tool ended before every step was taken";
  EXPECT_EQ(run.signal, SIGINT) << "status " << run.exitStatus << ": " << run.terminal;
  ExpectSameFiles(FilesIn(copy.path()), FilesIn(large.path()));
  EXPECT_TRUE(Contains(run.output, large.path() + "/: You deleted ")) << "the run is told: " << run.output;
  EXPECT_TRUE(Contains(run.output, "  The backup of this run is in " + state.path() + "/rollshear/backups/"))
      << run.output;
  EXPECT_FALSE(Contains(run.output, next.path())) << "the next DIR is not tried: " << run.output;
  EXPECT_FALSE(Contains(run.terminal, "\r2 of 2: ")) << run.terminal;
  EXPECT_EQ(FilesIn(next.path()), SmallSet());
}

// Another program's change to MARR2.DAT in |directory|, made in place: the
// last byte of every record but record 0 is another.
void ChangeEveryMarriage(const std::string& directory) {
  const std::string path = directory + "/marr2.dat";
  Bytes bytes = ReadFileBytes(path);
  // The first |end| is the end of record 1, which leaves record 0 alone. The XOR with 0xFF turns
  // all bits of the byte, so it differs whatever it was, and the file keeps its size.
  for (std::size_t end = 2 * kMarriageSize; end <= bytes.size(); end += kMarriageSize) bytes[end - 1] ^= 0xFF;
  // Opened without O_CREAT and O_TRUNC, so the bytes go into the file that is already there; it is
  // not replaced and is at no moment empty.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
  close(fd);
}

// What the tool showed and left when the first DIR's run stopped mid-walk
// and the second's was interrupted.
void ExpectAStopToldBelowTheProgress(const TerminalRun& run, const std::string& report, ScratchDirectory& state,
                                     ScratchDirectory& changed, ScratchDirectory& next, ScratchDirectory& copy,
                                     const Files& original) {
  EXPECT_EQ(run.signal, SIGINT) << "a stop's hold ends with its DIR: status " << run.exitStatus << ": "
                                << run.terminal;
  const std::size_t at = run.terminal.find(report);
  ASSERT_NE(at, std::string::npos) << run.terminal;
  EXPECT_TRUE(at >= 2 && run.terminal.compare(at - 2, 2, " \r") == 0)
      << "the progress is taken away first: " << run.terminal.substr(at >= 120 ? at - 120 : 0, 200);
  EXPECT_TRUE(Contains(run.terminal, "To put them back: rollshear-tool restore '" + changed.path() + "/'"))
      << run.terminal;
  EXPECT_TRUE(run.output.starts_with(changed.path() + "/: not rebuilt, status " +
                                     std::to_string(ExitStatus(ErrorCode::kChangedDuringRun)) + "\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "\n" + next.path() + "/: You deleted ")) << run.output;
  ExpectSameFiles(FilesIn(copy.path()), FilesIn(next.path()));

  ASSERT_EQ(Tool({"restore", changed.path()}, state.path()).exitStatus, 0);
  EXPECT_EQ(FilesIn(changed.path()), original) << "the run's backup holds the set as it was before the run";
}

// The second step waits for the first DIR's report before it holds the
// terminal's output, and the second DIR's run may be over before the test
// sees the report: on a busy machine that run is tried again, on sets of
// its own.
TEST(RebuildTest, AStopDuringTheWalkIsToldBelowTheProgressAndTheNextDirectoryCanStillBeInterrupted) {
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    ScratchDirectory state, changed, next, copy;
    MakeLargeSet(changed.path(), state.path());
    const Files original = FilesIn(changed.path());
    PutFiles(next.path(), original);
    PutFiles(copy.path(), original);
    ASSERT_EQ(Rebuild({copy.path()}, {}, state.path()).exitStatus, 0);
    const std::string report =
        ReportHeading(ErrorCode::kChangedDuringRun) + "the data files changed after the check before writing";
    const RunWithSteps run = RunWithErrorsOnTerminal(
        {"rebuild", changed.path(), next.path(), "--jobs", "1"}, state.path(),
        {{"", changed.path() + "/name2.tmp", [&](pid_t) { ChangeEveryMarriage(changed.path()); }},
         {report, next.path() + "/name2.tmp", Interrupt}});
    if (!run.everyStepTaken && attempt < kAttempts) continue;
    ASSERT_TRUE(run.everyStepTaken) << "the second DIR's run was over before the test saw the report, "
                                    << kAttempts << " times";
    ExpectAStopToldBelowTheProgress(run, report, state, changed, next, copy, original);
    return;
  }
}

// ---------------------------------------------------------------------------
// Data sets side by side
// ---------------------------------------------------------------------------

// |text| with each of |paths| put as "<k>", so that runs on copies of sets
// in other directories compare.
std::string WithPathsNamed(std::string text, const std::vector<std::string>& paths) {
  for (std::size_t k = 0; k < paths.size(); ++k) {
    for (std::size_t at = text.find(paths[k]); at != std::string::npos; at = text.find(paths[k], at)) {
      const std::string name = "<" + std::to_string(k) + ">";
      text.replace(at, paths[k].size(), name);
      at += name.size();
    }
  }
  return text;
}

// |value| written out again, to compare whole.
std::string Shown(const Json& value) {
  std::string shown;
  switch (value.kind) {
    case Json::kNull: return "null";
    case Json::kBoolean: return value.boolean ? "true" : "false";
    case Json::kNumber: return std::to_string(value.number);
    case Json::kString: return "\"" + value.text + "\"";
    case Json::kArray:
      for (const Json& item : value.items) shown += Shown(item) + ",";
      return "[" + shown + "]";
    case Json::kObject:
      for (const auto& [key, field] : value.fields) shown += key + ":" + Shown(field) + ",";
      return "{" + shown + "}";
  }
  return shown;
}

// The files of a run's backup but its manifest, which notes when it ran.
Files BackupFiles(const std::string& folder) {
  Files files = FilesIn(folder);
  files.erase("MANIFEST");
  return files;
}

// What a rebuild left of one set: its files, its backup and its object of
// the JSON, its paths named.
struct LeftOfSet {
  Files files;
  Files backup;
  std::string json;
};

LeftOfSet LeftOf(const PreparedSet& prepared, const Json& object, const std::vector<std::string>& paths) {
  LeftOfSet left;
  if (prepared.set.kind != Kind::kNoDirectory) left.files = FilesIn(prepared.path);
  if (object["backupFolder"].kind == Json::kString) left.backup = BackupFiles(object["backupFolder"].text);
  for (const std::string key : {"directory", "status", "nameFile", "stop", "notes"}) {
    left.json += key + std::string("=") + WithPathsNamed(Shown(object[key]), paths) + "\n";
  }
  return left;
}

// The sets of a batch: every kind of stop, whole sets, and one set named
// twice, once by a link to it.
const std::vector<SetInCommand> kBatch = {kWhole, kLeftoverTemporary, kWhole, kPartialRecord, kLocked,
                                          kNoDirectory, kWhole, kWhole};

TEST(RebuildTest, ABatchSideBySideLeavesWhatItsRunsOneByOneLeave) {
  std::vector<PreparedSet> batch, alone;
  std::vector<std::string> batchPaths, alonePaths;
  for (const SetInCommand set : kBatch) {
    batch.push_back(Prepare(set));
    alone.push_back(Prepare(set));
    batchPaths.push_back(batch.back().path);
    alonePaths.push_back(alone.back().path);
  }
  // The first set again, through a link.
  ScratchDirectory links;
  const std::string linked = links.path() + "/again";
  std::filesystem::create_directory_symlink(batchPaths[0], linked);
  std::vector<std::string> directories = batchPaths;
  directories.push_back(linked);
  ScratchDirectory batchState, aloneState;
  const ProgramRun run = Rebuild(directories, {"--json", "--jobs", "4"}, batchState.path());
  Json json;
  ASSERT_NO_THROW(json = JsonReader(run.output).ReadAll()) << run.output;
  ASSERT_EQ(json.items.size(), directories.size()) << run.output;

  int firstStop = 0;
  std::string aloneErrors;
  for (std::size_t k = 0; k < alone.size(); ++k) {
    SCOPED_TRACE("set " + std::to_string(k));
    const ProgramRun one = Rebuild({alonePaths[k]}, {"--json", "--jobs", "1"}, aloneState.path());
    aloneErrors += one.errors;
    if (firstStop == 0) firstStop = one.exitStatus;
    const Json oneJson = JsonReader(one.output).ReadAll();
    ASSERT_EQ(oneJson.items.size(), 1u) << one.output;
    EXPECT_EQ(json.items[k]["status"].number, one.exitStatus);
    const LeftOfSet expected = LeftOf(alone[k], oneJson.items[0], alonePaths);
    const LeftOfSet left = LeftOf(batch[k], json.items[k], batchPaths);
    EXPECT_EQ(left.json, expected.json);
    EXPECT_EQ(left.files, expected.files);
    EXPECT_EQ(left.backup, expected.backup);
    if (kBatch[k].status == 0) {
      EXPECT_FALSE(left.backup.empty()) << "a backup of its own";
    }
  }
  EXPECT_EQ(run.exitStatus, firstStop) << "the status of the first DIR not rebuilt";
  EXPECT_EQ(WithPathsNamed(run.errors, batchPaths),
            WithPathsNamed(aloneErrors, alonePaths) + "The same data set as <0>, given before it: rebuilt once.\n")
      << "the stops in the order of the DIRs";
  const Json& again = json.items.back();
  EXPECT_EQ(again["directory"].text, batchPaths[0] + "/");
  EXPECT_EQ(again["status"].number, 0);
  EXPECT_EQ(again["backupFolder"].kind, Json::kNull) << "rebuilt once";
  const ProgramRun list = Tool({"restore", batchPaths[0], "--list"}, batchState.path());
  EXPECT_EQ(Count(list.output, "  started "), 1u) << "one backup: " << list.output;
}

// Side by side, one line on the terminal tells the batch; a signal lets the
// runs begun end as they would, and begins no other.
TEST(RebuildTest, ASignalInABatchLetsTheRunsBegunEndAndBeginsNoOther) {
  ScratchDirectory state, copy;
  std::vector<std::unique_ptr<ScratchDirectory>> sets;
  std::vector<std::string> arguments = {"rebuild"};
  MakeLargeSet(copy.path(), state.path());
  const Files original = FilesIn(copy.path());
  for (int i = 0; i < 6; ++i) {
    sets.push_back(std::make_unique<ScratchDirectory>());
    PutFiles(sets.back()->path(), i < 2 ? original : SmallSet());
    arguments.push_back(sets.back()->path());
  }
  ASSERT_EQ(Rebuild({copy.path()}, {}, state.path()).exitStatus, 0);
  arguments.insert(arguments.end(), {"--jobs", "2"});
  const RunWithSteps run =
      RunWithErrorsOnTerminal(arguments, state.path(), {{"", sets[0]->path() + "/name2.tmp", Interrupt}});
  ASSERT_TRUE(run.everyStepTaken) << "the tool ended before every step was taken";
  EXPECT_EQ(run.signal, SIGINT) << "status " << run.exitStatus << ": " << run.terminal;
  EXPECT_TRUE(Contains(run.terminal, " of 6 data sets rebuilt  [")) << run.terminal;
  EXPECT_FALSE(Contains(run.terminal, "RIN")) << "one line for the batch: " << run.terminal;
  ExpectSameFiles(FilesIn(copy.path()), FilesIn(sets[0]->path()));
  EXPECT_TRUE(Contains(run.output, sets[0]->path() + "/: You deleted ")) << run.output;
  // The second large set was begun beside the first: it ends as alone.
  if (Contains(run.output, sets[1]->path())) {
    ExpectSameFiles(FilesIn(copy.path()), FilesIn(sets[1]->path()));
  } else {
    EXPECT_EQ(FilesIn(sets[1]->path()), original);
  }
  for (std::size_t i = 2; i < sets.size(); ++i) {
    if (!Contains(run.output, sets[i]->path())) {
      EXPECT_EQ(FilesIn(sets[i]->path()), SmallSet()) << "set " << i << " is not begun";
    }
  }
  EXPECT_FALSE(Contains(run.output, sets.back()->path())) << "the last is never begun: " << run.output;
  EXPECT_FALSE(Contains(run.output, "Rebuilt ")) << run.output;
}

}  // namespace
}  // namespace rollshear::testing
