// sample: writes a synthetic data set, for trying the program out, for
// tests and for benchmarks.
#include <array>
#include <cstdio>
#include <string>

#include "platform/disk_file_system.h"
#include "tools/commands.h"
#include "tools/sample_set.h"

namespace rollshear {
namespace {

// The names stand without "--" and have to match the strings that OptionsOf looks up.
constexpr std::array<OptionSpec, 6> kOptions = {{
    {"individuals", true},
    {"marriages", true},
    {"names", true},
    {"seed", true},
    {"case", true},
    {"order", true},
}};

// Upper limit for individuals and for marriages; it fits an int, so the casts in OptionsOf lose
// nothing.
constexpr std::int64_t kMostRecords = 1'000'000;

// Turns a two-way option into its enum value. The first choice is also the default when the option
// is absent. Matching is exact: "--case Upper" throws with the message: --case takes lower or
// upper, not "Upper".
template <typename Choice>
Choice OneOf(const ParsedArguments& parsed, std::string_view option, std::string_view first, Choice firstChoice,
             std::string_view second, Choice secondChoice) {
  const std::optional<std::string> value = parsed.Value(option);
  if (!value || *value == first) return firstChoice;
  if (*value == second) return secondChoice;
  throw UsageError("--" + std::string(option) + " takes " + std::string(first) + " or " + std::string(second) +
                   ", not \"" + *value + "\"");
}

SampleOptions OptionsOf(const ParsedArguments& parsed) {
  SampleOptions options;
  // Without the option the value already in SampleOptions stays, so that default is kept in one
  // place.
  options.individuals = static_cast<int>(parsed.Number("individuals", 0, kMostRecords).value_or(options.individuals));
  options.marriages = static_cast<int>(parsed.Number("marriages", 0, kMostRecords).value_or(options.marriages));
  options.names = static_cast<int>(parsed.Number("names", 0, kMaxSampleNames).value_or(0));
  // The limit is the largest 32-bit value, so the cast keeps every accepted seed as given.
  options.seed = static_cast<std::uint32_t>(parsed.Number("seed", 0, 0xFFFFFFFF).value_or(kDefaultSampleSeed));
  options.fileNameCase = OneOf(parsed, "case", "lower", FileNameCase::kLower, "upper", FileNameCase::kUpper);
  options.order = OneOf(parsed, "order", "random", TextOrder::kRandom, "sorted", TextOrder::kSorted);
  return options;
}

// Arguments are parsed and checked in full before the directory is made, so a bad option leaves
// the disk untouched.
int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, kOptions);
  // Has to come before positional()[0] is read below, which needs one entry to be there.
  parsed.ExpectPositional(1, "DIR");
  const SampleOptions options = OptionsOf(parsed);
  const std::string& directory = parsed.positional()[0];
  DiskFileSystem fs;
  if (!fs.MakeDirectories(directory)) throw UnreadableError("cannot create the directory " + directory);
  // The writer takes a prefix that ends in "/": "out" becomes "out/", while "out/" is passed
  // unchanged.
  WriteSampleDataSet(fs, directory.ends_with('/') ? directory : directory + "/", options);
  std::printf("Sample data set written to %s\n", directory.c_str());
  return kStatusDone;
}

// RunCommand prints this after the synopsis and adds no newline, so the text ends with its own.
// The defaults and limits in it are written out by hand and have to be changed along with those
// used in OptionsOf.
constexpr std::string_view kHelp = R"(Writes a synthetic PAF data set into DIR (created if missing), replacing
files of the same names: individuals with names and four places,
marriages, deleted records, texts no record uses, texts that differ only
in letter case, accented names and places written in many ways.

  --individuals N      individual records (default 40)
  --marriages N        marriage records (default 15)
  --names N            distinct texts in NAME2.DAT besides "NAME", up to
                       65534; made-up surnames fill up the built-in ones
  --seed S             another seed gives another set (0 to 4294967295)
  --case lower|upper   letter case of the file names (default lower)
  --order random|sorted
                       the order in which the walk first meets the texts;
                       sorted makes the rebuilt tree as deep as it is large,
                       for benchmarks (default random)

The same options always give the same bytes.

Exit status: 0 written, 2 bad arguments or a directory that cannot be
written.
)";

}  // namespace

const Command& SampleToolCommand() {
  // Made on the first call and kept until the program ends. The command table stores its address
  // while globals are being set up, and a local static is ready then whichever source file is
  // initialized first.
  static const Command command{
      "sample",
      "sample DIR [--individuals N] [--marriages N] [--names N] [--seed S] [--case lower|upper] [--order random|sorted]",
      "write a synthetic PAF data set into DIR (created if missing)", kHelp, Run};
  return command;
}

}  // namespace rollshear
