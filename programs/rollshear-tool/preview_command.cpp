// preview: what a run with the given choices would do, without writing.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "app/run_summary.h"
#include "app/unfinished_run.h"
#include "survey/preview.h"
#include "survey/text_display.h"
#include "platform/disk_file_system.h"
#include "platform/host_environment.h"
#include "programs/rollshear-tool/commands.h"
#include "programs/rollshear-tool/edit_options.h"
#include "programs/rollshear-tool/level_warnings.h"

namespace rollshear {
namespace {

// One edit's part of the preview.
struct EditPart {
  const char* key;      // in the JSON
  std::string heading;  // on the terminal
  // Points into the RunPreview that ChosenEdits was given and owns nothing, so that preview must
  // outlive the part.
  const std::vector<TextChange>* changes;
};

// A part is made for each option that is not blank, in the fixed order county, state, usa. An edit
// that was chosen but changes nothing still gets its part, with an empty list, so the output shows
// that it was considered. PrintText and PrintJson both go through here and so cover the same edits
// in the same order.
std::vector<EditPart> ChosenEdits(const EditSelection& selection, const RunPreview& preview) {
  std::vector<EditPart> parts;
  if (selection.CountyOption != ' ') {
    parts.push_back({"county", selection.CountyOption == kAddCountyTerms ? "County terms added" : "County terms removed",
                     &preview.county});
  }
  if (selection.StateOption != ' ') {
    parts.push_back({"state",
                     selection.StateOption == kStateNamesToCodes ? "State names replaced by postal codes"
                                                  : "Postal codes replaced by state names",
                     &preview.state});
  }
  if (selection.UsaOption != ' ') {
    parts.push_back({"usa", selection.UsaOption == kPutUsaAtLevelFour ? "\"USA\" put in level four" : "\"USA\" removed from level four",
                     &preview.usa});
  }
  return parts;
}

// Each change is one distinct pair of texts that may stand in many slots: two changes with 2 and 5
// slots give 7, and an empty list gives 0.
std::int64_t SlotsOf(const std::vector<TextChange>& changes) {
  std::int64_t slots = 0;
  for (const TextChange& change : changes) slots += change.slots;
  return slots;
}

// A text as every section shows it: in double quotes with every stored byte
// visible, as dump shows it. An edit moves the bytes after a NUL, and two
// spellings of a merge may differ only there.
std::string Shown(const NameText& text) { return text.empty() ? "(no text)" : QuotedBytes(text); }

std::string Slots(std::int64_t count) { return Plural(count, "slot"); }

// Gives the total for both the heading of PrintMerges and the "slots" member of JsonMerges, so the
// two forms of output agree.
std::int64_t ChangedSlotsOf(const std::vector<Merge>& merges) {
  std::int64_t slots = 0;
  for (const Merge& merge : merges) slots += ChangedSlots(merge);
  return slots;
}

// "\"Smith\" (3 slots), \"smith\" (1 slot) -> \"SMITH\" (kept, 2 slots)".
void PrintMerges(const std::vector<Merge>& merges) {
  // The line is left open here: either "none" or the two counts, such as "2 records, 5 slots
  // change spelling", end it.
  std::printf("\nTexts that differ only in letter case, merged: ");
  if (merges.empty()) {
    std::printf("none\n");
    return;
  }
  std::printf("%s, %s change spelling\n", Plural(static_cast<std::int64_t>(merges.size()), "record").c_str(),
              Slots(ChangedSlotsOf(merges)).c_str());
  for (const Merge& merge : merges) {
    std::string line = " ";
    for (const Spelling& other : merge.others) {
      // The line starts as a single space, so a size of 1 means that no spelling has been added
      // yet. The first one gets a second space, which makes the indent two wide, and each later
      // one gets a comma before it.
      line += line.size() == 1 ? " " : ", ";
      line += Shown(other.text) + " (" + Slots(other.slots) + ")";
    }
    std::printf("%s -> %s (kept, %s)\n", line.c_str(), Shown(merge.kept.text).c_str(),
                Slots(merge.kept.slots).c_str());
  }
}

// Used for a finished preview and for a stop alike, so either way the reader sees which directory
// and choices the result is for.
void PrintHeading(const std::string& directory, const EditSelection& selection) {
  const std::string options = OptionsOfSelection(selection);
  std::printf("Preview of a run on %s (nothing was written)\n", directory.c_str());
  std::printf("Choices: %s\n", options.empty() ? "no place edits" : options.c_str());
}

// The heading is the preview's; why there is nothing to preview goes to
// stderr, after it.
void PrintStop(const std::string& directory, const EditSelection& selection, const RunError& stop) {
  PrintHeading(directory, selection);
  // stdout may be buffered while stderr is not, so without this flush the reason could appear
  // above the heading on a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "The run would stop: %s\n", stop.what());
  if (!stop.advice().empty()) std::fprintf(stderr, "%s\n", stop.advice().c_str());
}

void PrintText(const std::string& directory, const EditSelection& selection, const RunPreview& preview) {
  PrintHeading(directory, selection);
  for (const EditPart& part : ChosenEdits(selection, preview)) {
    // Two different counts stand here: the number of distinct changes, then the slots they touch
    // together, as in "2 distinct changes in 7 slots".
    std::printf("\n%s: %zu distinct %s in %s\n", part.heading.c_str(), part.changes->size(),
                part.changes->size() == 1 ? "change" : "changes", Slots(SlotsOf(*part.changes)).c_str());
    // The changes are printed in the order the preview holds them; nothing is sorted here.
    for (const TextChange& change : *part.changes) {
      std::printf("  %s -> %s  (%s)\n", Shown(change.from).c_str(), Shown(change.to).c_str(),
                  Slots(change.slots).c_str());
    }
  }
  PrintMerges(preview.merges);
  const RebuildSizes& sizes = preview.sizes;
  std::printf("\nNAME2.DAT: %lld records now, %lld after the run.\n", static_cast<long long>(sizes.oldSize),
              static_cast<long long>(sizes.newSize));
  std::printf("The run would end: You %s your NAME2.DAT file.\n", SummaryWords(sizes).c_str());
}

// A text of a change, or null for no text.
std::string JsonTextOrNull(const NameText& text) {
  // The null stands without quotes, so a reader of the JSON can tell a missing text from a string.
  return text.empty() ? "null" : InDoubleQuotes(JsonText(text));
}

std::string JsonChanges(const std::vector<TextChange>& changes) {
  std::string json = "[";
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const TextChange& change = changes[i];
    // The separator goes before each element, which leaves no comma after the last one. An empty
    // list never gets here and closes as "[]" on the same line.
    json += i == 0 ? "\n      " : ",\n      ";
    json += "{\"from\": ";
    json += JsonTextOrNull(change.from);
    json += ", \"to\": ";
    json += JsonTextOrNull(change.to);
    json += ", \"slots\": ";
    json += std::to_string(change.slots);
    json += "}";
  }
  return json + (changes.empty() ? "]" : "\n    ]");
}

// Puts the quotes in itself and has no null case, unlike JsonTextOrNull: an empty text would come
// out as an empty string.
std::string JsonSpelling(const Spelling& spelling) {
  std::string json = "{\"text\": \"";
  json += JsonText(spelling.text);
  json += "\", \"slots\": " + std::to_string(spelling.slots) + "}";
  return json;
}

std::string JsonMerges(const std::vector<Merge>& merges) {
  std::string json = "{\"slots\": " + std::to_string(ChangedSlotsOf(merges)) + ", \"records\": [";
  for (std::size_t i = 0; i < merges.size(); ++i) {
    json += i == 0 ? "\n      " : ",\n      ";
    json += "{\"kept\": " + JsonSpelling(merges[i].kept) + ", \"others\": [";
    for (std::size_t other = 0; other < merges[i].others.size(); ++other) {
      json += other == 0 ? "" : ", ";
      json += JsonSpelling(merges[i].others[other]);
    }
    json += "]}";
  }
  // Closes the array of records and then the object around it, which was opened together with the
  // total.
  return json + (merges.empty() ? "]}" : "\n    ]}");
}

// Returns an object that is still open and ends in a comma. The caller must add at least one more
// member and the closing brace, as PrintJsonStop and PrintJson do.
std::string JsonHeading(const std::string& directory, const EditSelection& selection,
                        const std::vector<LevelWarning>& warnings) {
  return "{\n  \"directory\": " + JsonString(directory) + ",\n" +
         "  \"options\": " + JsonString(OptionsOfSelection(selection)) + ",\n" +
         "  \"levelWarnings\": " + JsonLevelWarnings(warnings) + ",\n";
}

// The reason goes into the object on stdout and nothing goes to stderr, unlike PrintStop, so
// whoever reads the JSON finds the outcome in one place.
void PrintJsonStop(const std::string& directory, const EditSelection& selection,
                   const std::vector<LevelWarning>& warnings, const RunError& stop) {
  std::fputs(
      (JsonHeading(directory, selection, warnings) + "  \"stop\": " + JsonString(stop.what()) + "\n}\n").c_str(),
      stdout);
}

void PrintJson(const std::string& directory, const EditSelection& selection, const std::vector<LevelWarning>& warnings,
               const RunPreview& preview) {
  std::string json = JsonHeading(directory, selection, warnings);
  const RebuildSizes& sizes = preview.sizes;
  // Present in both outcomes: null here, the reason as a string from PrintJsonStop. A reader can
  // test this one member before looking for the others, which a stop leaves out.
  json += "  \"stop\": null,\n";
  json += "  \"nameFile\": " + NameFileJson(sizes) + ",\n";
  json += "  \"edits\": [";
  const std::vector<EditPart> parts = ChosenEdits(selection, preview);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    json += i == 0 ? "\n" : ",\n";
    // The key is one of the literals set in ChosenEdits, so it goes in without escaping.
    json += "    {\"edit\": \"" + std::string(parts[i].key) + "\", \"slots\": " +
            std::to_string(SlotsOf(*parts[i].changes)) + ", \"changes\": " + JsonChanges(*parts[i].changes) + "}";
  }
  json += parts.empty() ? "],\n" : "\n  ],\n";
  json += "  \"merges\": " + JsonMerges(preview.merges) + "\n}\n";
  std::fputs(json.c_str(), stdout);
}

// Exceptions thrown before the try block, such as those for bad arguments, pass to RunCommand in
// main.cpp, which reports them and returns kStatusTrouble. A RunError inside the block is the
// preview's own answer and is printed here.
int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, kEditOptionSpecsWithJson);
  parsed.ExpectPositional(1, "DIR");
  const EditSelection selection = EditSelectionFromOptions(parsed);
  DiskFileSystem fs;
  SystemEnvironment environment;
  const auto [directory, files] = DataSetIn(fs, parsed.positional()[0]);
  const bool json = parsed.Has("json");
  // Judged on the bytes the preview reads, before its walks.
  std::vector<LevelWarning> warnings;
  // The warnings are declared outside the try block so that those PreviewRun gathered before a
  // stop can still be shown. If the check for an unfinished run stops first, the list is still
  // empty. With --json nothing is printed here, since the object carries them as "levelWarnings"
  // and text before it would spoil the JSON.
  const auto warnFirst = [&] {
    if (!json) std::fputs(LevelWarningLines(warnings, directory).c_str(), stdout);
  };
  try {
    // A run would stop before it read a byte: so does its preview.
    BackupStore store(fs, environment, directory);
    RequireNoUnfinishedRun(FindUnfinishedRun(fs, store, files), directory);
    const RunPreview preview = PreviewRun(fs, files, selection, &warnings);
    warnFirst();
    json ? PrintJson(directory, selection, warnings, preview) : PrintText(directory, selection, preview);
    return kStatusDone;
  } catch (const RunError& stop) {
    warnFirst();
    json ? PrintJsonStop(directory, selection, warnings, stop) : PrintStop(directory, selection, stop);
    // That the run would stop is a result the user asked for, not a failure of the command, so
    // this is kStatusFound and not kStatusTrouble.
    return kStatusFound;
  }
}

// The help is cut in two so that kEditOptionsHelp, which rebuild uses too, can stand between the
// halves. This half ends with a blank line to set the option list apart.
constexpr std::string_view kHelpBeforeOptions = R"(Shows what a run of rollshear on DIR would do with the given choices,
without writing anything: the run is made on copies of the files in
memory, by the same code as the real run. Without options it previews a
rebuild without place edits.

)";

// Starts directly with an option line, because it carries on the list that kEditOptionsHelp
// begins.
constexpr std::string_view kHelpAfterOptions = R"(  --json                   the same as JSON

As in the menu there is one choice per pair, and the levels are given
exactly when their option is. For each chosen edit the preview lists
every distinct text change with the number of slots it touches, most
first. Place texts stand in double quotes with every byte of the stored
text visible, as dump shows them: an edit moves the bytes after a NUL.

Then the texts that the new NAME2.DAT keeps in one record because they
differ only in letter case: each other spelling with its slots, and the
spelling every one of those slots carries after the run (the one placed
first, or the "NAME" or "USA" record the run starts with):

  "Smith" (3 slots), "smith" (1 slot) -> "SMITH" (kept, 2 slots)

Last, the size of NAME2.DAT now and after the run, in the words of the
run's summary.

Before all that, one line for each level answer that the places of the
data set clearly contradict, as levels tells them ("Warning: birth &
death states are at level 3 in 412 of 420 places; you answered 4"), and
the levels command that shows those places.

Exit status: 0 the run would complete, 1 the run would stop (the reason
is shown), 2 bad arguments or a data set that cannot be read.
)";

}  // namespace

// Both statics are built on the first call and last until the program ends, so the reference stays
// good for main.cpp, which keeps its commands as pointers. The help text must be declared first,
// as the command is built from it.
const Command& PreviewToolCommand() {
  static const std::string help =
      std::string(kHelpBeforeOptions) + std::string(kEditOptionsHelp) + std::string(kHelpAfterOptions);
  // FindCommand matches the first string against the word the user typed. The synopsis is written
  // by hand, so a change to kEditOptionSpecsWithJson has to be made in it too.
  static const Command command{"preview", "preview DIR [--county add|remove --county-levels B,C,U] [--state codes|names --state-levels B,C,U] [--usa add|remove] [--json]",
                               "show what a run with these choices would change (writes nothing)", help, Run,
                               kEditOptionSpecsWithJson};
  return command;
}

}  // namespace rollshear
