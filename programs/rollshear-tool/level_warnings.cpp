/*
 * Holds the level answers of a selection against the places of the data set and words the
 * contradictions as text or as JSON. LevelWarningsFor locates and checks the files, looks for an
 * unfinished run, and only then reads the bytes and gathers the evidence; a failure at one of
 * these steps gives an empty list. The two formatters work from the list alone and touch no files.
 */
#include "programs/rollshear-tool/level_warnings.h"

#include "app/backup.h"
#include "app/data_files.h"
#include "app/unfinished_run.h"
#include "platform/run_error.h"
#include "survey/data_set_check.h"
#include "survey/text_display.h"

namespace rollshear {

std::vector<LevelWarning> LevelWarningsFor(FileSystem& fs, HostEnvironment& environment, const std::string& directory,
                                           const EditSelection& selection) {
  const bool answers =
      GivesLevelAnswers(selection, LevelQuestion::kCounties) || GivesLevelAnswers(selection, LevelQuestion::kStates);
  if (!answers) return {};
  DataSetBytes bytes;
  try {
    const DataFiles files = LocateDataFiles(fs, directory);
    RequireRegularDataFiles(fs, files);
    // Records may point into two name files: the run stops on it and says so.
    BackupStore store(fs, environment, directory);
    RequireNoUnfinishedRun(FindUnfinishedRun(fs, store, files), directory);
    // ReadDataSetBytes reports a failure by returning a text, so it needs this way out beside the
    // catch.
    if (ReadDataSetBytes(fs, files, bytes)) return {};
  } catch (const RunError&) {
    return {};
  }
  return ContradictedAnswers(GatherLevelEvidence(bytes), selection);
}

std::string LevelWarningLines(const std::vector<LevelWarning>& warnings, const std::string& directory) {
  if (warnings.empty()) return "";
  std::string lines = "Warning: the places of the data set contradict the level answers given:\n";
  bool marriages = false;
  for (const LevelWarning& warning : warnings) {
    lines += "  " + LevelWarningText(warning) + "\n";
    marriages = marriages || warning.event == PlaceEvent::kMarriage;
  }
  // The flag keeps this to one note, however many marriage warnings the list holds.
  if (marriages) lines += "  (the birth & death answers govern marriage places)\n";
  return lines + "See the places with: rollshear-tool levels " + directory + "\n";
}

std::string JsonLevelWarnings(const std::vector<LevelWarning>& warnings) {
  std::string json = "[";
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    const LevelWarning& warning = warnings[i];
    json += i == 0 ? "" : ", ";
    // The keys differ from the field names: "pointing" carries warning.places and "of" carries
    // warning.pointing, so that 11 and 12 read as 11 of 12.
    json += "{\"places\": " + JsonString(EventName(warning.event)) +
            ", \"question\": " + JsonString(QuestionWord(warning.question)) +
            ", \"answered\": " + JsonString(std::string(1, warning.answered)) +
            ", \"evidence\": " + JsonString(std::string(1, warning.evidenceAnswer)) +
            ", \"pointing\": " + std::to_string(warning.places) + ", \"of\": " + std::to_string(warning.pointing) +
            ", \"text\": " + JsonString(LevelWarningText(warning)) + "}";
  }
  return json + "]";
}

}  // namespace rollshear
