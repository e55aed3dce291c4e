// The arguments of one rollshear-tool command: positional words, options
// with a value ("--run 2" or "--run=2") and flags ("--force"). "--" ends the
// options: every word after it is a positional one, "-" and "--x" too.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_files.h"
#include "platform/file_system.h"

namespace rollshear {

using Arguments = std::span<const std::string_view>;

// Arguments that do not fit the command: the message goes to stderr with
// the command's usage, and the tool ends with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An option the command does not know, "--frob" or "-x": told in one line
// with the nearest option the command knows, or with what to use |instead|,
// and where its options are told.
class UnknownOptionError : public UsageError {
 public:
  UnknownOptionError(std::string option, std::vector<std::string> known);

  const std::string& option() const { return option_; }
  // Every option the command takes, "--help" among them.
  const std::vector<std::string>& known() const { return known_; }
  // Said in the place of the nearest option: what does what the option
  // asks for; empty when the nearest option is said.
  std::string instead;

 private:
  std::string option_;
  std::vector<std::string> known_;
};

// A data set or a file that cannot be read: the message goes to stderr and
// the tool ends with status 2.
class UnreadableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view name;  // without the leading "--"
  bool takesValue;
};

class ParsedArguments {
 public:
  // Throws UnknownOptionError on an unknown option, UsageError on a
  // missing value or an option given twice.
  ParsedArguments(Arguments arguments, std::span<const OptionSpec> options);

  const std::vector<std::string>& positional() const { return positional_; }
  bool Has(std::string_view name) const;
  std::optional<std::string> Value(std::string_view name) const;
  // A whole number from |low| to |high|; throws UsageError otherwise.
  std::optional<std::int64_t> Number(std::string_view name, std::int64_t low, std::int64_t high) const;
  // Throws UsageError unless exactly |count| positional words were given,
  // naming them as |what| ("DIR").
  void ExpectPositional(std::size_t count, std::string_view what) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string, std::less<>> values_;
  std::set<std::string, std::less<>> flags_;
};

// Whether "--help" or "-h" is among the options, before any "--".
bool AsksForHelp(Arguments arguments);

// A whole number from |low| to |high|, or nothing.
std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t low, std::int64_t high);

// The data directory as the tool works on it.
struct DataDirectory {
  std::string absolute;  // ending in "/"
};

// The existing directory |typed|, made absolute; throws UnreadableError when
// there is no such directory.
DataDirectory ResolveDataDirectory(FileSystem& fs, const std::string& typed);

// The data files in |directory| (absolute, ending in "/") as a run finds
// them; throws UnreadableError when the directory cannot be listed or a
// data file is not a regular file of its own (nothing is read from it then).
DataFiles DataFilesOf(FileSystem& fs, const std::string& directory);

// The data set a command reads: |typed| made absolute and its data files;
// throws UnreadableError as ResolveDataDirectory and DataFilesOf do, and
// when there is no INDIV2.DAT.
struct DataSetDirectory {
  std::string absolute;  // ending in "/"
  DataFiles files;
};
DataSetDirectory DataSetIn(FileSystem& fs, const std::string& typed);

}  // namespace rollshear
