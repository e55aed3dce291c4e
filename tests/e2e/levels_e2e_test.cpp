// The built rollshear-tool's levels through pipes, on small data sets
// spelled out byte by byte, and the warnings preview and rebuild give when
// the level answers contradict what those sets' places say.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/run_error.h"
#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/json_reader.h"
#include "tests/support/place_sets.h"
#include "tests/support/program_runner.h"

namespace rollshear::testing {
namespace {

// Drives the tool as a separate program and judges it by exit status, output, errors and the files
// left behind. The place sets come from TheSets or are built in a test; PlacesSet writes one into
// scratch directories, and Tool or RebuildOf runs a command on it. Text output is compared with
// stated lines, JSON is parsed and read field by field. Where a command must leave the data alone,
// FilesIn takes a snapshot before the run and another after it. The tests share no files, since
// each builds its own PlacesSet.
const std::string kTool = ROLLSHEAR_TOOL;

// The state directory is passed on each call, so the backups of a run land in the test's scratch
// space and can be looked for there.
ProgramRun Tool(std::vector<std::string> arguments, const std::string& stateHome) {
  return RunWithStateHome(kTool, std::move(arguments), stateHome);
}

using Files = std::map<std::string, Bytes>;

// A data set of |places| in a directory of its own, and a state directory
// for the backups.
struct PlacesSet {
  // The members are declared below but are constructed before this body runs, so the directory
  // exists when the files are written. The three files come from one TypedPlaces, which keeps the
  // name pointers in the records in step with the name file.
  explicit PlacesSet(const TypedPlaces& places) {
    WriteFileBytes(data / "indiv2.dat", places.Individuals());
    WriteFileBytes(data / "marr2.dat", places.Marriages());
    WriteFileBytes(data / "name2.dat", places.Names());
  }
  // The tool prints a directory with a closing slash, although the tests pass data.path() without
  // one. Expected texts must therefore use this form, and arguments the plain path.
  std::string Directory() const { return data.path() + "/"; }

  ScratchDirectory data;
  // Kept apart from the data directory, so that a backup never shows up as a difference when the
  // data files are compared.
  ScratchDirectory state;
};

struct NamedSet {
  const char* name;
  TypedPlaces places;
};

// The order matters: the first LevelsTest pairs its cases with these sets by index. A set added or
// moved here needs the same change there, while the preview test looks the sets up by name.
std::vector<NamedSet> TheSets() {
  return {{"county-state-usa", AllTypedAs(kCountyStateUsa)},
          {"township-county-state", AllTypedAs(kTownshipCountyState)},
          {"half-and-half", AllTypedAs(HalfAndHalf())},
          {"abroad", AllTypedAs(kAbroad)},
          {"christenings-otherwise",
           PlacesOf(kCountyStateUsa, kTownshipCountyState, kCountyStateUsa, kCountyStateUsa)}};
}

// The lines of |text| wider than a terminal of 80 columns.
std::vector<std::string> WideLines(const std::string& text) {
  // Only lines closed by a newline are looked at; text after the last newline is not measured.
  std::vector<std::string> wide;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    std::size_t columns = 0;
    // Counts characters and not bytes: a UTF-8 continuation byte has the top bits 10 and adds
    // nothing. The two bytes C3 B1 of an n with tilde thus count as one column. A line of exactly
    // 80 columns still passes.
    for (char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    if (columns > 80) wide.push_back(line);
  }
  return wide;
}

// ---------------------------------------------------------------------------
// levels
// ---------------------------------------------------------------------------

// What levels says of one group of places, as its JSON gives it.
struct GroupAnswers {
  // An empty string stands for a JSON null, which the levels lambda in the test below turns into
  // the same empty string.
  const char* states;    // the answer, or "" for none
  const char* stateEvidence;
  const char* counties;
  const char* countyEvidence;
};

// Checks the JSON of levels for each set, group by group and then for the combined answers. A set
// typed one way throughout must give clear evidence. An even mix must give "unclear" and places
// abroad "none", both without an answer.
TEST(LevelsTest, SuggestsForEachSetTheAnswersItsPlacesAreTypedFor) {
  // State at level 3 with the county one below it at level 2; the township form pushes both up by
  // one, to 4 and 3.
  const GroupAnswers usual = {"3", "clear", "2", "clear"};
  const GroupAnswers townships = {"4", "clear", "3", "clear"};
  const GroupAnswers mixed = {"", "unclear", "", "unclear"};
  const GroupAnswers none = {"", "none", "", "none"};
  struct Case {
    const char* set;
    std::array<GroupAnswers, 4> groups;  // birth & death, christening, burial, marriage
    // Three answers, for birth & death, christening and burial. Marriage has none of its own, so
    // four groups give three numbers: with only the christenings typed as townships, the counties
    // come to "2,3,2".
    const char* countyLevels;  // "" for none
    const char* stateLevels;
    std::size_t notes;
  };
  const std::vector<Case> cases = {
      {"county-state-usa", {usual, usual, usual, usual}, "2,2,2", "3,3,3", 0},
      {"township-county-state", {townships, townships, townships, townships}, "3,3,3", "4,4,4", 0},
      {"half-and-half", {mixed, mixed, mixed, mixed}, "", "", 0},
      {"abroad", {none, none, none, none}, "", "", 0},
      // A state edit with these answers acts on levels 3 and 4 of every
      // individual place: a note says so.
      {"christenings-otherwise", {usual, townships, usual, usual}, "2,3,2", "3,4,3", 1},
  };
  const std::vector<NamedSet> sets = TheSets();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.set);
    // Guards the pairing by index: if the two lists drift apart, the test stops here and does not
    // judge a set by another set's answers. The std::string makes this a comparison of text, not
    // of pointers.
    ASSERT_EQ(sets[i].name, std::string(c.set));
    PlacesSet files(sets[i].places);
    const Files before = FilesIn(files.data.path());
    const ProgramRun run = Tool({"levels", files.data.path(), "--json"}, files.state.path());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(FilesIn(files.data.path()), before) << "levels writes nothing";
    const Json json = JsonReader(run.output).ReadAll();
    EXPECT_EQ(json["directory"].text, files.Directory());
    EXPECT_EQ(json["stop"].kind, Json::kNull);
    // Reads a null answer as an empty string, so that one comparison serves both the sets with an
    // answer and those without.
    const auto levels = [](const Json& answers) { return answers.kind == Json::kNull ? "" : answers.text; };
    EXPECT_EQ(levels(json["countyLevels"]), c.countyLevels);
    EXPECT_EQ(levels(json["stateLevels"]), c.stateLevels);
    EXPECT_EQ(json["notes"].items.size(), c.notes);
    // An ASSERT, because the loop below indexes four groups and must not run past a shorter list.
    ASSERT_EQ(json["groups"].items.size(), 4u);
    // The order in which the JSON lists its groups, and the order of Case::groups too; the names
    // are checked against the output as well as used for the trace.
    const std::array<const char*, 4> names = {"birth & death", "christening", "burial", "marriage"};
    for (std::size_t g = 0; g < 4; ++g) {
      const Json& group = json["groups"].items[g];
      SCOPED_TRACE(names[g]);
      EXPECT_EQ(group["places"].text, names[g]);
      EXPECT_EQ(levels(group["states"]["answer"]), c.groups[g].states);
      EXPECT_EQ(group["states"]["evidence"].text, c.groups[g].stateEvidence);
      EXPECT_EQ(levels(group["counties"]["answer"]), c.groups[g].counties);
      EXPECT_EQ(group["counties"]["evidence"].text, c.groups[g].countyEvidence);
    }
  }
}

// Births and deaths mostly typed with the state at level 3, and one
// individual typed the other way: the answer stands, and the places that
// contradict it are named with their record and slot, every byte of their
// texts shown as dump shows it.
TEST(LevelsTest, ReadsAsAdviceAndNamesThePlacesThatContradictIt) {
  TypedPlaces places;
  // Nine individuals drawn from six places: the index runs 0 to 5 and then 0 to 2 again. They
  // become RIN 1 to 9, each with only its first place filled, so the group counts one place per
  // individual.
  for (int i = 0; i < 9; ++i) places.Individual({kCountyStateUsa[static_cast<std::size_t>(i % 6)], {}, {}, {}});
  // RIN 10 is the one contradiction, which makes 9 of 10 places agree: exactly the share that
  // still counts as clear. One more such individual would give 9 of 11 and lose the answer. The
  // literal is split after \xA4 because the "a" that follows is a hex digit and would be read as
  // part of the escape.
  places.Individual({TypedPlace{"Las Cruces", "Do\xA4" "a Ana Twp", "Do\xA4" "a Ana", "New Mexico"}, {}, {}, {}});
  // A single marriage place that names no state, so that the marriage group has a place but no
  // evidence, unlike the christening and burial groups, which have no places at all.
  places.Marriage(kAbroad[0]);
  PlacesSet files(places);
  const ProgramRun run = Tool({"levels", files.data.path()}, files.state.path());
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::string dir = files.Directory();
  // The whole text is compared, so any change of wording, spacing or count shows here. The byte A4
  // in the file must come out as C3 B1. Christening and burial have no places, hence the question
  // marks in "2,?,?" and "3,?,?".
  EXPECT_EQ(run.output,
            "Levels of the places in " + dir + " (nothing was written)\n"
            "\n"
            "Birth & death places (individual places 1 and 3): 10 places\n"
            "  States:   at level 3 in 9 of 10 places: answer 3 (clear)\n"
            "            at level 4: 1, at both: 0, naming no state: 0\n"
            "  Counties: at level 2 in 9 of 10 places: answer 2 (clear)\n"
            "            at level 3: 1, at both: 0\n"
            "            with a county or parish term: 5 at level 2, 0 at level 3\n"
            "  \"USA\" or no text at level 4: 9 places\n"
            "  States at level 3, for instance:\n"
            "    RIN 1 slot 8: \"Springfield\", \"Sangamon\", \"Illinois\", \"USA\"\n"
            "  States at level 4, against answer 3 (the first few):\n"
            "    RIN 10 slot 9: \"Las Cruces\", \"Do\xC3\xB1" "a Ana Twp\", \"Do\xC3\xB1" "a Ana\", \"New Mexico\"\n"
            "  Counties at level 2, for instance:\n"
            "    RIN 1 slot 7: \"Springfield\", \"Sangamon\", \"Illinois\", \"USA\"\n"
            "  Counties at level 3, against answer 2 (the first few):\n"
            "    RIN 10 slot 8: \"Las Cruces\", \"Do\xC3\xB1" "a Ana Twp\", \"Do\xC3\xB1" "a Ana\", \"New Mexico\"\n"
            "\n"
            "Christening places (individual place 2): 0 places\n"
            "\n"
            "Burial places (individual place 4): 0 places\n"
            "\n"
            "Marriage places (the birth & death answers govern them): 1 place\n"
            "  States:   no evidence: no place names a state at level 3 or 4\n"
            "            at both: 0, naming no state: 1\n"
            "  Counties: no evidence: no place names a county below a state at level 2 or 3\n"
            "            at both: 0\n"
            "            with a county or parish term: 0 at level 2, 0 at level 3\n"
            "  \"USA\" or no text at level 4: 1 place\n"
            "\n"
            "Answers the places point to, for birth & death, christening and burial places:\n"
            "  Counties: 2,?,?  (?: no clear answer, look at the places)\n"
            "  States:   3,?,?  (?: no clear answer, look at the places)\n"
            "\n"
            "Evidence is clear where at least 9 in 10 of the places that point to an answer\n"
            "point to the same one, and at least 5 places do.\n");
  // The same places in the JSON, the texts decoded for display.
  const Json json = JsonReader(Tool({"levels", files.data.path(), "--json"}, files.state.path()).output).ReadAll();
  // Examples are grouped by the level at which the state was found, so key "4" holds those against
  // answer 3. The at(0) throws on an empty list, where an index would read past its end.
  const Json& contradicting = json["groups"].items[0]["states"]["examples"]["4"].items.at(0);
  // The file is reported in capitals, though the test wrote it as indiv2.dat.
  EXPECT_EQ(contradicting["file"].text, "INDIV2.DAT");
  EXPECT_EQ(contradicting["record"].number, 10);
  EXPECT_EQ(contradicting["slot"].number, 9);
  EXPECT_EQ(contradicting["texts"].items.at(1).text, "Do\xC3\xB1" "a Ana Twp");
  EXPECT_EQ(json["groups"].items[0]["states"]["atLevel"]["3"].number, 9);
  EXPECT_EQ(json["groups"].items[0]["countiesWithTerm"]["2"].number, 5);
  EXPECT_EQ(json["clearWhen"]["shareOf"].number, 9);
}

TEST(LevelsTest, EveryLineFitsAnEightyColumnTerminal) {
  for (const NamedSet& set : TheSets()) {
    SCOPED_TRACE(set.name);
    PlacesSet files(set.places);
    const ProgramRun run = Tool({"levels", files.data.path()}, files.state.path());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    // Comparing with an empty list, and not just asking for a count, makes a failure print the
    // lines that are too wide.
    EXPECT_EQ(WideLines(run.output), std::vector<std::string>()) << run.output;
  }
  // Four texts of 16 characters each do not fit one line.
  TypedPlaces wide;
  // On one line this example would take 96 columns: 18 for the indent and "RIN 1 slot 8: ", four
  // quoted texts of 18, and three separators of 2. With the last text moved down, the first line
  // ends at column 77. Level 3 must name a state, or the place would not be listed as an example
  // at slot 8.
  wide.Individual(
      {TypedPlace{"Abcdefghijklmnop", "Abcdefghijklm Co", "District of Colu", "United States Am"}, {}, {}, {}});
  PlacesSet files(wide);
  const ProgramRun run = Tool({"levels", files.data.path()}, files.state.path());
  EXPECT_EQ(WideLines(run.output), std::vector<std::string>()) << run.output;
  // Pins where the line breaks: between two texts, after the comma, with the rest indented by six
  // blanks.
  EXPECT_TRUE(Contains(run.output,
                       "\n    RIN 1 slot 8: \"Abcdefghijklmnop\", \"Abcdefghijklm Co\", \"District of Colu\",\n"
                       "      \"United States Am\"\n"))
      << run.output;
}

// A NAME2.TMP means records may point into two name files: the places are
// not judged, as a run would not start.
TEST(LevelsTest, ASetARunDidNotFinishIsNotJudged) {
  PlacesSet files(AllTypedAs(kCountyStateUsa));
  // A finished, readable set apart from this one extra file, so its presence alone must cause the
  // refusal.
  WriteFileBytes(files.data / "name2.tmp", NameHeader(2));
  const Files before = FilesIn(files.data.path());
  const ProgramRun run = Tool({"levels", files.data.path()}, files.state.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.errors.starts_with("The places cannot be read as a run would read them: ")) << run.errors;
  EXPECT_TRUE(Contains(run.errors, "NAME2.TMP")) << run.errors;
  // The reason belongs on the error stream only; in text mode the normal output must not repeat
  // it. With --json it is given in "stop", which is null for a set that was judged.
  EXPECT_FALSE(Contains(run.output, "cannot be read")) << run.output;
  const ProgramRun json = Tool({"levels", files.data.path(), "--json"}, files.state.path());
  EXPECT_EQ(json.exitStatus, 1);
  EXPECT_EQ(JsonReader(json.output).ReadAll()["stop"].kind, Json::kString) << json.output;
  EXPECT_EQ(FilesIn(files.data.path()), before);
}

// ---------------------------------------------------------------------------
// The warnings of preview and rebuild
// ---------------------------------------------------------------------------

std::string WarningsOf(const std::vector<std::string>& lines, const std::string& directory) {
  // With no warnings there is no heading either. Callers put this result in front of "Preview of a
  // run on ", so an empty string makes them demand that the output begin with the preview itself.
  if (lines.empty()) return "";
  std::string block = "Warning: the places of the data set contradict the level answers given:\n";
  for (const std::string& line : lines) block += "  " + line + "\n";
  return block + "See the places with: rollshear-tool levels " + directory + "\n";
}

// Each case is run twice with the same options, as text and as JSON. A warning needs an answer
// that was given and clear evidence for another level, so the half-and-half and abroad sets and a
// run with --usa alone stay silent.
TEST(LevelWarnings, PreviewWarnsExactlyWhenTheAnswersContradictClearEvidence) {
  struct Case {
    const char* set;
    std::vector<std::string> options;
    // The lines as the text output shows them, including the bracketed one that explains why a
    // birth & death answer brings up marriage places. Each set has six individuals with a birth
    // and a death, hence 12 places there and 6 in each other group.
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"county-state-usa",
       {"--county", "add", "--county-levels", "2,2,2", "--state", "codes", "--state-levels", "3,3,3"},
       {}},
      {"county-state-usa", {"--state", "codes", "--state-levels", "4,3,3"},
       {"birth & death states are at level 3 in 12 of 12 places; you answered 4",
        "marriage states are at level 3 in 6 of 6 places; you answered 4",
        "(the birth & death answers govern marriage places)"}},
      {"township-county-state", {"--county", "remove", "--county-levels", "2,3,3", "--usa", "add"},
       {"birth & death counties are at level 3 in 12 of 12 places; you answered 2",
        "marriage counties are at level 3 in 6 of 6 places; you answered 2",
        "(the birth & death answers govern marriage places)"}},
      // Answers the places do not decide, or that no option asks for.
      {"half-and-half", {"--county", "add", "--county-levels", "3,2,3", "--state", "names", "--state-levels", "4,3,4"},
       {}},
      {"abroad", {"--state", "codes", "--state-levels", "4,4,4"}, {}},
      {"county-state-usa", {"--usa", "remove"}, {}},
      {"christenings-otherwise", {"--state", "codes", "--state-levels", "3,3,3"},
       {"christening states are at level 4 in 6 of 6 places; you answered 3"}},
  };
  std::map<std::string, TypedPlaces> sets;
  for (NamedSet& set : TheSets()) sets.emplace(set.name, set.places);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + ::testing::PrintToString(c.options));
    // A name that TheSets does not have throws here and fails the test, where operator[] would
    // quietly make an empty set.
    PlacesSet files(sets.at(c.set));
    std::vector<std::string> arguments = {"preview", files.data.path()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun text = Tool(arguments, files.state.path());
    EXPECT_EQ(text.exitStatus, 0) << text.errors;
    const std::string warnings = WarningsOf(c.warnings, files.Directory());
    // The match starts at the first byte and runs into the preview's heading, so it catches a
    // missing warning, an extra one and one in the wrong place.
    EXPECT_TRUE(text.output.starts_with(warnings + "Preview of a run on ")) << text.output;
    arguments.push_back("--json");
    const Json json = JsonReader(Tool(arguments, files.state.path()).output).ReadAll();
    std::vector<std::string> given;
    for (const Json& warning : json["levelWarnings"].items) given.push_back(warning["text"].text);
    std::vector<std::string> expected = c.warnings;
    // The JSON carries only the warnings themselves, so the explaining line is taken out before
    // the two lists are compared.
    std::erase(expected, "(the birth & death answers govern marriage places)");
    EXPECT_EQ(given, expected);
  }
}

// Where records may point into two name files the places are not judged:
// the preview and the run stop as a run does, and warn of nothing, even
// with --strict-levels.
TEST(LevelWarnings, NoneWhereARunDidNotFinish) {
  PlacesSet files(AllTypedAs(kCountyStateUsa));
  WriteFileBytes(files.data / "name2.tmp", NameHeader(2));
  const Files before = FilesIn(files.data.path());
  // Every answer contradicts the set, whose states stand at level 3. Were the places judged,
  // warnings would have to appear, so their absence means something.
  const std::vector<std::string> wrong = {"--state", "codes", "--state-levels", "4,4,4"};
  std::vector<std::string> preview = {"preview", files.data.path()};
  preview.insert(preview.end(), wrong.begin(), wrong.end());
  const ProgramRun previewed = Tool(preview, files.state.path());
  EXPECT_EQ(previewed.exitStatus, 1);
  EXPECT_TRUE(previewed.output.starts_with("Preview of a run on ")) << previewed.output;
  std::vector<std::string> rebuild = {"rebuild", files.data.path(), "--strict-levels"};
  rebuild.insert(rebuild.end(), wrong.begin(), wrong.end());
  const ProgramRun rebuilt = Tool(rebuild, files.state.path());
  // The status must be that of the unfinished run even with --strict-levels given: the refusal
  // over levels does not come into play when the places are not judged.
  EXPECT_EQ(rebuilt.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun)) << "the run's own stop";
  EXPECT_TRUE(rebuilt.output.starts_with(files.Directory() + ": not rebuilt, status " +
                                         std::to_string(ExitStatus(ErrorCode::kUnfinishedRun)) + "\n"))
      << rebuilt.output;
  EXPECT_EQ(FilesIn(files.data.path()), before);
}

// The places are judged on the files as the run reads them, before its
// walks: a run that would stop still has its answers held against them.
TEST(LevelWarnings, PreviewWarnsAlsoOfARunThatWouldStop) {
  const TypedPlaces places = AllTypedAs(kCountyStateUsa);
  PlacesSet files(places);
  Bytes individuals = places.Individuals();
  // Adding kIndividualSize skips record 0, so this is a byte of RIN 1. Slot 1 is not one of the
  // place slots (levels 2 to 4 of the first place are slots 7 to 9), so the evidence stays at 12
  // of 12 while the pointer becomes 255, as the message below states.
  individuals[kIndividualSize + kIndividualSlotBytes[0]] = 0xFF;  // slot 1 of RIN 1: beyond the end
  WriteFileBytes(files.data / "indiv2.dat", individuals);
  const ProgramRun run =
      Tool({"preview", files.data.path(), "--state", "names", "--state-levels", "4,3,3"}, files.state.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.output.starts_with(WarningsOf({"birth & death states are at level 3 in 12 of 12 places; you "
                                                 "answered 4",
                                                 "marriage states are at level 3 in 6 of 6 places; you answered 4",
                                                 "(the birth & death answers govern marriage places)"},
                                                files.Directory()) +
                                     "Preview of a run on "))
      << run.output;
  // The stop is told on the error stream, while the warnings and the preview stay on the normal
  // output.
  EXPECT_TRUE(run.errors.starts_with("The run would stop: INDIV2.DAT record 1 slot 1 points to name record 255"))
      << run.errors;
}

// Takes several directories because rebuild accepts a list of them; they go before the options in
// the order given, which is also the order in which the test expects the results.
ProgramRun RebuildOf(const std::vector<std::string>& directories, const std::vector<std::string>& options,
                     const std::string& stateHome) {
  std::vector<std::string> arguments = {"rebuild"};
  arguments.insert(arguments.end(), directories.begin(), directories.end());
  arguments.insert(arguments.end(), options.begin(), options.end());
  return Tool(arguments, stateHome);
}

// The warnings come before the run; the run goes on unless
// --strict-levels is given, which leaves that data set as it was.
TEST(LevelWarnings, RebuildWarnsFirstAndStopsOnlyWhenStrict) {
  const std::vector<std::string> wrong = {"--state", "codes", "--state-levels", "4,4,4"};
  const std::string warned = "birth & death states are at level 3 in 12 of 12 places; you answered 4";
  {
    // This run really rewrites its files, so it has a set of its own and ends with the block; the
    // strict runs below start from fresh sets.
    PlacesSet files(AllTypedAs(kCountyStateUsa));
    const ProgramRun run = RebuildOf({files.data.path()}, wrong, files.state.path());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(run.output.starts_with("Warning: the places of the data set contradict the level answers given:\n"
                                       "  " + warned + "\n"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "\n" + files.Directory() + ": You ")) << run.output;
    EXPECT_FALSE(DirectoryEntries(files.state.path()).empty()) << "the run made its backup";
  }
  // The same answers "4,4,4" are wrong for this set, with states at level 3, and right for the
  // next, with states at level 4. One command thus shows that a refusal does not hold up the sets
  // after it.
  PlacesSet refused(AllTypedAs(kCountyStateUsa));
  PlacesSet agreeing(AllTypedAs(kTownshipCountyState));
  const Files before = FilesIn(refused.data.path());
  // One state directory for the whole command, since both data sets are rebuilt by a single run of
  // the tool.
  ScratchDirectory state;
  std::vector<std::string> strict = wrong;
  strict.push_back("--strict-levels");
  const ProgramRun run = RebuildOf({refused.data.path(), agreeing.data.path()}, strict, state.path());
  // One refused set is enough for a failing status, although the second set is rebuilt and the
  // count at the end says 1 of 2.
  EXPECT_EQ(run.exitStatus, 1) << "the first DIR that was not rebuilt";
  EXPECT_EQ(FilesIn(refused.data.path()), before) << "nothing was changed";
  const std::string warnings = WarningsOf({warned, "christening states are at level 3 in 6 of 6 places; you answered 4",
                                           "burial states are at level 3 in 6 of 6 places; you answered 4",
                                           "marriage states are at level 3 in 6 of 6 places; you answered 4",
                                           "(the birth & death answers govern marriage places)"},
                                          refused.Directory());
  EXPECT_TRUE(run.output.starts_with(warnings + refused.Directory() + ": not rebuilt, status 1\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "\n" + agreeing.Directory() + ": You ")) << run.output;
  EXPECT_TRUE(run.output.ends_with("Rebuilt 1 of 2 data sets.\n")) << run.output;
  // An exact match, so the set that was rebuilt must add nothing to the error stream.
  EXPECT_EQ(run.errors, "rollshear-tool rebuild: the places of " + refused.Directory() +
                            " contradict the level answers given (--strict-levels); nothing was changed\n"
                            "See the places with: rollshear-tool levels " + refused.Directory() + "\n");
  // The lambda is called on the spot and adds --json to a copy of the options. The refused set can
  // be used again because the strict run left it unchanged.
  const ProgramRun json = RebuildOf({refused.data.path()}, [&] {
    std::vector<std::string> options = strict;
    options.push_back("--json");
    return options;
  }(), state.path());
  // The first element is copied out. A reference would dangle, as the parsed document is a
  // temporary that ends with this statement.
  const Json outcome = JsonReader(json.output).ReadAll().items.at(0);
  EXPECT_EQ(outcome["status"].number, 1);
  // Four warnings, one for each group, against five lines in the text: the explaining line is
  // again not part of the JSON.
  EXPECT_EQ(outcome["levelWarnings"].items.size(), 4u);
  EXPECT_EQ(outcome["levelWarnings"].items[0]["text"].text, warned);
  EXPECT_EQ(outcome["levelWarnings"].items[0]["answered"].text, "4");
  EXPECT_EQ(outcome["levelWarnings"].items[0]["evidence"].text, "3");
  EXPECT_EQ(FilesIn(refused.data.path()), before);
}

}  // namespace
}  // namespace rollshear::testing
