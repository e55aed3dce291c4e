#include "app/main_flow.h"

#include <memory>
#include <optional>

#include "app/name_walk.h"
#include "app/option_menu.h"
#include "app/startup_screens.h"
#include "paf/name_file.h"
#include "paf/name_text.h"
#include "paf/records.h"
#include "platform/host_paths.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

std::unique_ptr<RecordFile> OpenGuarded(FileSystem& fs, const std::string& path, std::size_t recordSize,
                                        const char* displayName) {
  OpenResult opened = fs.OpenRecordFile(path, recordSize, displayName);
  if (!opened.file) throw RunError(OpenErrorCode(opened.osError), "open failed", displayName);
  return std::move(opened.file);
}

// The probe: whether INDIV2.DAT opens in the data directory.
bool ProbeIndividualFile(FileSystem& fs, const DataFiles& files) {
  OpenResult opened = fs.OpenRecordFile(files.individuals, kIndividualRecordSize, "INDIV2.DAT");
  if (!opened.file) return false;
  opened.file->Close();
  return true;
}

void ShowNotFound(Console& console, const std::string& dataDirectory) {
  console.ClearScreen();
  WriteLineAt(console, 22, 12, "Data Files not found in " + dataDirectory);
}

// The start-up screens and the probe until the user quits or INDIV2.DAT
// opens. Returns the data files, or nothing on a quit.
std::optional<DataFiles> FindDataSet(Console& console, FileSystem& fs, char& choiceKey) {
  const std::string home = fs.HomeDirectory();
  std::string dataDirectory;
  while (true) {
    ShowStartupScreens(console, home, dataDirectory, choiceKey);
    if (choiceKey == 'Q') return std::nullopt;
    DataFiles files = LocateDataFiles(fs, HostPathPrefix(dataDirectory));
    if (ProbeIndividualFile(fs, files)) return files;
    ShowNotFound(console, dataDirectory);
  }
}

// NAME2.DAT gives way to NAME2.TMP; a failure of either step is shown and
// the run goes on.
void ExchangeNameFiles(Console& console, FileSystem& fs, const DataFiles& files) {
  const bool erased = fs.Erase(files.names);
  const bool renamed = fs.RenameNoReplace(files.newNames, files.names);
  if (!erased || !renamed) {
    console.Write("Error in either erasing or killing");
    console.LineBreak();
  }
}

void EraseAlphaIndex(FileSystem& fs, const DataFiles& files) {
  if (!fs.CanOpenForReading(files.alpha)) return;
  if (!fs.Erase(files.alpha)) throw RunError(ErrorCode::kEraseFailed, "erase failed", "ALPHA.DAT");
}

void ShowQuit(Console& console) {
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "User Terminated ", 43);
  console.LineBreak();
}

void WaitForExit(Console& console) {
  console.LineBreak();
  WriteRightAligned(console, "Press <ENTER> to exit to DOS", 48);
  // The run is complete: end of input here counts as Enter.
  console.ReadLine();
}

}  // namespace

void OpenDataSet::CloseAll() {
  oldNames->Close();
  individuals->Close();
  marriages->Close();
  newNames->Close();
}

RebuildSizes RebuildNameFile(FileSystem& fs, const DataFiles& files, const EditSelection& selection,
                             Console& screen, OpenDataSet& open) {
  open.oldNames = OpenGuarded(fs, files.names, kNameRecordSize, kOldNameFileName);
  open.individuals = OpenGuarded(fs, files.individuals, kIndividualRecordSize, "INDIV2.DAT");
  open.marriages = OpenGuarded(fs, files.marriages, kMarriageRecordSize, "MARR2.DAT");
  std::int32_t nextFreeRecord = 0;
  open.newNames = StartNewNameFile(fs, files.newNames, selection.UsaOption == '5', nextFreeRecord);

  NameWalk walk({*open.oldNames, *open.individuals, *open.marriages, *open.newNames}, selection, screen,
                nextFreeRecord);
  walk.Run();

  const RebuildSizes sizes{open.oldNames->SizeInRecords(), open.newNames->SizeInRecords()};
  open.newNames = FinishNewNameFile(fs, files.newNames, std::move(open.newNames), sizes.newSize);
  return sizes;
}

void ShowSummary(Console& console, const RebuildSizes& sizes) {
  const std::int64_t difference = sizes.oldSize - sizes.newSize;
  const bool shrank = difference >= 1;
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "FINISHED", 38);
  console.LineBreak();
  console.LineBreak();
  console.Write("          You ");
  console.Write(shrank ? "deleted" : "added");
  console.Write(" ");
  WriteRightAligned(console, static_cast<long long>(shrank ? difference : -difference), 4);
  console.Write("  records ");
  console.Write(shrank ? "from" : "to");
  console.Write(" your NAME2.DAT file.");
  console.LineBreak();
  console.LineBreak();
  WriteRightAligned(console, "Your new files are now ready to use", 50);
  console.LineBreak();
  console.Write("Run FRCHK.EXE to insure they are good before deleting your old files.");
  console.LineBreak();
}

int RunRollShear(Console& console, FileSystem& fs) {
  char choiceKey = ' ';
  console.ClearScreen();
  std::optional<DataFiles> files = FindDataSet(console, fs, choiceKey);
  EditSelection selection;
  if (files) ShowOptionMenu(console, selection, choiceKey);
  if (UpperCaseChar(choiceKey) == 'Q') {
    ShowQuit(console);
  } else {
    OpenDataSet open;
    const RebuildSizes sizes = RebuildNameFile(fs, *files, selection, console, open);
    ShowSummary(console, sizes);
    open.CloseAll();
    ExchangeNameFiles(console, fs, *files);
    EraseAlphaIndex(fs, *files);
  }
  WaitForExit(console);
  return 0;
}

}  // namespace rollshear
