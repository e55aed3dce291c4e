// rollshear-tool: companion commands for ROLL SHEAR data sets. Each command
// is one entry in the table below. "--help" (or "-h", or "help") lists them,
// "--version" gives the version, and "help CMD", "CMD --help" and "CMD -h"
// give one command's help. A "--" before the command's name ends the
// tool's own options; one among the command's arguments ends its options.
// An unknown command or option is told in one line, with the nearest
// known name.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/closest_name.h"
#include "platform/program_text.h"
#include "platform/run_error.h"
#include "programs/rollshear-tool/commands.h"
#include "programs/version.h"

namespace {

using rollshear::Command;

const std::span<const Command* const> kCommands = rollshear::ToolCommands();

#ifdef _WIN32
constexpr const char* kManual = "The manual is README.txt, beside rollshear-tool.exe.\n";
#else
constexpr const char* kManual = "The manual: man rollshear-tool.\n";
#endif

// The caller picks the stream: stdout when the list was asked for, stderr when it follows a
// mistake in the arguments.
void PrintCommands(std::FILE* stream) {
  std::fputs("usage: rollshear-tool COMMAND [ARGUMENTS]\n"
             "       rollshear-tool COMMAND --help\n"
             "       rollshear-tool --help | --version\n\n"
             "commands:\n",
             stream);
  for (const Command* command : kCommands) {
    // A string view need not end in a NUL, so its length goes along as the precision, which printf
    // takes as an int. The 9 pads short names to a column: "preview" gets two blanks more, and a
    // longer name would push its summary right, not be cut.
    std::fprintf(stream, "  %-9.*s %.*s\n", static_cast<int>(command->name.size()), command->name.data(),
                 static_cast<int>(command->summary.size()), command->summary.data());
  }
  std::fputs("\nsynopses:\n", stream);
  for (const Command* command : kCommands) {
    std::fprintf(stream, "  rollshear-tool %.*s\n", static_cast<int>(command->synopsis.size()),
                 command->synopsis.data());
  }
}

// What --help prints: what the tool is, its commands, and where to read on.
void PrintHelp() {
  std::fputs("rollshear-tool is the command-line companion of rollshear, which rebuilds the\n"
             "name file of a PAF data set (INDIV2.DAT, MARR2.DAT, NAME2.DAT, ALPHA.DAT): it\n"
             "checks a data set, previews what a run would change, makes the run without\n"
             "the screens, shows records, lists the backups runs made and puts a set back\n"
             "from one, finishes a run whose exchange failed, and writes sample sets.\n\n",
             stdout);
  PrintCommands(stdout);
  std::fputs("\nOne command's help: rollshear-tool help COMMAND (or COMMAND --help, COMMAND -h).\n", stdout);
  std::fputs(kManual, stdout);
}

// The match is exact, letter case included. An unknown name gives null, which callers must test
// before use.
const Command* FindCommand(std::string_view name) {
  for (const Command* command : kCommands) {
    if (command->name == name) return command;
  }
  return nullptr;
}

void PrintSynopsis(std::FILE* stream, const Command& command) {
  std::fprintf(stream, "usage: rollshear-tool %.*s\n", static_cast<int>(command.synopsis.size()),
               command.synopsis.data());
}

// A problem that stops the command before it could do its work.
int Trouble(const Command& command, const char* message) {
  std::fprintf(stderr, "rollshear-tool %.*s: %s\n", static_cast<int>(command.name.size()), command.name.data(),
               message);
  return rollshear::kStatusTrouble;
}

void PrintCommandHelp(const Command& command) {
  PrintSynopsis(stdout, command);
  std::printf("\n%.*s\n", static_cast<int>(command.help.size()), command.help.data());
  std::fputs(kManual, stdout);
}

constexpr std::string_view kHelpCommand = "rollshear-tool --help";

// |name| is compared with the tool's own options too unless it came after
// "--", where it can only be a command's.
int UnknownCommand(std::string_view name, bool optionsEnded = false) {
  std::vector<std::string_view> names;
  if (!optionsEnded) names = {"--help", "--version"};
  names.push_back("help");
  for (const Command* command : kCommands) names.push_back(command->name);
  const std::string line = rollshear::UnknownNameLine("rollshear-tool", "command", name, names, kHelpCommand);
  std::fprintf(stderr, "%s\n", line.c_str());
  return rollshear::kStatusTrouble;
}

int UnexpectedArgument(std::string_view after, std::string_view argument) {
  std::fprintf(stderr, "rollshear-tool: unexpected argument \"%.*s\" after %.*s. Try '%.*s'.\n",
               static_cast<int>(argument.size()), argument.data(), static_cast<int>(after.size()), after.data(),
               static_cast<int>(kHelpCommand.size()), kHelpCommand.data());
  return rollshear::kStatusTrouble;
}

// One line: the option, then the nearest the command knows or what does
// instead what it asks for, and where the command's options are told.
int UnknownOption(const Command& command, const rollshear::UnknownOptionError& error) {
  const std::string who = "rollshear-tool " + std::string(command.name);
  const std::string help = who + " --help";
  if (!error.instead.empty()) {
    std::fprintf(stderr, "%s: unknown option \"%s\": %s\n", who.c_str(), error.option().c_str(),
                 error.instead.c_str());
  } else {
    const std::vector<std::string_view> known(error.known().begin(), error.known().end());
    std::fprintf(stderr, "%s\n", rollshear::UnknownNameLine(who, "option", error.option(), known, help).c_str());
  }
  return rollshear::kStatusTrouble;
}

// "help", "--help" and "-h": the list of commands, or with a command's name
// that command's help.
int AnswerHelp(rollshear::Arguments arguments) {
  // arguments[0] is the help word itself, so size 1 means nothing followed it. A second help word,
  // as in "help --help", also gives the list instead of being looked up as a command.
  if (arguments.size() == 1 || (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h"))) {
    PrintHelp();
    return rollshear::kStatusDone;
  }
  // Tested before the lookup, so "help nosuch extra" complains of "extra" and not of the unknown
  // name.
  if (arguments.size() > 2) return UnexpectedArgument(arguments[1], arguments[2]);
  const Command* command = FindCommand(arguments[1]);
  if (command == nullptr) return UnknownCommand(arguments[1]);
  PrintCommandHelp(*command);
  return rollshear::kStatusDone;
}

int RunCommand(const Command& command, rollshear::Arguments arguments) {
  if (rollshear::AsksForHelp(arguments)) {
    PrintCommandHelp(command);
    return rollshear::kStatusDone;
  }
  try {
    return command.run(arguments);
  } catch (const rollshear::UnknownOptionError& error) {
    return UnknownOption(command, error);
  } catch (const rollshear::UsageError& error) {
    Trouble(command, error.what());
    PrintSynopsis(stderr, command);
    std::fprintf(stderr, "Try 'rollshear-tool %.*s --help' for more.\n", static_cast<int>(command.name.size()),
                 command.name.data());
    return rollshear::kStatusTrouble;
  } catch (const rollshear::UnreadableError& error) {
    return Trouble(command, error.what());
  } catch (const rollshear::RunError& error) {
    return Trouble(command, error.Report().c_str());
  } catch (const std::exception& error) {
    return Trouble(command, rollshear::AsRunError(error).what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const rollshear::ConsoleText text({stdout, stderr});
  const std::vector<std::string> given = rollshear::ProgramArguments(argc, argv);
  std::vector<std::string_view> arguments(given.begin(), given.end());
  // After "--" the next word is the command's name, whatever it looks like.
  const bool optionsEnded = !arguments.empty() && arguments[0] == "--";
  if (optionsEnded) arguments.erase(arguments.begin());
  if (arguments.empty()) {
    PrintCommands(stderr);
    return rollshear::kStatusTrouble;
  }
  int status = rollshear::kStatusDone;
  const std::string_view first = arguments[0];
  if (optionsEnded && first.starts_with('-')) return UnknownCommand(first, optionsEnded);
  if (first == "--help" || first == "-h" || first == "help") {
    status = AnswerHelp(arguments);
  } else if (first == "--version") {
    if (arguments.size() > 1) return UnexpectedArgument(first, arguments[1]);
    std::printf("rollshear-tool %.*s\n", static_cast<int>(rollshear::kVersion.size()), rollshear::kVersion.data());
  } else if (const Command* command = FindCommand(first); command != nullptr) {
    status = RunCommand(*command, rollshear::Arguments(arguments).subspan(1));
  } else {
    return UnknownCommand(first);
  }
  if (std::fflush(stdout) != 0) {
    std::fputs("rollshear-tool: standard output could not be written\n", stderr);
    return rollshear::kStatusTrouble;
  }
  return status;
}
