/*
 * Splits one command's words into options and positional words, checks them, and finds the data
 * set a command reads. The ParsedArguments constructor sorts every word at once against the
 * command's option table; its other methods only look up or check what was stored. Bad words are
 * thrown as UsageError or its subclass, an unusable directory or data file as UnreadableError.
 * DataSetIn resolves the directory first, because locating the files needs the absolute path with
 * its closing slash.
 */
#include "programs/rollshear-tool/command_line.h"

#include <algorithm>
#include <charconv>

#include "paf/data_file_names.h"
#include "platform/run_error.h"

namespace rollshear {
namespace {

constexpr std::string_view kEndOfOptions = "--";

// The result points into the caller's table and lasts only as long as that table. Names must match
// in full: "forc" does not find "force", and null is returned.
const OptionSpec* FindOption(std::span<const OptionSpec> options, std::string_view name) {
  for (const OptionSpec& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

UnknownOptionError UnknownOption(std::string_view argument, std::span<const OptionSpec> options) {
  std::vector<std::string> known;
  for (const OptionSpec& option : options) known.push_back("--" + std::string(option.name));
  known.emplace_back("--help");
  return UnknownOptionError(std::string(argument), std::move(known));
}

}  // namespace

// The base is initialised before the members, so the message is built while the option text is
// still there to copy; the move comes after.
UnknownOptionError::UnknownOptionError(std::string option, std::vector<std::string> known)
    : UsageError("unknown option " + option), option_(std::move(option)), known_(std::move(known)) {}

ParsedArguments::ParsedArguments(Arguments arguments, std::span<const OptionSpec> options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!optionsEnded && argument == kEndOfOptions) {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is a word, and so is an empty argument, which does not start with a dash.
    if (optionsEnded || !argument.starts_with("-") || argument.size() == 1) {
      positional_.emplace_back(argument);
      continue;
    }
    // There are no one-dash options: "-h" is unknown here too, and only AsksForHelp recognises it.
    if (!argument.starts_with("--")) throw UnknownOption(argument, options);
    const std::size_t equals = argument.find('=');
    // In "--run=2" the "=" is at 5, so three characters from position 2 give "run"; without "="
    // the rest of the word is the name.
    const std::string name(argument.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2));
    const OptionSpec* option = FindOption(options, name);
    if (option == nullptr) throw UnknownOption(argument, options);
    // Both containers are checked before anything is stored, so "--run 1 --run=2" is refused
    // instead of the last value winning.
    if (values_.contains(name) || flags_.contains(name)) throw UsageError("--" + name + " given twice");
    if (!option->takesValue) {
      if (equals != std::string_view::npos) throw UsageError("--" + name + " takes no value");
      flags_.insert(name);
    } else if (equals != std::string_view::npos) {
      // The split is at the first "=": "--run=a=b" gives "a=b", and "--run=" gives an empty value,
      // which still counts as given.
      values_[name] = std::string(argument.substr(equals + 1));
    } else if (i + 1 < arguments.size()) {
      // The increment makes the loop pass over the value, so a "--" standing here is a value and
      // does not end the options.
      values_[name] = std::string(arguments[++i]);
    } else {
      throw UsageError("--" + name + " needs a value");
    }
  }
}

bool ParsedArguments::Has(std::string_view name) const {
  return flags_.contains(name) || values_.find(name) != values_.end();
}

std::optional<std::string> ParsedArguments::Value(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::int64_t> ParsedArguments::Number(std::string_view name, std::int64_t low,
                                                    std::int64_t high) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return std::nullopt;
  const std::optional<std::int64_t> number = ParseNumber(*text, low, high);
  if (!number) {
    throw UsageError("--" + std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + *text + "\"");
  }
  return number;
}

void ParsedArguments::ExpectPositional(std::size_t count, std::string_view what) const {
  if (positional_.size() < count) throw UsageError("missing " + std::string(what));
  // The word at index count is the first one too many.
  if (positional_.size() > count) throw UsageError("unexpected argument \"" + positional_[count] + "\"");
}

bool AsksForHelp(Arguments arguments) {
  const auto end = std::find(arguments.begin(), arguments.end(), kEndOfOptions);
  return std::find(arguments.begin(), end, "--help") != end || std::find(arguments.begin(), end, "-h") != end;
}

std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end test refuses trailing characters: "2x" parses as 2 but stops before the x. A number
  // too big for 64 bits comes back as an error, not a wrapped value.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

DataDirectory ResolveDataDirectory(FileSystem& fs, const std::string& typed) {
  if (!fs.IsDirectory(typed)) throw UnreadableError("no such directory: " + typed);
  const std::optional<std::string> absolute = fs.AbsolutePath(typed);
  if (!absolute) throw UnreadableError("cannot resolve the directory " + typed);
  // The root directory already ends in a slash and must not get a second one.
  return {absolute->ends_with('/') ? *absolute : *absolute + "/"};
}

DataFiles DataFilesOf(FileSystem& fs, const std::string& directory) {
  try {
    DataFiles files = LocateDataFiles(fs, directory);
    RequireRegularDataFiles(fs, files);
    return files;
  } catch (const RunError& error) {
    // A RunError becomes the error type that commands are declared to throw; its message is kept.
    throw UnreadableError(error.what());
  }
}

DataSetDirectory DataSetIn(FileSystem& fs, const std::string& typed) {
  DataSetDirectory set{ResolveDataDirectory(fs, typed).absolute, {}};
  set.files = DataFilesOf(fs, set.absolute);
  if (!fs.Exists(set.files.individuals)) {
    throw UnreadableError(DataFileName(DataFile::kIndividuals) + " not found in " + set.absolute);
  }
  return set;
}

}  // namespace rollshear
