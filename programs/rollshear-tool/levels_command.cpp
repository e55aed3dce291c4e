// levels: which answers to the level questions the places of a data set
// point to, with the counts, examples and the places that contradict them.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/backup.h"
#include "app/data_files.h"
#include "app/unfinished_run.h"
#include "paf/data_file_names.h"
#include "places/county_terms.h"
#include "places/state_codes.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "platform/text_wrap.h"
#include "programs/rollshear-tool/commands.h"
#include "survey/data_set_check.h"
#include "survey/level_evidence.h"
#include "survey/text_display.h"

namespace rollshear {
namespace {

// Both the parser in Run and the Command entry take this array, so the options accepted and the
// options registered stay the same.
constexpr std::array<OptionSpec, 1> kOptions = {{{"json", false}}};

// The limit for example lines and wrapped sentences; the verdict and count lines are printed
// without being measured.
constexpr std::size_t kColumns = 80;
// Shown on the terminal: of the places an answer points to, and of those
// that contradict it.
constexpr std::size_t kExamplesShown = 1;
constexpr std::size_t kContradictionsShown = kExamplesKept;

// The order of the suggestions and notes, in text and JSON alike. PrintGroup has its own order,
// with states first.
constexpr std::array<LevelQuestion, 2> kQuestions = {LevelQuestion::kCounties, LevelQuestion::kStates};

// An empty text has no first character to change and comes back as it is.
std::string Capitalized(std::string text) {
  if (!text.empty()) text[0] = UpperCaseChar(text[0]);
  return text;
}

// "at level 3 in 12 of 12 places: answer 3 (clear)".
std::string VerdictOf(const QuestionEvidence& question, const char* named) {
  const char low = LowestAnswer(question.question);
  const char high = HighestAnswer(question.question);
  // Without evidence there are no counts worth showing, so this case comes first and names only
  // the two levels that were looked at.
  if (question.evidence == Evidence::kNone) {
    return std::string("no evidence: no place names ") + named + " at level " + low + " or " + high;
  }
  // A blank answer means that places do point somewhere but neither level wins. Both counts are
  // then given: with 6 and 5 places and Pointing() at 11, the states line reads "at level 3 in 6
  // of 11 places, at level 4 in 5: no clear answer".
  if (question.answer == ' ') {
    return std::string("at level ") + low + " in " + WithThousands(question.places[0]) + " of " +
           WithThousands(question.Pointing()) + " places, at level " + high + " in " +
           WithThousands(question.places[1]) + ": no clear answer";
  }
  // An answer can be present while the evidence is still short of clear, so the closing words
  // depend on the evidence and not on the answer.
  return std::string("at level ") + question.answer + " in " +
         WithThousands(question.PointingTo(question.answer)) + " of " + WithThousands(question.Pointing()) +
         " places: answer " + question.answer + (question.evidence == Evidence::kClear ? " (clear)" : " (not clear)");
}

// "at level 4: 0, at both: 0", the counts the verdict leaves out.
std::string OthersOf(const QuestionEvidence& question) {
  std::string others;
  // With an answer, the verdict gave only that level's count and the other one is added here.
  // Without an answer the verdict has already given both, or said there are none, and only the
  // count for both levels at once remains.
  if (question.answer != ' ') {
    const char other = question.answer == LowestAnswer(question.question) ? HighestAnswer(question.question)
                                                                           : LowestAnswer(question.question);
    others = std::string("at level ") + other + ": " + WithThousands(question.PointingTo(other)) + ", ";
  }
  return others + "at both: " + WithThousands(question.both);
}

// A place's texts as dump shows them, after its record and the slot in
// question, on lines of at most 80 columns broken between two texts.
std::string ExampleLines(const PlaceExample& example) {
  // The head of the line names the record and slot; the texts are then added one by one, and a
  // full line is moved to the result before the next text starts a new one.
  std::string line = std::string("    ") + (example.kind == kIndividual ? "RIN " : "MRIN ") +
                     std::to_string(example.record) + " slot " + std::to_string(example.slot) + ":";
  std::string lines;
  for (std::size_t level = 0; level < example.texts.size(); ++level) {
    const NameText& text = example.texts[level];
    std::string shown = text.empty() ? "(no text)" : QuotedBytes(text);
    if (level + 1 < example.texts.size()) shown += ",";
    // The 1 is the blank before the text, and the comma is already part of the text's width. On a
    // line of 70 columns a text of 9 still fits, making 80, while one of 10 moves down. The first
    // text stays beside its record whatever its width, and a single text is never split, so a very
    // long one can pass the limit.
    if (level > 0 && TextColumns(line) + 1 + TextColumns(shown) > kColumns) {
      lines += line + "\n";
      // Five blanks here and the one added before each text put continued texts at column seven, a
      // little inside the record's own indent of four.
      line = "     ";
    }
    line += " " + shown;
  }
  return lines + line + "\n";
}

void PrintExamples(const std::vector<PlaceExample>& examples, std::size_t most, const std::string& heading) {
  // Leaving before the heading is printed keeps a heading from standing over nothing.
  if (examples.empty()) return;
  std::printf("  %s:\n", heading.c_str());
  for (std::size_t i = 0; i < std::min(most, examples.size()); ++i) {
    std::fputs(ExampleLines(examples[i]).c_str(), stdout);
  }
}

// The places an answer points to: "States at level 3, for example", and
// those that contradict the answer the group points to.
void PrintExamplesOf(const QuestionEvidence& question, const char* word) {
  // The index picks a list of examples, and AnswerAt gives the answer that list belongs to; the
  // two must keep the same order.
  for (std::size_t which = 0; which < 2; ++which) {
    const char answer = question.AnswerAt(which);
    const std::string places = Capitalized(word) + " at level " + answer;
    // Only a group with an answer can have places against it. With answer 3, the level 3 places
    // are headed "for instance" and the level 4 places "against answer 3"; with no answer, both
    // lists count as plain instances and one place of each is shown.
    if (question.answer == ' ' || answer == question.answer) {
      PrintExamples(question.examples[which], kExamplesShown, places + ", for instance");
    } else {
      PrintExamples(question.examples[which], kContradictionsShown,
                    places + ", against answer " + question.answer + " (the first few)");
    }
  }
}

// "Birth & death places (individual places 1 and 3): 12 places".
std::string GroupHeading(const GroupEvidence& group) {
  std::vector<std::string> numbers;
  for (const RecordPlace& place : kRecordPlaces) {
    if (place.event == group.event) numbers.push_back(std::to_string(place.place));
  }
  // Each group's event needs an entry in kRecordPlaces, marriage included, because numbers[0] is
  // read before the marriage wording replaces the result. Two entries are the most this phrase can
  // name.
  std::string which = numbers.size() == 1 ? "individual place " + numbers[0]
                                          : "individual places " + numbers[0] + " and " + numbers[1];
  if (group.event == PlaceEvent::kMarriage) which = "the birth & death answers govern them";
  return Capitalized(EventName(group.event)) + " places (" + which + "): " + Plural(group.places, "place");
}

void PrintGroup(const GroupEvidence& group) {
  std::printf("\n%s\n", GroupHeading(group).c_str());
  // An empty group shows its heading with the count of zero and no verdicts, since each line below
  // would only repeat that there is nothing.
  if (group.places == 0) return;
  const QuestionEvidence& states = group.states;
  const QuestionEvidence& counties = group.counties;
  std::printf("  States:   %s\n", VerdictOf(states, "a state").c_str());
  std::printf("            %s, naming no state: %s\n", OthersOf(states).c_str(),
              WithThousands(group.noState).c_str());
  std::printf("  Counties: %s\n", VerdictOf(counties, "a county below a state").c_str());
  std::printf("            %s\n", OthersOf(counties).c_str());
  // Index 0 of countiesWithTerm is level 2 and index 1 is level 3, as JsonGroup also takes them.
  std::printf("            with a county or parish term: %s at level 2, %s at level 3\n",
              WithThousands(group.countiesWithTerm[0]).c_str(), WithThousands(group.countiesWithTerm[1]).c_str());
  std::printf("  \"USA\" or no text at level 4: %s\n", Plural(group.usaOrNoneAtFour, "place").c_str());
  PrintExamplesOf(states, "states");
  PrintExamplesOf(counties, "counties");
}

// The answers a group points to, by the question; " " where none.
char Suggested(const LevelEvidence& evidence, LevelQuestion question, PlaceEvent event) {
  // Groups are found by their event and not by position. An event without a group gives the same
  // blank as a group without an answer, so callers have one case to test.
  for (const GroupEvidence& group : evidence.groups) {
    if (group.event == event) return group.Of(question).answer;
  }
  return ' ';
}

// The selection the suggested answers make, with an edit for |question|
// chosen so that its hook acts.
EditSelection SuggestedSelection(const LevelEvidence& evidence, LevelQuestion question) {
  EditSelection selection;
  // Only the option of the question asked is set; the other stays at its default, so that the
  // result shows what this one edit does by itself.
  if (question == LevelQuestion::kCounties) {
    selection.CountyOption = kAddCountyTerms;
  } else {
    selection.StateOption = kStateNamesToCodes;
  }
  // LevelsActedOnOtherwise calls this only after checking that each asked event has an answer, so
  // no blank is stored as a level here.
  for (PlaceEvent event : kAskedEvents) {
    selection.*AnswerFieldOf(question, event) = Suggested(evidence, question, event);
  }
  return selection;
}

bool HookActsAt(LevelQuestion question, RecordKind kind, int slot, const EditSelection& selection) {
  return question == LevelQuestion::kCounties ? CountyHookActsAt(kind, slot, selection)
                                              : StateHookActsAt(kind, slot, selection);
}

// The levels an edit with the suggested answers would act on otherwise
// than each group's places point to: the state edit does not follow each
// group's answer on its own. "also" or "not", and "level 4 of birth &
// death places"; none unless every question has its answer.
std::vector<std::pair<bool, std::string>> LevelsActedOnOtherwise(const LevelEvidence& evidence,
                                                                 LevelQuestion question) {
  // All three answers are needed before a selection is built, because the answer for one event can
  // decide what the edit does to the places of another.
  for (PlaceEvent event : kAskedEvents) {
    if (Suggested(evidence, question, event) == ' ') return {};
  }
  const EditSelection selection = SuggestedSelection(evidence, question);
  std::vector<std::pair<bool, std::string>> found;
  // Each asked event must have an entry in kRecordPlaces: the search result is used without a test
  // for the end.
  for (PlaceEvent event : kAskedEvents) {
    // The first place of the event stands for all its places.
    const RecordPlace& place = *std::find_if(kRecordPlaces.begin(), kRecordPlaces.end(),
                                             [event](const RecordPlace& p) { return p.event == event; });
    const char answer = Suggested(evidence, question, event);
    // Both levels are tried, since an edit can differ from the places in two ways: by acting where
    // they do not point, or by leaving alone the level where they do.
    for (const char level : {LowestAnswer(question), HighestAnswer(question)}) {
      const bool acts = HookActsAt(question, place.kind, place.SlotAt(LevelOfAnswer(level)), selection);
      // Acting is expected at the answer's level and nowhere else. With christening answer 4, a
      // hook that acts at level 3 is recorded as true, "also acts", and one that stays idle at
      // level 4 as false, "does not act".
      if (acts == (level == answer)) continue;
      found.emplace_back(acts, std::string("level ") + level + " of " + EventName(event) + " places");
    }
  }
  return found;
}

// "also acts at level 4 of birth & death places and at level 3 of
// christening places".
std::string ActingOtherwise(const std::vector<std::pair<bool, std::string>>& levels, LevelQuestion question) {
  std::string sentence;
  // Two passes gather the levels by kind, extra ones first, so that each kind becomes one clause
  // wherever its levels stood in the list.
  for (const bool acts : {true, false}) {
    std::vector<std::string> named;
    for (const auto& [acting, level] : levels) {
      if (acting == acts) named.push_back("at " + level);
    }
    if (named.empty()) continue;
    // The opening is written once, by the first kind that has levels; a second kind is joined to
    // it. A full result is "With these answers a state edit also acts at level 3 of christening
    // places, and does not act at level 4 of burial places."
    sentence += sentence.empty() ? "With these answers " + std::string(question == LevelQuestion::kCounties
                                                                           ? "a county edit "
                                                                           : "a state edit ")
                                 : ", and ";
    sentence += acts ? "also acts " : "does not act ";
    for (std::size_t i = 0; i < named.size(); ++i) {
      // The last of several names is joined with "and", those between with commas: three names
      // give "a, b and c".
      sentence += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
    }
  }
  // An empty result tells the callers that there is no note to print, so it must not get the full
  // stop.
  return sentence.empty() ? sentence : sentence + ".";
}

// The answers for birth & death, christening and burial places: "2,3,2",
// with "?" where the places point to none.
std::string AnswersOf(const LevelEvidence& evidence, LevelQuestion question) {
  std::string answers;
  for (PlaceEvent event : kAskedEvents) {
    const char answer = Suggested(evidence, question, event);
    // PrintSuggestions and PrintJson search the result for "?" to see whether an answer is
    // lacking, so this mark cannot change without them.
    answers += std::string(answers.empty() ? "" : ",") + (answer == ' ' ? '?' : answer);
  }
  return answers;
}

// Users copy these into preview and rebuild, so the spelling has to agree with the names in
// kEditOptionSpecs.
const char* LevelsOption(LevelQuestion question) {
  return question == LevelQuestion::kCounties ? "--county-levels" : "--state-levels";
}

// |text| in lines of at most 80 columns, broken at blanks, each after
// |indent|.
std::string Wrapped(const std::string& text, const std::string& indent) {
  std::string lines;
  // The indent counts toward the limit: with four blanks, the words are wrapped at 76 columns.
  for (const std::string& line : WrappedLines(text, kColumns - indent.size())) lines += indent + line + "\n";
  return lines;
}

void PrintSuggestions(const LevelEvidence& evidence) {
  std::printf("\nAnswers the places point to, for birth & death, christening and burial places:\n");
  for (LevelQuestion question : kQuestions) {
    const std::string answers = AnswersOf(evidence, question);
    const std::string word = Capitalized(QuestionWord(question)) + ":";
    // The option is offered for copying only when all three answers are there, because ReadLevels
    // would refuse a "?".
    const bool complete = answers.find('?') == std::string::npos;
    // The option text in brackets is a temporary string, but it lives until the whole printf call
    // has ended, so its c_str() may be passed on.
    std::printf("  %-9s %s  %s\n", word.c_str(), answers.c_str(),
                complete ? ("(" + std::string(LevelsOption(question)) + " " + answers + ")").c_str()
                         : "(?: no clear answer, look at the places)");
    const std::string otherwise = ActingOtherwise(LevelsActedOnOtherwise(evidence, question), question);
    if (!otherwise.empty()) std::fputs(Wrapped(otherwise, "    ").c_str(), stdout);
  }
  // The sentence is wrapped first and the line break put in front afterwards, so the blank line
  // above it takes no part in the wrapping.
  std::fputs(Wrapped("Evidence is clear where at least " + std::to_string(kClearShareOf) + " in " +
                         std::to_string(kClearShareIn) +
                         " of the places that point to an answer point to the same one, and at least " +
                         std::to_string(kClearPlaces) + " places do.",
                     "")
                 .insert(0, "\n")
                 .c_str(),
             stdout);
}

void PrintText(const std::string& directory, const LevelEvidence& evidence) {
  std::printf("Levels of the places in %s (nothing was written)\n", directory.c_str());
  for (const GroupEvidence& group : evidence.groups) PrintGroup(group);
  PrintSuggestions(evidence);
}

std::string JsonExample(const PlaceExample& example) {
  std::string json = "{\"file\": " + JsonString(DataFileName(DataFileOf(example.kind))) +
                     ", \"record\": " + std::to_string(example.record) + ", \"slot\": " +
                     std::to_string(example.slot) + ", \"texts\": [";
  for (std::size_t level = 0; level < example.texts.size(); ++level) {
    json += level == 0 ? "" : ", ";
    // An empty text becomes null and is not left out, so a text's position in the array still
    // tells its level.
    json += example.texts[level].empty() ? "null" : InDoubleQuotes(JsonText(example.texts[level]));
  }
  return json + "]}";
}

const char* EvidenceWord(Evidence evidence) {
  switch (evidence) {
    case Evidence::kNone:
      return "none";
    case Evidence::kUnclear:
      return "unclear";
    case Evidence::kClear:
      return "clear";
  }
  // Reached only by a value outside the enumeration. With no default in the switch, a compiler
  // that checks for this can point out a new value that has no word yet.
  return "";
}

std::string JsonQuestion(const QuestionEvidence& question) {
  std::string json = "{\"answer\": " +
                     (question.answer == ' ' ? std::string("null") : JsonString(std::string(1, question.answer))) +
                     ", \"evidence\": " + JsonString(EvidenceWord(question.evidence)) + ", \"atLevel\": {";
  // The level digits themselves serve as keys, here and under "examples": a states question gives
  // {"3": 12, "4": 0}, so a reader need not know which index means which level.
  for (std::size_t which = 0; which < 2; ++which) {
    const char level = question.AnswerAt(which);
    json += (which == 0 ? "\"" : ", \"") + std::string(1, level) + "\": " + std::to_string(question.places[which]);
  }
  json += "}, \"atBoth\": " + std::to_string(question.both) + ", \"examples\": {";
  for (std::size_t which = 0; which < 2; ++which) {
    const char level = question.AnswerAt(which);
    json += (which == 0 ? "\"" : ", \"") + std::string(1, level) + "\": [";
    for (std::size_t i = 0; i < question.examples[which].size(); ++i) {
      json += (i == 0 ? "" : ", ") + JsonExample(question.examples[which][i]);
    }
    json += "]";
  }
  return json + "}}";
}

std::string JsonGroup(const GroupEvidence& group) {
  return "    {\"places\": " + JsonString(EventName(group.event)) + ", \"count\": " + std::to_string(group.places) +
         ",\n     \"states\": " + JsonQuestion(group.states) + ",\n     \"noState\": " +
         std::to_string(group.noState) + ", \"usaOrNoneAtLevel4\": " + std::to_string(group.usaOrNoneAtFour) +
         ",\n     \"counties\": " + JsonQuestion(group.counties) + ",\n     \"countiesWithTerm\": {\"2\": " +
         std::to_string(group.countiesWithTerm[0]) + ", \"3\": " + std::to_string(group.countiesWithTerm[1]) + "}}";
}

void PrintJson(const std::string& directory, const LevelEvidence& evidence) {
  std::string json = "{\n  \"directory\": " + JsonString(directory) + ",\n  \"stop\": null,\n";
  json += "  \"clearWhen\": {\"shareOf\": " + std::to_string(kClearShareOf) + ", \"in\": " +
          std::to_string(kClearShareIn) + ", \"places\": " + std::to_string(kClearPlaces) + "},\n";
  for (LevelQuestion question : kQuestions) {
    const std::string answers = AnswersOf(evidence, question);
    // One lacking answer makes the whole value null: "2,?,2" is not written out, since it could
    // not be used as an option. The answers that do exist can still be found under each group.
    json += "  " + JsonString(question == LevelQuestion::kCounties ? "countyLevels" : "stateLevels") + ": " +
            (answers.find('?') == std::string::npos ? JsonString(answers) : "null") + ",\n";
  }
  std::string notes;
  for (LevelQuestion question : kQuestions) {
    const std::string otherwise = ActingOtherwise(LevelsActedOnOtherwise(evidence, question), question);
    // Questions without a note are skipped, so "notes" is an empty array when the edits act just
    // as the places point.
    if (!otherwise.empty()) notes += (notes.empty() ? "" : ", ") + JsonString(otherwise);
  }
  json += "  \"notes\": [" + notes + "],\n";
  json += "  \"groups\": [\n";
  for (std::size_t i = 0; i < evidence.groups.size(); ++i) {
    // JSON allows no comma after the last element, so the last group gets the line break alone.
    json += JsonGroup(evidence.groups[i]) + (i + 1 < evidence.groups.size() ? ",\n" : "\n");
  }
  json += "  ]\n}\n";
  std::fputs(json.c_str(), stdout);
}

// Shows why there is no evidence. The JSON form has the same "directory" and "stop" keys as
// PrintJson, with a text where PrintJson writes null, so a reader can test "stop" before looking
// for groups.
void PrintStop(const std::string& directory, const RunError& stop, bool json) {
  if (json) {
    std::fputs(("{\n  \"directory\": " + JsonString(directory) + ",\n  \"stop\": " + JsonString(stop.what()) +
                "\n}\n")
                   .c_str(),
               stdout);
    return;
  }
  // The heading is the command's; why there is nothing under it goes to
  // stderr, after it.
  std::printf("Levels of the places in %s (nothing was written)\n", directory.c_str());
  // Standard output may be buffered while stderr is not; without the flush the reason could appear
  // above its heading when both go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "The places cannot be read as a run would read them: %s\n", stop.what());
  if (!stop.advice().empty()) std::fprintf(stderr, "%s\n", stop.advice().c_str());
}

int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, kOptions);
  parsed.ExpectPositional(1, "DIR");
  DiskFileSystem fs;
  SystemEnvironment environment;
  const auto [directory, files] = DataSetIn(fs, parsed.positional()[0]);
  const bool json = parsed.Has("json");
  // Only these checks are inside the try. A RunError from them is a finding about the data set,
  // shown by PrintStop with its own exit status, while errors from the steps before and after
  // leave Run as exceptions.
  try {
    // Records may point into two name files: a run would not start.
    BackupStore store(fs, environment, directory);
    RequireNoUnfinishedRun(FindUnfinishedRun(fs, store, files), directory);
  } catch (const RunError& stop) {
    PrintStop(directory, stop, json);
    return kStatusFound;
  }
  DataSetBytes bytes;
  // A returned text says what could not be read. It is thrown on before any evidence is gathered,
  // so no counts are printed from a partly read set.
  if (const std::optional<std::string> unreadable = ReadDataSetBytes(fs, files, bytes)) {
    throw UnreadableError(*unreadable);
  }
  const LevelEvidence evidence = GatherLevelEvidence(bytes);
  json ? PrintJson(directory, evidence) : PrintText(directory, evidence);
  return kStatusDone;
}

// The thresholds for clear evidence are typed out in this text, while PrintSuggestions and
// PrintJson take them from the constants. A change to the constants or to the exit statuses has to
// be made here by hand.
constexpr std::string_view kHelp = R"(Reads the data set in DIR, writes nothing, and tells which answers to the
menu's level questions its places point to: at which level counties (2
or 3) and states (3 or 4) are entered in birth & death, christening and
burial places, and in marriage places, which follow the birth & death
answers. Run it before answering the questions.

For each group of places it counts, with rollshear's own reading of the
old texts:
  - the places that name a United States state at level 3, at level 4,
    at both, or at neither (as rollshear's classification of states,
    which the USA marks ask, sees one);
  - the places whose text at level 2, or at level 3, the county edits
    would take for a county (the level above it names a state with
    counties or parishes), and how many of those already carry a county
    or parish term;
  - the places with "USA", or no text, at level 4.
It gives the answer the places point to, and how clear that is: clear
where at least 9 in 10 of the places that point to an answer point to the
same one, and at least 5 places do. Then the first places of each kind,
with their record and the slot of the state or county, texts as dump
shows them, and the places that contradict the answer, to look up in PAF.
Last, the answers as preview's and rebuild's options, with a note where a
state edit with those answers would act on other levels than the places
point to (it takes level 3 of every place from the birth & death answer).

preview and rebuild warn when the answers given contradict clear evidence.

  --json   the same numbers and places as JSON

Exit status: 0 shown, 1 a run that did not finish left the set as a run
would not read it, 2 bad arguments or a data set that cannot be read.
)";

}  // namespace

// The entry is built on the first call and lives until the program ends, so the returned reference
// can be kept.
const Command& LevelsToolCommand() {
  static const Command command{"levels", "levels DIR [--json]",
                               "tell which level answers the places of DIR point to (reads only)", kHelp, Run,
                               kOptions};
  return command;
}

}  // namespace rollshear
