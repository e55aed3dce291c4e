// The built rollshear run through pipes on data sets spelled out byte by
// byte: every file is compared with the bytes the test states, and the last
// screen is read back through a model of the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/run_error.h"
#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/program_command.h"
#include "tests/support/program_runner.h"
#include "tests/support/vt_screen.h"

namespace rollshear::testing {
namespace {

const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;

constexpr char kCtrlP = '\x10';

// Title line, Ctrl-P on the warning screen, then the directory line.
std::string ProceedTo(const std::string& directory) { return std::string("\n") + kCtrlP + directory + "\n"; }

std::string FullRunInput(const std::string& directory) { return MenuRunInput(directory, "7"); }

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

VtScreen ScreenOf(std::string_view output) {
  VtScreen screen;
  screen.Feed(output);
  return screen;
}

// Every row of the screen, 1 to 25; rows not given are empty. The model
// must also have understood every byte of the output.
void ExpectScreen(const VtScreen& screen, const std::map<int, std::string>& rows) {
  bool same = true;
  for (int row = 1; row <= VtScreen::kRows; ++row) {
    const auto found = rows.find(row);
    const std::string expected = found == rows.end() ? "" : found->second;
    EXPECT_EQ(screen.Row(row), expected) << "row " << row;
    same = same && screen.Row(row) == expected;
  }
  if (!same) ADD_FAILURE() << "screen:\n" << screen.Dump();
  for (const std::string& problem : screen.problems()) ADD_FAILURE() << "output: " << problem;
}

void ExpectCleanExit(const ProgramRun& run) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
}

// The rows of the progress lines and the summary as a completed run leaves
// them. |lastMarriage| 0: the marriage walk was left out.
std::map<int, std::string> SummaryScreen(int lastIndividual, int lastMarriage, const std::string& summaryLine,
                                         bool exchangeFailed = false) {
  std::map<int, std::string> rows = {
      {2, Blanks(24) + "***    STANDBY   ***"},
      {4, Blanks(24) + "Processing names in"},
      {5, Blanks(19) + "Individual record  RIN #"},
  };
  if (lastIndividual > 0) rows[5] += Blanks(3) + std::to_string(lastIndividual);
  int row = 6;
  if (lastMarriage > 0) {
    rows[8] = Blanks(24) + "Processing names in";
    rows[9] = Blanks(20) + "Marriage record MRIN #" + Blanks(4) + std::to_string(lastMarriage);
    row = 10;
  }
  rows[row + 2] = Blanks(30) + "FINISHED";
  rows[row + 4] = summaryLine;
  rows[row + 6] = Blanks(15) + "Your new files are now ready to use";
  rows[row + 7] = "Run FRCHK.EXE to insure they are good before deleting your old files.";
  row += 8;
  if (exchangeFailed) rows[row++] = "Error in either erasing or killing";
  rows[row + 1] = Blanks(20) + "Press <ENTER> to exit to DOS";
  return rows;
}

// ---------------------------------------------------------------------------
// The full fixture: names in several letter cases, a name no one uses, one
// used only by deleted records, deleted and live records of both kinds, an
// accented name (0x82 is e acute), and an ALPHA.DAT.
//
// Old NAME2.DAT (blank padded, as PAF writes it; its links are not used):
//   1 NAME  2 Smith  3 John  4 SMITH  5 Unused  6 Austin  7 Travis
//   8 Texas  9 USA  10 Renee  11 Dallas  12 Ann
// The walk meets the texts in this order and builds this tree:
//   RIN 1: Smith -> 2 (right of NAME), John -> 3 (left of NAME),
//          Austin -> 4 (left of John), Travis -> 5 (right of Smith),
//          Texas -> 6 (left of Travis), USA -> 7 (right of Travis)
//   RIN 2: deleted
//   RIN 3: SMITH -> 2, Renee -> 8 (R > N, R < S: left of Smith),
//          Austin 4, Travis 5, Texas 6, USA 7, Renee 8 again
//   RIN 4: no texts
//   MRIN 1: Austin 4, Travis 5, Texas 6, USA 7,
//          Ann -> 9 (A < N, A < J, AN < AU: left of Austin)
//   MRIN 2: deleted
// 10 records against 13: "deleted 3".
// ---------------------------------------------------------------------------

const std::string kRenee = "Ren\x82"
                           "e";

Bytes FullOldNames() {
  return Concat({ArbitraryRecord(kNameSize, 90), NameRecord(0, "NAME", 0, ' '), NameRecord(0, "Smith", 0, ' '),
                 NameRecord(0, "John", 0, ' '), NameRecord(0, "SMITH", 0, ' '), NameRecord(0, "Unused", 0, ' '),
                 NameRecord(0, "Austin", 0, ' '), NameRecord(0, "Travis", 0, ' '), NameRecord(0, "Texas", 0, ' '),
                 NameRecord(0, "USA", 0, ' '), NameRecord(0, kRenee, 0, ' '), NameRecord(0, "Dallas", 0, ' '),
                 NameRecord(0, "Ann", 0, ' ')});
}

Bytes DeletedIndividual() {
  // 65535 points past the end of NAME2.DAT: reading it would stop the run.
  return IndividualBuilder(12).Flag('D').Slot(1, 11).Slot(2, 5).Slot(24, 0xFFFF).Build();
}

Bytes DeletedMarriage() { return MarriageBuilder(22).Flag('D').Slot(1, 11).Slot(5, 5).Build(); }

DataSetFiles FullDataSet() {
  return {
      {"name2.dat", {FullOldNames(), kNameSize}},
      {"indiv2.dat",
       {Concat({ArbitraryRecord(kIndividualSize, 1),
                IndividualBuilder(11).Slot(1, 2).Slot(2, 3).Slot(6, 6).Slot(7, 7).Slot(8, 8).Slot(9, 9).Build(),
                DeletedIndividual(),
                IndividualBuilder(13)
                    .Flag('d')
                    .Slot(1, 4)
                    .Slot(2, 10)
                    .Slot(10, 6)
                    .Slot(11, 7)
                    .Slot(12, 8)
                    .Slot(13, 9)
                    .Slot(24, 10)
                    .Build(),
                IndividualBuilder(14).Flag(0x00).Build()}),
        kIndividualSize}},
      {"marr2.dat",
       {Concat({ArbitraryRecord(kMarriageSize, 2),
                MarriageBuilder(21).Slot(1, 6).Slot(2, 7).Slot(3, 8).Slot(4, 9).Slot(5, 12).Build(),
                DeletedMarriage()}),
        kMarriageSize}},
      {"alpha.dat", {BytesOf("ALPHA\r\n\x1a"), 1}},
  };
}

DataSetFiles FullDataSetAfterRun() {
  return {
      {"name2.dat",
       {Concat({NameHeader(10), NameRecord(3, "NAME", 2), NameRecord(8, "Smith", 5), NameRecord(4, "John", 0),
                NameRecord(9, "Austin", 0), NameRecord(6, "Travis", 7), NameRecord(0, "Texas", 0),
                NameRecord(0, "USA", 0), NameRecord(0, kRenee, 0), NameRecord(0, "Ann", 0)}),
        kNameSize}},
      {"indiv2.dat",
       {Concat({ArbitraryRecord(kIndividualSize, 1),
                IndividualBuilder(11).Slot(1, 2).Slot(2, 3).Slot(6, 4).Slot(7, 5).Slot(8, 6).Slot(9, 7).Build(),
                DeletedIndividual(),
                IndividualBuilder(13)
                    .Flag('d')
                    .Slot(1, 2)
                    .Slot(2, 8)
                    .Slot(10, 4)
                    .Slot(11, 5)
                    .Slot(12, 6)
                    .Slot(13, 7)
                    .Slot(24, 8)
                    .Build(),
                IndividualBuilder(14).Flag(0x00).Build()}),
        kIndividualSize}},
      {"marr2.dat",
       {Concat({ArbitraryRecord(kMarriageSize, 2),
                MarriageBuilder(21).Slot(1, 4).Slot(2, 5).Slot(3, 6).Slot(4, 7).Slot(5, 9).Build(),
                DeletedMarriage()}),
        kMarriageSize}},
  };
}

TEST(FullRun, RebuildsTheNameFileAndRepointsEveryLiveRecord) {
  ScratchDirectory data;
  Install(data, FullDataSet());
  const ProgramRun run = RunProgram(kProgram, Typing(FullRunInput(data.path())));
  ExpectCleanExit(run);
  // NAME2.TMP is gone (it is NAME2.DAT now), ALPHA.DAT is erased, deleted
  // records and record 0 of both files are as they were.
  ExpectFiles(data, FullDataSetAfterRun());
}

TEST(FullRun, FinalScreenShowsTheProgressAndTheSummary) {
  ScratchDirectory data;
  Install(data, FullDataSet());
  const ProgramRun run = RunProgram(kProgram, Typing(FullRunInput(data.path())));
  ExpectCleanExit(run);
  const VtScreen screen = ScreenOf(run.output);
  ExpectScreen(screen, SummaryScreen(4, 2, "          You deleted    3  records from your NAME2.DAT file."));
  EXPECT_EQ(screen.TextAt(47, 5, 1), "4");
  EXPECT_EQ(screen.TextAt(47, 9, 1), "2");
}

TEST(FullRun, EndOfInputAtTheExitPromptCountsAsEnter) {
  ScratchDirectory data;
  Install(data, FullDataSet());
  const ProgramRun run = RunProgram(kProgram, Typing(ProceedTo(data.path()) + "7"));
  ExpectCleanExit(run);
  ExpectFiles(data, FullDataSetAfterRun());
}

// ---------------------------------------------------------------------------
// Quitting leaves every file as it was.
// ---------------------------------------------------------------------------

struct QuitCase {
  const char* name;
  std::string input;  // "DIR" stands for the data directory
  int userTerminatedRow;
};

std::string WithDirectory(std::string input, const std::string& directory) {
  const std::size_t at = input.find("DIR");
  if (at != std::string::npos) input.replace(at, 3, directory);
  return input;
}

TEST(Quit, LeavesEveryFileUntouchedAndSaysUserTerminated) {
  // The warning prompt ends at row 14, the menu prompt at row 21; two line
  // breaks later comes "User Terminated ", then the exit prompt two rows on.
  const std::vector<QuitCase> cases = {
      {"Q on the warning screen", "\nQ\n", 16},
      {"q on the warning screen, after keys that do nothing", "\npPx\x01q\n", 16},
      {"q in the menu", std::string("\n") + kCtrlP + "DIR\nq\n", 23},
      {"Q in the menu after choices", std::string("\n") + kCtrlP + "DIR\n1232" "5Q\n", 23},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory data;
    Install(data, FullDataSet());
    const ProgramRun run = RunProgram(kProgram, Typing(WithDirectory(c.input, data.path())));
    ExpectCleanExit(run);
    ExpectFiles(data, FullDataSet());
    const VtScreen screen = ScreenOf(run.output);
    EXPECT_EQ(screen.Row(c.userTerminatedRow), Blanks(27) + "User Terminated") << screen.Dump();
    EXPECT_EQ(screen.TextAt(28, c.userTerminatedRow, 17), "User Terminated  ");
    EXPECT_EQ(screen.Row(c.userTerminatedRow + 1), "");
    EXPECT_EQ(screen.Row(c.userTerminatedRow + 2), Blanks(20) + "Press <ENTER> to exit to DOS");
    EXPECT_TRUE(screen.problems().empty());
  }
}

TEST(Quit, InTheMenuKeepsTheMarkersOfTheChoicesMade) {
  ScratchDirectory data;
  Install(data, FullDataSet());
  const ProgramRun run = RunProgram(kProgram, Typing(ProceedTo(data.path()) + "1232" "5q\n"));
  ExpectCleanExit(run);
  const VtScreen screen = ScreenOf(run.output);
  EXPECT_EQ(screen.Row(5), "    * 1> Add the term 'Co.' to the County names.") << screen.Dump();
  EXPECT_EQ(screen.Row(13), "    * 5> Put 'USA' in level four for United States locations.");
  EXPECT_EQ(screen.Row(21), "      Enter number of your next choice.");
}

// ---------------------------------------------------------------------------
// End of input while a key or a line is awaited is a failed console read:
// the run-time error report and a non-zero exit, nothing written.
// ---------------------------------------------------------------------------

TEST(EndOfInput, AtAPromptStopsWithARunTimeErrorAndTouchesNothing) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"title screen line", ""},
      {"warning screen key", "\n"},
      {"warning screen key after ignored keys", "\npP"},
      {"data directory line", std::string("\n") + kCtrlP},
      {"menu key", std::string("\n") + kCtrlP + "DIR\n"},
      {"county level question", std::string("\n") + kCtrlP + "DIR\n12"},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    ScratchDirectory data;
    Install(data, FullDataSet());
    const ProgramRun run = RunProgram(kProgram, Typing(WithDirectory(input, data.path())));
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.exitStatus, -1) << "ended by signal " << run.signal;
    EXPECT_NE(run.errors.find("Runtime error"), std::string::npos) << run.errors;
    ExpectFiles(data, FullDataSet());
  }
}

// ---------------------------------------------------------------------------
// A small data set: two texts in reverse order of their keys.
//   Old NAME2.DAT: 1 NAME, 2 Brown, 3 Adams (4 records).
//   RIN 1: slot 1 -> Adams, slot 2 -> Brown.
//   New tree: Adams -> 2 (left of NAME), Brown -> 3 (B > A: right of Adams).
// ---------------------------------------------------------------------------

Bytes SmallOldNames() {
  return Concat({ArbitraryRecord(kNameSize, 91), NameRecord(0, "NAME", 0, ' '), NameRecord(0, "Brown", 0, ' '),
                 NameRecord(0, "Adams", 0, ' ')});
}

Bytes SmallIndividuals(std::uint16_t adams, std::uint16_t brown) {
  return Concat({ArbitraryRecord(kIndividualSize, 3), IndividualBuilder(31).Slot(1, adams).Slot(2, brown).Build()});
}

Bytes SmallNewTree() {
  return Concat({NameRecord(2, "NAME", 0), NameRecord(0, "Adams", 3), NameRecord(0, "Brown", 0)});
}

// The small set under the given file names (INDIV2.DAT, MARR2.DAT,
// NAME2.DAT, ALPHA.DAT in this order); an empty alpha name: no ALPHA.DAT.
DataSetFiles SmallDataSet(const std::array<std::string, 4>& names, const Bytes& marriages = {}) {
  DataSetFiles files = {
      {names[0], {SmallIndividuals(3, 2), kIndividualSize}},
      {names[1], {marriages, kMarriageSize}},
      {names[2], {SmallOldNames(), kNameSize}},
  };
  if (!names[3].empty()) files[names[3]] = {BytesOf("index"), 1};
  return files;
}

DataSetFiles SmallDataSetAfterRun(const std::array<std::string, 4>& names, const Bytes& marriages = {},
                                  const Bytes& newNames = Concat({NameHeader(4), SmallNewTree()})) {
  return {
      {names[0], {SmallIndividuals(2, 3), kIndividualSize}},
      {names[1], {marriages, kMarriageSize}},
      {names[2], {newNames, kNameSize}},
  };
}

const std::array<std::string, 4> kLowerCaseNames = {"indiv2.dat", "marr2.dat", "name2.dat", ""};
const std::string kUnchangedSummary = "          You added    0  records to your NAME2.DAT file.";

TEST(SmallRun, UnchangedSizeSaysAddedZeroAndNoAlphaFileIsFine) {
  ScratchDirectory data;
  Install(data, SmallDataSet(kLowerCaseNames));
  const ProgramRun run = RunProgram(kProgram, Typing(FullRunInput(data.path())));
  ExpectCleanExit(run);
  ExpectFiles(data, SmallDataSetAfterRun(kLowerCaseNames));
  ExpectScreen(ScreenOf(run.output), SummaryScreen(1, 0, kUnchangedSummary));
}

TEST(SmallRun, MarriageFileOfFewerThanTwoRecordsIsNotWalked) {
  // A partial second record does not count: the size is taken in whole
  // records, so the walk that would fail on it never starts.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"record 0 only", ArbitraryRecord(kMarriageSize, 4)},
      {"record 0 and a partial record",
       Concat({ArbitraryRecord(kMarriageSize, 4), ArbitraryRecord(kMarriageSize - 1, 5)})},
  };
  for (const auto& [name, marriages] : cases) {
    SCOPED_TRACE(name);
    ScratchDirectory data;
    Install(data, SmallDataSet(kLowerCaseNames, marriages));
    const ProgramRun run = RunProgram(kProgram, Typing(FullRunInput(data.path())));
    ExpectCleanExit(run);
    ExpectFiles(data, SmallDataSetAfterRun(kLowerCaseNames, marriages));
    ExpectScreen(ScreenOf(run.output), SummaryScreen(1, 0, kUnchangedSummary));
  }
}

TEST(SmallRun, IndividualFileWithoutIndividualsShowsNoRecordNumber) {
  // No record is read, so the new name file holds its header and root only.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"record 0 only", ArbitraryRecord(kIndividualSize, 6)},
  };
  for (const auto& [name, individuals] : cases) {
    SCOPED_TRACE(name);
    ScratchDirectory data;
    const DataSetFiles before = {{"indiv2.dat", {individuals, kIndividualSize}},
                                 {"marr2.dat", {{}, kMarriageSize}},
                                 {"name2.dat", {SmallOldNames(), kNameSize}}};
    Install(data, before);
    const ProgramRun run = RunProgram(kProgram, Typing(FullRunInput(data.path())));
    ExpectCleanExit(run);
    DataSetFiles after = before;
    after["name2.dat"].bytes = Concat({NameHeader(2), NameRecord(0, "NAME", 0)});
    ExpectFiles(data, after);
    ExpectScreen(ScreenOf(run.output),
                 SummaryScreen(0, 0, "          You deleted    2  records from your NAME2.DAT file."));
  }
}

// NAME2.TMP outlives a run only when that run did not finish: records may
// point into it, and a run that built on it would re-point them wrongly.
TEST(SmallRun, ANameTmpNoBackupExplainsStopsTheRunBeforeAnythingIsWritten) {
  ScratchDirectory data;
  DataSetFiles files = SmallDataSet(kLowerCaseNames);
  files["name2.tmp"] = {Concat({ArbitraryRecord(kNameSize, 60), ArbitraryRecord(kNameSize, 61)}), kNameSize};
  Install(data, files);
  const ProgramRun run = RunProgram(kProgram, Typing(FullRunInput(data.path())));
  EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun));
  EXPECT_EQ(run.errors,
            ReportHeading(ErrorCode::kUnfinishedRun) +
                "NAME2.TMP is there: a run that did not finish left it, and records may point into it; no backup "
                "of this data set is known here; nothing was changed\n"
                "If another user or another state directory (" +
                std::string(IsWindowsProgram(kProgram) ? "%LOCALAPPDATA%" : "XDG_STATE_HOME") +
                ") made that run, run rollshear-tool "
            "restore the same way. Otherwise put back your own copy of the data files from before that run, then "
            "delete NAME2.TMP.\n");
  ExpectFiles(data, files);
}

TEST(SmallRun, UpperCaseDataSetIsFoundAndKeepsItsNames) {
  const std::vector<std::array<std::string, 4>> cases = {
      {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT", "ALPHA.DAT"},
      {"INDIV2.DAT", "Marr2.Dat", "Name2.Dat", "Alpha.dat"},
  };
  for (const auto& names : cases) {
    SCOPED_TRACE(names[2]);
    ScratchDirectory data;
    Install(data, SmallDataSet(names));
    const ProgramRun run = RunProgram(kProgram, Typing(FullRunInput(data.path())));
    ExpectCleanExit(run);
    // The new name file takes exactly the old one's name; ALPHA.DAT is gone.
    ExpectFiles(data, SmallDataSetAfterRun(names));
  }
}

TEST(SmallRun, OptionFiveSeedsUsaAtRecordTwo) {
  // Old NAME2.DAT: 1 NAME, 2 Brown, 3 Zeta (used by no one), 4 usa.
  // RIN 1: slot 1 -> usa, slot 2 -> Brown; neither slot is a place, so no
  // place edit acts. "usa" is the seeded record 2 (it keeps "USA"), Brown
  // becomes record 3, left of NAME.
  ScratchDirectory data;
  const Bytes oldNames = Concat({ArbitraryRecord(kNameSize, 92), NameRecord(0, "NAME", 0, ' '),
                                 NameRecord(0, "Brown", 0, ' '), NameRecord(0, "Zeta", 0, ' '),
                                 NameRecord(0, "usa", 0, ' ')});
  auto individuals = [](std::uint16_t usa, std::uint16_t brown) {
    return Concat({ArbitraryRecord(kIndividualSize, 3), IndividualBuilder(41).Slot(1, usa).Slot(2, brown).Build()});
  };
  Install(data, {{"name2.dat", {oldNames, kNameSize}}, {"indiv2.dat", {individuals(4, 2), kIndividualSize}},
                 {"marr2.dat", {{}, kMarriageSize}}});
  const ProgramRun run = RunProgram(kProgram, Typing(ProceedTo(data.path()) + "57\n"));
  ExpectCleanExit(run);
  ExpectFiles(data, {{"name2.dat",
                      {Concat({NameHeader(4), NameRecord(3, "NAME", 2), NameRecord(0, "USA", 0),
                               NameRecord(0, "Brown", 0)}),
                       kNameSize}},
                     {"indiv2.dat", {individuals(2, 3), kIndividualSize}},
                     {"marr2.dat", {{}, kMarriageSize}}});
  ExpectScreen(ScreenOf(run.output),
               SummaryScreen(1, 0, "          You deleted    1  records from your NAME2.DAT file."));
}

// ---------------------------------------------------------------------------
// Directories without INDIV2.DAT send the user back to the title screen.
// ---------------------------------------------------------------------------

TEST(DataDirectory, MissingIndividualFileIsReportedThenAGoodDirectoryRuns) {
  // Typed relative to the working directory. "C:PAF" is DOS form and shows
  // as the three rules make it; "missing" is a host path and gains a "/".
  const std::vector<std::pair<std::string, std::string>> notFound = {
      {"C:PAF", "C:\\PAF\\"},
      // The separator added is the host's.
      {"missing", IsWindowsProgram(kProgram) ? "missing\\" : "missing/"},
  };
  ScratchDirectory work;
  ScratchDirectory data;
  Install(data, SmallDataSet(kLowerCaseNames));
  std::string input;
  for (const auto& typed : notFound) input += ProceedTo(typed.first);
  RunOptions options = Typing(input + FullRunInput(data.path()));
  options.workingDirectory = work.path();
  const ProgramRun run = RunProgram(kProgram, options);
  ExpectCleanExit(run);
  ExpectFiles(data, SmallDataSetAfterRun(kLowerCaseNames));

  // Clears: 1 at the start, then per attempt the warning screen, the
  // directory prompt and the message's own. The next warning screen (clear
  // 5, 8) wipes the message with the title drawn over it.
  for (std::size_t attempt = 0; attempt < notFound.size(); ++attempt) {
    SCOPED_TRACE(notFound[attempt].first);
    const VtScreen screen = ScreenOf(OutputBeforeClear(run.output, static_cast<int>(5 + 3 * attempt)));
    ExpectScreen(screen, {
                             {5, Blanks(35) + "ROLL SHEAR"},
                             {6, Blanks(30) + "Version 2.1, 5 Dec 1994"},
                             {10, Blanks(19) + "Removes unused names from PAF NAME2.DAT file"},
                             {12, Blanks(21) + "Data Files not found in " + notFound[attempt].second},
                             {14, Blanks(27) + "Press <ENTER> to continue"},
                         });
  }
}

// ---------------------------------------------------------------------------
// NAME2.DAT that cannot be replaced: a bind mount over it, in a mount
// namespace of the program's own, makes the rename of NAME2.TMP onto it
// fail with EBUSY. Once the program has ended, the mount is gone: the cause
// is mended, and the completion finishes the run.
// ---------------------------------------------------------------------------

TEST(Exchange, AFailedExchangeIsAFailureAndTheCompletionFinishesTheRun) {
  std::string why;
  if (!BindMountBlocksErase(why)) GTEST_SKIP() << "cannot make a rename fail for real here: " << why;
  const std::array<std::string, 4> names = {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT", "ALPHA.DAT"};
  ScratchDirectory data, elsewhere, state;
  Install(data, SmallDataSet(names));
  // The mounted file shows the same bytes, so the run reads the old names.
  WriteFileBytes(elsewhere / "NAME2.DAT", SmallOldNames());
  RunOptions options = Typing(FullRunInput(data.path()));
  options.environment["XDG_STATE_HOME"] = state.path();
  options.bindMounts = {{elsewhere / "NAME2.DAT", data / "NAME2.DAT"}};
  const ProgramRun run = RunProgram(kProgram, options);
  EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kExchangeFailed));
  const std::string directory = data.path() + "/";
  EXPECT_EQ(run.errors, ReportHeading(ErrorCode::kExchangeFailed) +
                            "NAME2.TMP could not take the place of NAME2.DAT: the walk is complete, every record "
                            "points into NAME2.TMP, and ALPHA.DAT is kept\n"
                            "Once the cause is mended, finish the run with: rollshear-tool complete '" +
                            directory + "'. Or put the data set back as it was before the run with: "
                            "rollshear-tool restore '" + directory + "'\n");
  // NAME2.TMP was created in the letter case of INDIV2.DAT.
  ExpectFiles(data, {
                        {"INDIV2.DAT", {SmallIndividuals(2, 3), kIndividualSize}},
                        {"MARR2.DAT", {{}, kMarriageSize}},
                        {"NAME2.DAT", {SmallOldNames(), kNameSize}},
                        {"NAME2.TMP", {Concat({NameHeader(4), SmallNewTree()}), kNameSize}},
                        {"ALPHA.DAT", {BytesOf("index"), 1}},
                    });
  std::map<int, std::string> rows = SummaryScreen(1, 0, kUnchangedSummary, true);
  rows.erase(std::prev(rows.end()));  // no exit prompt: the run failed
  ExpectScreen(ScreenOf(run.output), rows);

  const ProgramRun completed = RunWithStateHome(kTool, {"complete", data.path()}, state.path());
  EXPECT_EQ(completed.exitStatus, 0) << completed.errors;
  ExpectFiles(data, SmallDataSetAfterRun(names));
}

TEST(Exchange, AnAlphaIndexThatCannotBeErasedIsAllThatIsLeft) {
  std::string why;
  if (!BindMountBlocksErase(why)) GTEST_SKIP() << "cannot make an erase fail for real here: " << why;
  const std::array<std::string, 4> names = {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT", "ALPHA.DAT"};
  ScratchDirectory data, elsewhere, state;
  Install(data, SmallDataSet(names));
  WriteFileBytes(elsewhere / "ALPHA.DAT", BytesOf("index"));
  RunOptions options = Typing(FullRunInput(data.path()));
  options.environment["XDG_STATE_HOME"] = state.path();
  options.bindMounts = {{elsewhere / "ALPHA.DAT", data / "ALPHA.DAT"}};
  const ProgramRun run = RunProgram(kProgram, options);
  EXPECT_EQ(run.exitStatus, 104);
  EXPECT_EQ(run.errors, "Runtime error 104: erase failed, ALPHA.DAT\nThe rebuild is complete and the data set is "
                        "whole; only ALPHA.DAT remains to be deleted. Delete it: PAF makes it again.\n");
  DataSetFiles after = SmallDataSetAfterRun(names);
  after["ALPHA.DAT"] = {BytesOf("index"), 1};
  ExpectFiles(data, after);

  const ProgramRun checked = RunWithStateHome(kTool, {"check", data.path()}, state.path());
  EXPECT_EQ(checked.exitStatus, 0) << checked.output << checked.errors;
}

// ---------------------------------------------------------------------------
// The companion tool.
// ---------------------------------------------------------------------------

TEST(Tool, UsageErrorsExitWithStatusTwo) {
  // The commands' synopses, or for an unknown command where they are.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "sample DIR"},
      {{"sample"}, "sample DIR"},
      {{"frobnicate", "x"}, "Try 'rollshear-tool --help'."},
      {{"sample", "a", "b"}, "sample DIR"},
  };
  for (const auto& [arguments, told] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ScratchDirectory work;
    RunOptions options;
    options.arguments = arguments;
    options.workingDirectory = work.path();
    const ProgramRun run = RunProgram(kTool, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.errors.find(told), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(DirectoryEntries(work.path()).empty());
  }
}

std::uint16_t Uint16At(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The text of a name record as the program reads it, trailing blanks and
// NULs dropped and upper-cased: texts that must be one and the same.
std::string KeyText(const Bytes& names, std::uint16_t record) {
  std::string text;
  for (std::size_t i = 2; i < 19; ++i) text += static_cast<char>(names.at(record * kNameSize + i));
  text.erase(text.find_last_not_of(std::string("\0 ", 2)) + 1);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Checks one record file of the generated set after the run: record 0 and
// deleted records unchanged; in live records only the slots changed, and
// each still names the same text (ignoring letter case) in the new file.
template <std::size_t N>
void ExpectRepointed(const Bytes& before, const Bytes& after, std::size_t size, std::size_t flagByte,
                     const std::array<std::size_t, N>& slotBytes, const Bytes& oldNames, const Bytes& newNames) {
  ASSERT_EQ(before.size(), after.size());
  const std::size_t newRecords = newNames.size() / kNameSize;
  for (std::size_t record = 0; record * size < before.size(); ++record) {
    SCOPED_TRACE("record " + std::to_string(record));
    const Bytes old(before.begin() + record * size, before.begin() + (record + 1) * size);
    Bytes now(after.begin() + record * size, after.begin() + (record + 1) * size);
    if (record == 0 || old[flagByte] == 'D') {
      EXPECT_TRUE(SameBytes(old, now, size));
      continue;
    }
    for (std::size_t low : slotBytes) {
      SCOPED_TRACE("slot byte " + std::to_string(low));
      const std::uint16_t oldPointer = Uint16At(old, low);
      const std::uint16_t newPointer = Uint16At(now, low);
      EXPECT_EQ(oldPointer == 0, newPointer == 0);
      if (oldPointer == 0 || newPointer == 0) continue;
      ASSERT_LT(newPointer, newRecords);
      EXPECT_EQ(KeyText(newNames, newPointer), KeyText(oldNames, oldPointer));
      now[low] = old[low];
      now[low + 1] = old[low + 1];
    }
    EXPECT_TRUE(SameBytes(old, now, size)) << "bytes outside the slots";
  }
}

TEST(Tool, SampleDataSetRunsThroughTheProgram) {
  ScratchDirectory work;
  const std::string directory = work / "nested/sample";
  RunOptions options;
  options.arguments = {"sample", directory};
  const ProgramRun made = RunProgram(kTool, options);
  ASSERT_EQ(made.exitStatus, 0) << made.errors;
  const std::vector<std::string> sampleFiles = {"alpha.dat", "indiv2.dat", "marr2.dat", "name2.dat"};
  ASSERT_EQ(DirectoryEntries(directory), sampleFiles);
  const Bytes individuals = ReadFileBytes(directory + "/indiv2.dat");
  const Bytes marriages = ReadFileBytes(directory + "/marr2.dat");
  const Bytes oldNames = ReadFileBytes(directory + "/name2.dat");

  const ProgramRun run = RunProgram(kProgram, Typing(FullRunInput(directory)));
  ExpectCleanExit(run);
  const std::vector<std::string> afterRun = {"indiv2.dat", "marr2.dat", "name2.dat"};
  EXPECT_EQ(DirectoryEntries(directory), afterRun);
  const Bytes newNames = ReadFileBytes(directory + "/name2.dat");
  ASSERT_EQ(newNames.size() % kNameSize, 0u);
  const auto newRecords = static_cast<std::int64_t>(newNames.size() / kNameSize);
  const auto oldRecords = static_cast<std::int64_t>(oldNames.size() / kNameSize);
  ASSERT_LT(newRecords, oldRecords) << "the sample holds unused and case-duplicate names";
  EXPECT_TRUE(SameBytes(NameHeader(newRecords), Bytes(newNames.begin(), newNames.begin() + kNameSize), kNameSize));
  EXPECT_EQ(KeyText(newNames, 1), "NAME");

  ExpectRepointed(individuals, ReadFileBytes(directory + "/indiv2.dat"), kIndividualSize, kIndividualFlag,
                  kIndividualSlotBytes, oldNames, newNames);
  ExpectRepointed(marriages, ReadFileBytes(directory + "/marr2.dat"), kMarriageSize, kMarriageFlag,
                  kMarriageSlotBytes, oldNames, newNames);
  const VtScreen screen = ScreenOf(run.output);
  const std::string count = std::to_string(oldRecords - newRecords);
  EXPECT_EQ(screen.Row(14), "          You deleted " + Blanks(4 - std::min<std::size_t>(4, count.size())) + count +
                                "  records from your NAME2.DAT file.")
      << screen.Dump();
}

}  // namespace
}  // namespace rollshear::testing
