// The place-name edits of the option menu, run through the built rollshear
// on data sets spelled out byte by byte: every file is compared with the
// bytes the test states. Each expected name file is the tree the walk builds,
// worked out by hand in the walk's order (individuals in record order, slots
// ascending, then marriages); keys compare upper-cased, NUL before any other
// byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/program_runner.h"
#include "tests/support/vt_screen.h"

namespace rollshear::testing {
namespace {

const std::string kProgram = ROLLSHEAR_PROGRAM;

// The menu keys with their level answers, then "7" to begin.
std::string RunInput(const std::string& directory, const std::string& menuKeys) {
  return MenuRunInput(directory, menuKeys + "7");
}

void ExpectCleanExit(const ProgramRun& run) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
}

// Every data set here has a marriage walk, so the summary line stands on
// row 14: progress up to row 9, two breaks, "FINISHED", a break.
constexpr int kSummaryRow = 14;

void ExpectSummary(const ProgramRun& run, const std::string& line) {
  VtScreen screen;
  screen.Feed(run.output);
  EXPECT_EQ(screen.Row(kSummaryRow), line) << screen.Dump();
  EXPECT_TRUE(screen.problems().empty());
}

// Slot number and pointer of the slots of one record that hold a text.
using Slots = std::vector<std::pair<int, std::uint16_t>>;

// A record file: an arbitrary record 0, then records 1, 2, ... with these
// slots. The seeds depend only on the record number, so a record before and
// after a run differs in its slots alone.
Bytes RecordFileOf(const RecordLayout& layout, std::uint8_t seed, std::initializer_list<Slots> records) {
  Bytes bytes = ArbitraryRecord(layout.size, seed);
  std::uint8_t recordSeed = static_cast<std::uint8_t>(seed * 10 + 1);
  for (const Slots& slots : records) {
    RecordBuilder record(layout, recordSeed++);
    for (const auto& [slot, pointer] : slots) record.Slot(slot, pointer);
    const Bytes built = record.Build();
    bytes.insert(bytes.end(), built.begin(), built.end());
  }
  return bytes;
}

// INDIV2.DAT with RIN 1, 2, ...
Bytes Individuals(std::initializer_list<Slots> records) { return RecordFileOf(kIndividualLayout, 1, records); }

// MARR2.DAT with MRIN 1, 2, ...
Bytes Marriages(std::initializer_list<Slots> records) { return RecordFileOf(kMarriageLayout, 2, records); }

// An old NAME2.DAT as PAF writes it: an arbitrary record 0, then the texts
// blank padded from record 1 on; its links are never followed.
Bytes OldNames(std::initializer_list<std::string_view> texts) {
  Bytes bytes = ArbitraryRecord(kNameSize, 90);
  for (std::string_view text : texts) {
    const Bytes record = NameRecord(0, text, 0, ' ');
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

DataSetFiles DataSet(const Bytes& names, const Bytes& individuals, const Bytes& marriages) {
  return {
      {"name2.dat", {names, kNameSize}},
      {"indiv2.dat", {individuals, kIndividualSize}},
      {"marr2.dat", {marriages, kMarriageSize}},
  };
}

// One run of the program on |before| with |menuKeys|.
struct EditCase {
  const char* name;
  std::string menuKeys;
  DataSetFiles after;
  std::string summary;
};

void RunCase(const DataSetFiles& before, const EditCase& c) {
  SCOPED_TRACE(std::string(c.name) + ", keys " + c.menuKeys + "7");
  ScratchDirectory data;
  Install(data, before);
  const ProgramRun run = RunProgram(kProgram, Typing(RunInput(data.path(), c.menuKeys)));
  ExpectCleanExit(run);
  ExpectFiles(data, c.after);
  ExpectSummary(run, c.summary);
}

// ---------------------------------------------------------------------------
// Options 1 and 2: county terms, with the answers birth & death "2",
// christening "3", burial "2".
//
// Old NAME2.DAT (19 records):
//   1 NAME  2 Adams County  3 Texas  4 Washington  5 Acadia Parish
//   6 Louisiana  7 Caddo Co.  8 La  9 Juneau Co.  10 Alaska  11 Agana Co.
//   12 Guam  13 Kent County  14 District of Colu  15 York Co.  16 Ontario
//   17 Cook County  18 Harris County
// Places (county slot / the slot classified, one level higher):
//   RIN 1  place 1  7 Adams County / 8 Texas             S: edited
//          place 2  11 Adams County: level 2, not the christening county
//                   12 Washington / 13 Texas             S: edited; were
//                   slot 11 edited, Washington (a state name) would make
//                   it S too
//          place 3  15 Acadia Parish / 16 Louisiana      P: edited
//          place 4  19 Caddo Co. / 20 La                 P: edited
//   RIN 2  place 1  Juneau Co. / Alaska, place 2 (12/13) Agana Co. / Guam,
//          place 3  Kent County / District of Colu, place 4 York Co. /
//          Ontario: all N, all kept
//   RIN 3  place 1  7 Cook County / 8 no text (pointer 0): N, kept, although
//                   slot 9 holds Texas
//          place 2  12 Harris County / 13 Texas          S: edited
//   MRIN 1          2 Adams County / 3 Texas             S: edited
// ---------------------------------------------------------------------------

Bytes CountyOldNames() {
  return OldNames({"NAME", "Adams County", "Texas", "Washington", "Acadia Parish", "Louisiana", "Caddo Co.", "La",
                   "Juneau Co.", "Alaska", "Agana Co.", "Guam", "Kent County", "District of Colu", "York Co.",
                   "Ontario", "Cook County", "Harris County"});
}

DataSetFiles CountyDataSet() {
  return DataSet(CountyOldNames(),
                 Individuals({
                     {{7, 2}, {8, 3}, {11, 2}, {12, 4}, {13, 3}, {15, 5}, {16, 6}, {19, 7}, {20, 8}},
                     {{7, 9}, {8, 10}, {12, 11}, {13, 12}, {15, 13}, {16, 14}, {19, 15}, {20, 16}},
                     {{7, 17}, {9, 3}, {12, 18}, {13, 3}},
                 }),
                 Marriages({{{2, 2}, {3, 3}}}));
}

// The five county texts that the options edit, as each option leaves them.
struct EditedCounties {
  std::string adams;       // RIN 1 slot 7, MRIN 1 slot 2
  std::string washington;  // RIN 1 slot 12
  std::string acadia;      // RIN 1 slot 15
  std::string caddo;       // RIN 1 slot 19
  std::string harris;      // RIN 3 slot 12
};

// Both options give the same tree shape, since every comparison on the way
// is decided before the edited ends of the texts:
//   RIN 1: Adams.. 2 (left of NAME), Texas 3 (right of NAME),
//          Adams County 4 (right of 2: "ADAMS " and "ADAMS CO" sort after
//          "ADAMS" and "ADAMS CO."), Washington.. 5 (right of Texas),
//          Acadia.. 6 (left of 2), Louisiana 7 (right of 4),
//          Caddo.. 8 (left of 7), La 9 (LA < LOUISIANA, right of Caddo)
//   RIN 2: Juneau Co. 10 (left of La), Alaska 11 (left of Caddo),
//          Agana Co. 12 (AG < AL: left of Alaska), Guam 13 (left of Juneau),
//          Kent County 14 (right of Juneau), District of Colu 15 (left of
//          Guam), York Co. 16 (right of Washington), Ontario 17 (left of
//          Texas)
//   RIN 3: Cook County 18 (CO > CA, then left down to District of Colu),
//          Texas 3, Harris.. 19 (right of Guam), Texas 3
//   MRIN 1: Adams.. 2, Texas 3
// 20 records against 19: "added 1".
DataSetFiles CountyDataSetAfter(const EditedCounties& edited) {
  return DataSet(Concat({NameHeader(20),
                         NameRecord(2, "NAME", 3),
                         NameRecord(6, edited.adams, 4),
                         NameRecord(17, "Texas", 5),
                         NameRecord(0, "Adams County", 7),
                         NameRecord(0, edited.washington, 16),
                         NameRecord(0, edited.acadia, 0),
                         NameRecord(8, "Louisiana", 0),
                         NameRecord(11, edited.caddo, 9),
                         NameRecord(10, "La", 0),
                         NameRecord(13, "Juneau Co.", 14),
                         NameRecord(12, "Alaska", 0),
                         NameRecord(0, "Agana Co.", 0),
                         NameRecord(15, "Guam", 19),
                         NameRecord(0, "Kent County", 0),
                         NameRecord(18, "District of Colu", 0),
                         NameRecord(0, "York Co.", 0),
                         NameRecord(0, "Ontario", 0),
                         NameRecord(0, "Cook County", 0),
                         NameRecord(0, edited.harris, 0)}),
                 Individuals({
                     {{7, 2}, {8, 3}, {11, 4}, {12, 5}, {13, 3}, {15, 6}, {16, 7}, {19, 8}, {20, 9}},
                     {{7, 10}, {8, 11}, {12, 12}, {13, 13}, {15, 14}, {16, 15}, {19, 16}, {20, 17}},
                     {{7, 18}, {9, 3}, {12, 19}, {13, 3}},
                 }),
                 Marriages({{{2, 2}, {3, 3}}}));
}

TEST(CountyTerms, OnlyCountiesOfStatesWithCountiesOrParishesChangeAtTheLevelsGiven) {
  const std::vector<EditCase> cases = {
      // Texas is S: " County" goes and " Co." follows the name; a bare name
      // gains " Co.". Louisiana and La are P: " Parish" is cut and " Co."
      // dropped, then " Par." follows the name.
      {"option 1 adds the county and parish terms", "1232",
       CountyDataSetAfter({"Adams Co.", "Washington Co.", "Acadia Par.", "Caddo Par.", "Harris Co."}),
       "          You added    1  records to your NAME2.DAT file."},
      // The same places lose their terms, cut at the term's blank; the bare
      // name Washington has none to lose.
      {"option 2 removes the county and parish terms", "2232",
       CountyDataSetAfter({"Adams", "Washington", "Acadia", "Caddo", "Harris"}),
       "          You added    1  records to your NAME2.DAT file."},
  };
  for (const EditCase& c : cases) RunCase(CountyDataSet(), c);
}

// One county text before a state with counties and before one with
// parishes takes each term: what the text came to before one state is not
// what it comes to before the other.
//   RIN 1: Adams Co. 2 (left of NAME), Nebraska 3 (right of NAME)
//   RIN 2: Adams Co Par. 4 ("ADAMS CO " < "ADAMS CO.": left of 2),
//          La 5 (right of 2)
TEST(CountyTerms, OneCountyTextBeforeACountyStateAndAParishStateTakesEachTerm) {
  const DataSetFiles before = DataSet(OldNames({"NAME", "Adams Co", "Nebraska", "La"}),
                                      Individuals({{{7, 2}, {8, 3}}, {{7, 2}, {8, 4}}}), Marriages({{}}));
  const DataSetFiles after =
      DataSet(Concat({NameHeader(6), NameRecord(2, "NAME", 3), NameRecord(4, "Adams Co.", 5),
                      NameRecord(0, "Nebraska", 0), NameRecord(0, "Adams Co Par.", 0), NameRecord(0, "La", 0)}),
              Individuals({{{7, 2}, {8, 3}}, {{7, 4}, {8, 5}}}), Marriages({{}}));
  RunCase(before, {"option 1", "1222", after, "          You added    1  records to your NAME2.DAT file."});
}

// ---------------------------------------------------------------------------
// Option 3 alone: state names to codes. Level-3 slots follow the birth &
// death answer alone; level-4 slots of individuals act when any answer is
// "4"; the marriage place follows the birth & death answer for both slots.
//
// Old NAME2.DAT (11 records):
//   1 NAME  2 Texas  3 Vermont  4 Calif.  5 Wyoming  6 N.Y.  7 England
//   8 Ont.  9 Kansas  10 Ohio
// RIN 1: 8 Texas, 9 Vermont, 12 Calif., 13 Wyoming, 16 N.Y., 17 England,
//        20 Ont., 21 Texas.  MRIN 1: 3 Kansas, 4 Ohio.
// The codes: Texas TX, Vermont VT (row VT before MONT), Calif. CA, Wyoming
// MN ("MIN" comes first), N.Y. NY, Ont. NT (row NT before ON), Kansas KS,
// Ohio OH; England matches no row.
// ---------------------------------------------------------------------------

DataSetFiles StateNameDataSet() {
  return DataSet(OldNames({"NAME", "Texas", "Vermont", "Calif.", "Wyoming", "N.Y.", "England", "Ont.", "Kansas",
                           "Ohio"}),
                 Individuals({{{8, 2}, {9, 3}, {12, 4}, {13, 5}, {16, 6}, {17, 7}, {20, 8}, {21, 2}}}),
                 Marriages({{{3, 9}, {4, 10}}}));
}

TEST(StateCodes, OptionThreeActsOnTheLevelsTheAnswersSelect) {
  const std::vector<EditCase> cases = {
      // Birth & death 3, christening 4, burial 3: level 3 and level 4 of all
      // four individual places; of the marriage only slot 3.
      //   RIN 1: TX 2 (right of NAME), VT 3 (right of TX), CA 4 (left of
      //          NAME), MN 5 (right of CA), NY 6 (NY > NAME, left of TX),
      //          England 7 (left of MN), NT 8 (left of NY), TX 2
      //   MRIN 1: KS 9 (right of England), Ohio 10 (right of NY)
      // 11 records as before.
      {"birth & death 3, christening 4", "3343",
       DataSet(Concat({NameHeader(11), NameRecord(4, "NAME", 2), NameRecord(6, "TX", 3), NameRecord(0, "VT", 0),
                       NameRecord(0, "CA", 5), NameRecord(7, "MN", 0), NameRecord(8, "NY", 10),
                       NameRecord(0, "England", 9), NameRecord(0, "NT", 0), NameRecord(0, "KS", 0),
                       NameRecord(0, "Ohio", 0)}),
               Individuals({{{8, 2}, {9, 3}, {12, 4}, {13, 5}, {16, 6}, {17, 7}, {20, 8}, {21, 2}}}),
               Marriages({{{3, 9}, {4, 10}}})),
       "          You added    0  records to your NAME2.DAT file."},
      // Birth & death 4, christening and burial 3: no level-3 slot, every
      // level-4 slot; of the marriage only slot 4.
      //   RIN 1: Texas 2 (right of NAME), VT 3 (right of Texas), Calif. 4
      //          (left of NAME), MN 5 (right of Calif.), N.Y. 6 ("N." < "NA",
      //          right of MN), England 7 (left of MN), Ont. 8 (left of
      //          Texas), TX 9 (TX > TEXAS, left of VT)
      //   MRIN 1: Kansas 10 (right of England), OH 11 (left of Ont.)
      // 12 records against 11.
      {"birth & death 4, christening and burial 3", "3433",
       DataSet(Concat({NameHeader(12), NameRecord(4, "NAME", 2), NameRecord(8, "Texas", 3), NameRecord(9, "VT", 0),
                       NameRecord(0, "Calif.", 5), NameRecord(7, "MN", 6), NameRecord(0, "N.Y.", 0),
                       NameRecord(0, "England", 10), NameRecord(11, "Ont.", 0), NameRecord(0, "TX", 0),
                       NameRecord(0, "Kansas", 0), NameRecord(0, "OH", 0)}),
               Individuals({{{8, 2}, {9, 3}, {12, 4}, {13, 5}, {16, 6}, {17, 7}, {20, 8}, {21, 9}}}),
               Marriages({{{3, 10}, {4, 11}}})),
       "          You added    1  records to your NAME2.DAT file."},
  };
  for (const EditCase& c : cases) RunCase(StateNameDataSet(), c);
}

// ---------------------------------------------------------------------------
// Option 4 alone, all answers "3": level-3 slots only, marriage slot 3.
//
// Old NAME2.DAT (9 records): 1 NAME  2 tx  3 DC  4 BC  5 TX.  6 XX  7 Ny
// 8 OH
// RIN 1: 8 tx, 9 OH (level 4: kept), 12 DC, 16 BC, 20 TX. (three
//        characters: kept)
// RIN 2: 8 DC, 12 XX (no code: kept), 16 Ny
// MRIN 1: 3 OH, 4 tx (level 4: kept)
// "DC" becomes the 20 characters "District of Columbia" without a NUL: it
// equals no node, so each occurrence is a node of its own holding the first
// 16 characters. "BC" becomes "British Columbia" and one NUL.
//   RIN 1: Texas 2 (right of NAME), OH 3 (left of Texas), District of
//          Colu 4 (left of NAME), British Columbia 5 (left of 4), TX. 6
//          (right of Texas)
//   RIN 2: District of Colu 7 ("M" after the node's NUL at 17: right of 4),
//          XX 8 (right of TX.), New York 9 (NEW > NAME, left of OH)
//   MRIN 1: Ohio 10 (OHIO > OH: right of OH), tx 11 (TX < TX.: left of TX.)
// 12 records against 9: "added 3".
// ---------------------------------------------------------------------------

TEST(StateNames, OptionFourSpellsOutTwoLetterCodesOnly) {
  const DataSetFiles before =
      DataSet(OldNames({"NAME", "tx", "DC", "BC", "TX.", "XX", "Ny", "OH"}),
              Individuals({{{8, 2}, {9, 8}, {12, 3}, {16, 4}, {20, 5}}, {{8, 3}, {12, 6}, {16, 7}}}),
              Marriages({{{3, 8}, {4, 2}}}));
  RunCase(before,
          {"option 4, all answers 3", "4333",
           DataSet(Concat({NameHeader(12), NameRecord(4, "NAME", 2), NameRecord(3, "Texas", 6),
                           NameRecord(9, "OH", 10), NameRecord(5, "District of Colu", 7),
                           NameRecord(0, "British Columbia", 0), NameRecord(11, "TX.", 8),
                           NameRecord(0, "District of Colu", 0), NameRecord(0, "XX", 0),
                           NameRecord(0, "New York", 0), NameRecord(0, "Ohio", 0), NameRecord(0, "tx", 0)}),
                   Individuals({{{8, 2}, {9, 3}, {12, 4}, {16, 5}, {20, 6}}, {{8, 7}, {12, 8}, {16, 9}}}),
                   Marriages({{{3, 10}, {4, 11}}})),
           "          You added    3  records to your NAME2.DAT file."});
}

// ---------------------------------------------------------------------------
// County and state edits on one slot: county answer 3 and state answer 3
// for birth & death make slot 8 (and 16, and marriage slot 3) both the
// county and the state level. The state edit sees the text as the county
// edit left it.
//
// Old NAME2.DAT (6 records): 1 NAME  2 Cal  3 Texas  4 OH Co.  5 Ohio
// RIN 1: 8 Cal / 9 Texas (S), 16 OH Co. / 17 Ohio (S).
// MRIN 1: 3 OH Co. / 4 Texas (S).
// ---------------------------------------------------------------------------

TEST(CountyAndStateEdits, StateEditTakesTheTextAsTheCountyEditLeftIt) {
  const DataSetFiles before = DataSet(OldNames({"NAME", "Cal", "Texas", "OH Co.", "Ohio"}),
                                      Individuals({{{8, 2}, {9, 3}, {16, 4}, {17, 5}}}),
                                      Marriages({{{3, 4}, {4, 3}}}));
  const std::vector<EditCase> cases = {
      // Cal gains " Co."; "Cal Co." is no state name ("CAL" counts only as
      // the whole text), while Cal alone would have become CA. OH Co.
      // already ends in its term and matches no row.
      //   Cal Co. 2 (left of NAME), Texas 3 (right), OH Co. 4 (left of
      //   Texas), Ohio 5 ("OHI" > "OH ": right of OH Co.); MRIN: 4, 3.
      {"options 1 and 3", "13333333",
       DataSet(Concat({NameHeader(6), NameRecord(2, "NAME", 3), NameRecord(0, "Cal Co.", 0),
                       NameRecord(4, "Texas", 0), NameRecord(0, "OH Co.", 5), NameRecord(0, "Ohio", 0)}),
               Individuals({{{8, 2}, {9, 3}, {16, 4}, {17, 5}}}), Marriages({{{3, 4}, {4, 3}}})),
       "          You added    0  records to your NAME2.DAT file."},
      // OH Co. loses its term, and the code OH left behind becomes Ohio; as
      // read, "OH Co." has more than two characters and would stay.
      //   Cal 2 (left of NAME), Texas 3 (right), Ohio 4 (left of Texas) for
      //   slots 16 and 17 alike; MRIN: 4, 3. 5 records against 6.
      {"options 2 and 4", "23334333",
       DataSet(Concat({NameHeader(5), NameRecord(2, "NAME", 3), NameRecord(0, "Cal", 0), NameRecord(4, "Texas", 0),
                       NameRecord(0, "Ohio", 0)}),
               Individuals({{{8, 2}, {9, 3}, {16, 4}, {17, 4}}}), Marriages({{{3, 4}, {4, 3}}})),
       "          You deleted    1  records from your NAME2.DAT file."},
  };
  for (const EditCase& c : cases) RunCase(before, c);
}

// ---------------------------------------------------------------------------
// Option 5: level 4 of every place whose level 3 names a United States
// state points to the seeded record 2, "USA".
//
// Old NAME2.DAT (8 records): 1 NAME  2 Illinois  3 United States  4 usa
// 5 Ontario  6 Canada  7 Texas
// RIN 1: place 1  8 Illinois, 9 United States: marked
//        place 2  12 Texas, 13 no text: marked, gains record 2
//        place 3  16 Ontario, 17 Canada: not marked
//        place 4  20 no text, 21 usa: never marked; usa is record 2 anyway
// RIN 2: place 1  8 Ontario, 9 Canada; place 2  13 Canada: no marks, and
//        none left over from RIN 1's places 1 and 2
// MRIN 1: 3 Texas, 4 no text: marked, bytes 16-17 become 2, 0
// MRIN 2: 3 Ontario, 4 Canada: no mark left over from MRIN 1
// The new file starts with NAME (right link 2) and USA; the walk adds
//   RIN 1: Illinois 3 (left of NAME), United States 4 (UN < US: left of
//          USA), Texas 5 (left of United States), Ontario 6 (left of
//          Texas), Canada 7 (left of Illinois), usa 2
//   RIN 2, MRIN 1, MRIN 2: Ontario 6, Canada 7, Texas 5
// United States keeps node 4 although its slot now points to 2, so the
// file has 8 records as before: "added 0".
// ---------------------------------------------------------------------------

TEST(UsaLevel, OptionFivePointsLevelFourOfStatePlacesToTheUsaRecord) {
  const DataSetFiles before =
      DataSet(OldNames({"NAME", "Illinois", "United States", "usa", "Ontario", "Canada", "Texas"}),
              Individuals({{{8, 2}, {9, 3}, {12, 7}, {16, 5}, {17, 6}, {21, 4}}, {{8, 5}, {9, 6}, {13, 6}}}),
              Marriages({{{3, 7}}, {{3, 5}, {4, 6}}}));
  RunCase(before,
          {"option 5", "5",
           DataSet(Concat({NameHeader(8), NameRecord(3, "NAME", 2), NameRecord(4, "USA", 0),
                           NameRecord(7, "Illinois", 0), NameRecord(5, "United States", 0),
                           NameRecord(6, "Texas", 0), NameRecord(0, "Ontario", 0), NameRecord(0, "Canada", 0)}),
                   Individuals({{{8, 3}, {9, 2}, {12, 5}, {13, 2}, {16, 6}, {17, 7}, {21, 2}},
                                {{8, 6}, {9, 7}, {13, 7}}}),
                   Marriages({{{3, 5}, {4, 2}}, {{3, 6}, {4, 7}}})),
           "          You added    0  records to your NAME2.DAT file."});
}

// ---------------------------------------------------------------------------
// Option 6: level 4 holding "USA" (case-sensitive, anywhere) loses its text.
//
// Old NAME2.DAT (8 records): 1 NAME  2 Texas  3 USA  4 The USA  5 Usa
// 6 United States  7 Ontario
// RIN 1: place 1  8 Texas, 9 USA: marked
//        place 2  12 Texas, 13 The USA: marked
//        place 3  16 Texas, 17 Usa: kept
//        place 4  20 Ontario, 21 USA: marked (level 3 plays no part)
// RIN 2: place 1  8 Texas, 9 United States: kept, no mark left over;
//        place 2  13 Usa: kept
// MRIN 1: 3 Texas, 4 USA: marked, bytes 16-17 become 0, 0
// MRIN 2: 4 United States: kept
// Every text is still placed before the marks are applied:
//   RIN 1: Texas 2 (right of NAME), USA 3 (right of Texas), The USA 4
//          (TH < US: left of USA), Usa 3, Ontario 5 (left of Texas), USA 3
//   RIN 2: Texas 2, United States 6 (UN < US, UN > TH: right of The USA),
//          Usa 3
// The USA keeps node 4 with no slot pointing to it. 7 records against 8.
// ---------------------------------------------------------------------------

TEST(UsaLevel, OptionSixClearsLevelFourHoldingUsaButStillPlacesItsText) {
  const DataSetFiles before =
      DataSet(OldNames({"NAME", "Texas", "USA", "The USA", "Usa", "United States", "Ontario"}),
              Individuals({{{8, 2}, {9, 3}, {12, 2}, {13, 4}, {16, 2}, {17, 5}, {20, 7}, {21, 3}},
                           {{8, 2}, {9, 6}, {13, 5}}}),
              Marriages({{{3, 2}, {4, 3}}, {{4, 6}}}));
  RunCase(before,
          {"option 6", "6",
           DataSet(Concat({NameHeader(7), NameRecord(0, "NAME", 2), NameRecord(5, "Texas", 3),
                           NameRecord(4, "USA", 0), NameRecord(0, "The USA", 6), NameRecord(0, "Ontario", 0),
                           NameRecord(0, "United States", 0)}),
                   Individuals({{{8, 2}, {12, 2}, {16, 2}, {17, 3}, {20, 5}}, {{8, 2}, {9, 6}, {13, 3}}}),
                   Marriages({{{3, 2}}, {{4, 6}}})),
           "          You deleted    1  records from your NAME2.DAT file."});
}

// ---------------------------------------------------------------------------
// Option 3 in one run, option 4 in the next on its result, all answers "4":
// the codes the first run wrote come back as the names of the code list.
//
// Old NAME2.DAT (7 records): 1 NAME  2 Texas  3 new york
// 4 District of Colu  5 British Columbia  6 England
// RIN 1: 9 Texas, 13 new york, 17 District of Colu, 21 British Columbia
// RIN 2: 9 England (no row: kept), 13 Texas
// MRIN 1: 4 Texas
// ---------------------------------------------------------------------------

TEST(StateCodesAndNames, CodesWrittenByOneRunAreSpelledOutByTheNext) {
  const Bytes individuals = Individuals({{{9, 2}, {13, 3}, {17, 4}, {21, 5}}, {{9, 6}, {13, 2}}});
  const Bytes marriages = Marriages({{{4, 2}}});
  const std::vector<EditCase> runs = {
      // TX 2 (right of NAME), NY 3 (left of TX), DC 4 (left of NAME), BC 5
      // (left of DC), England 6 (right of DC), TX 2 twice (RIN 2 and the
      // marriage's level 4); 7 records as before.
      {"first run, option 3", "3444",
       DataSet(Concat({NameHeader(7), NameRecord(4, "NAME", 2), NameRecord(3, "TX", 0), NameRecord(0, "NY", 0),
                       NameRecord(5, "DC", 6), NameRecord(0, "BC", 0), NameRecord(0, "England", 0)}),
               individuals, marriages),
       "          You added    0  records to your NAME2.DAT file."},
      // Texas 2, New York 3 (NEW < TEXAS), District of Colu 4, British
      // Columbia 5, England 6 (E > D): the same shape and pointers.
      {"second run, option 4", "4444",
       DataSet(Concat({NameHeader(7), NameRecord(4, "NAME", 2), NameRecord(3, "Texas", 0),
                       NameRecord(0, "New York", 0), NameRecord(5, "District of Colu", 6),
                       NameRecord(0, "British Columbia", 0), NameRecord(0, "England", 0)}),
               individuals, marriages),
       "          You added    0  records to your NAME2.DAT file."},
  };
  ScratchDirectory data;
  Install(data, DataSet(OldNames({"NAME", "Texas", "new york", "District of Colu", "British Columbia", "England"}),
                        individuals, marriages));
  for (const EditCase& run : runs) {
    SCOPED_TRACE(std::string(run.name) + ", keys " + run.menuKeys + "7");
    const ProgramRun done = RunProgram(kProgram, Typing(RunInput(data.path(), run.menuKeys)));
    ExpectCleanExit(done);
    ExpectFiles(data, run.after);
    ExpectSummary(done, run.summary);
  }
}

}  // namespace
}  // namespace rollshear::testing
