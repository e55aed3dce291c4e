// sample: writes a synthetic data set, for trying the program out, for
// tests and for benchmarks.
#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "paf/data_file_names.h"
#include "platform/disk_file_system.h"
#include "programs/rollshear-tool/commands.h"
#include "programs/rollshear-tool/sample_set.h"

namespace rollshear {
namespace {

// Turns the command line into SampleOptions and writes a synthetic data set into DIR. Run reads
// all options first, creates the directory, looks for data files already there and stops if it
// finds one without --force. With --force it removes them, and only then calls WriteSampleDataSet.
// Bad arguments and disk failures leave Run as exceptions, while a refusal is a normal return of
// kStatusFound.
constexpr std::array<OptionSpec, 7> kOptions = {{
    {"individuals", true},
    {"marriages", true},
    {"names", true},
    {"seed", true},
    {"case", true},
    {"order", true},
    {"force", false},
}};

// The entries of |directory| that bear a data file's name in any letter
// case.
std::vector<std::string> DataFilesIn(FileSystem& fs, const std::string& directory) {
  std::vector<std::string> found;
  for (const std::string& entry : fs.ListDirectory(directory).value_or(std::vector<std::string>())) {
    // The entry is kept as the disk spells it, because Run passes this spelling to Erase.
    if (DataFileCalled(entry)) found.push_back(entry);
  }
  return found;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Bounds both record counts, and is small enough that the casts to int in OptionsOf lose nothing.
constexpr std::int64_t kMostRecords = 1'000'000;

// Maps the option's word to its value by exact comparison, so "Upper" does not match "upper". The
// first choice is the default when the option is absent, so the list must not be empty and its
// order matters.
template <typename Choice>
Choice OneOf(const ParsedArguments& parsed, std::string_view option,
             std::initializer_list<std::pair<std::string_view, Choice>> choices) {
  const std::optional<std::string> value = parsed.Value(option);
  if (!value) return choices.begin()->second;
  std::string words;
  for (std::size_t i = 0; const auto& [name, choice] : choices) {
    if (*value == name) return choice;
    // Collects the words for the error message while searching: three choices read "random, sorted
    // or reverse", two read "lower or upper". The text is complete when the loop ends without a
    // match.
    words += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + std::string(name);
    ++i;
  }
  throw UsageError("--" + std::string(option) + " takes " + words + ", not \"" + *value + "\"");
}

SampleOptions OptionsOf(const ParsedArguments& parsed) {
  SampleOptions options;
  options.individuals = static_cast<int>(parsed.Number("individuals", 0, kMostRecords).value_or(options.individuals));
  options.marriages = static_cast<int>(parsed.Number("marriages", 0, kMostRecords).value_or(options.marriages));
  // The default 0 adds no made-up surnames: WriteSampleDataSet adds them only when this number
  // exceeds the count of texts already planned. A small number therefore does not shorten the set.
  options.names = static_cast<int>(parsed.Number("names", 0, kMaxSampleNames).value_or(0));
  // The upper bound is the largest 32-bit value, so the cast keeps every accepted seed as typed.
  options.seed = static_cast<std::uint32_t>(parsed.Number("seed", 0, 0xFFFFFFFF).value_or(kDefaultSampleSeed));
  options.fileNameCase =
      OneOf<LetterCase>(parsed, "case", {{"lower", LetterCase::kLower}, {"upper", LetterCase::kUpper}});
  options.order = OneOf<TextOrder>(
      parsed, "order", {{"random", TextOrder::kRandom}, {"sorted", TextOrder::kSorted}, {"reverse", TextOrder::kReverse}});
  return options;
}

int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, kOptions);
  parsed.ExpectPositional(1, "DIR");
  // Read before the directory is created, so that a wrong option value leaves the disk untouched.
  const SampleOptions options = OptionsOf(parsed);
  const std::string& typed = parsed.positional()[0];
  // File names are appended directly to this prefix, here and in WriteSampleDataSet, so it must
  // end in a slash: "out" becomes "out/", and "out/" stays as it is. Messages use the text as
  // typed.
  const std::string directory = typed.ends_with('/') ? typed : typed + "/";
  DiskFileSystem fs;
  if (!fs.MakeDirectories(directory)) throw UnreadableError("cannot create the directory " + typed);
  // A data set there may be someone's own: it is replaced only when asked,
  // and then whole, whatever the letter case of its names.
  const std::vector<std::string> existing = DataFilesIn(fs, directory);
  if (!existing.empty() && !parsed.Has("force")) {
    std::fprintf(stderr, "%s holds a data set already (%s); nothing was written. Give --force to replace it.\n",
                 typed.c_str(), Joined(existing).c_str());
    return kStatusFound;
  }
  // Overwriting would not be enough: where file names are case-sensitive, a new name2.dat would
  // stand beside an old NAME2.DAT, and a leftover NAME2.TMP is not among the files written below.
  // A failed removal ends the command before anything new is written, but files already erased are
  // gone.
  for (const std::string& name : existing) {
    if (!fs.Erase(directory + name)) throw UnreadableError("cannot remove " + directory + name);
  }
  WriteSampleDataSet(fs, directory, options);
  std::printf("Sample data set written to %s\n", typed.c_str());
  return kStatusDone;
}

constexpr std::string_view kHelp = R"(Writes a synthetic PAF data set into DIR (created if missing):
individuals with names and four places, marriages, deleted records,
texts no record uses, texts that differ only in letter case, accented
names and places written in many ways. A DIR that holds any file of a
data set (INDIV2.DAT, MARR2.DAT, NAME2.DAT, ALPHA.DAT, NAME2.TMP, in any
letter case) is left as it is, unless --force is given.

  --individuals N      individual records (default 40)
  --marriages N        marriage records (default 15)
  --names N            distinct texts in NAME2.DAT besides "NAME", up to
                       65534; made-up surnames fill up the built-in ones
  --seed S             another seed gives another set (0 to 4294967295)
  --case lower|upper   letter case of the file names (default lower)
  --order random|sorted|reverse
                       the order in which the walk first meets the texts;
                       sorted (and reverse, from the last key to the first)
                       makes the rebuilt tree as deep as it is large, for
                       benchmarks (default random)
  --force              replace the data set in DIR: its files are
                       removed first, whatever the case of their names

The same options always give the same bytes.

Exit status: 0 written, 1 refused (DIR holds a data set), 2 bad
arguments or a directory that cannot be written.
)";

}  // namespace

const Command& SampleToolCommand() {
  // The usage text repeats the names in kOptions by hand, so a new option has to be added in both,
  // in kHelp and in OptionsOf.
  static const Command command{
      "sample",
      "sample DIR [--individuals N] [--marriages N] [--names N] [--seed S] [--case lower|upper] "
      "[--order random|sorted|reverse] [--force]",
      "write a synthetic PAF data set into DIR (created if missing)", kHelp, Run, kOptions};
  return command;
}

}  // namespace rollshear
