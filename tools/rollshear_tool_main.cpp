// rollshear-tool: companion commands for ROLL SHEAR data sets. Each command
// is one entry in the table below.
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_error.h"
#include "tools/commands.h"

namespace {

using rollshear::Command;

// The order here is the order of the usage text. The array size has to equal the number of
// entries: a larger one would leave null pointers, which the loops below dereference.
const std::array<const Command*, 6> kCommands = {
    &rollshear::CheckToolCommand(),    &rollshear::PreviewToolCommand(), &rollshear::RestoreToolCommand(),
    &rollshear::CompleteToolCommand(), &rollshear::DumpToolCommand(),    &rollshear::SampleToolCommand(),
};

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// wrong.
void PrintCommands(std::FILE* stream) {
  std::fputs("usage: rollshear-tool COMMAND [ARGUMENTS]\n"
             "       rollshear-tool COMMAND --help\n\n"
             "commands:\n",
             stream);
  for (const Command* command : kCommands) {
    // The texts are string views, which need not end in a zero byte, so each is printed with its
    // length. The 9 pads short names so that the summaries line up.
    std::fprintf(stream, "  %-9.*s %.*s\n", static_cast<int>(command->name.size()), command->name.data(),
                 static_cast<int>(command->summary.size()), command->summary.data());
  }
  std::fputs("\nsynopses:\n", stream);
  for (const Command* command : kCommands) {
    std::fprintf(stream, "  rollshear-tool %.*s\n", static_cast<int>(command->synopsis.size()),
                 command->synopsis.data());
  }
}

// The match is exact, including letter case; null means no such command.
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

// Help is looked for first, so a request for it wins over other arguments and the command does not
// run. Exceptions from the command end here as a message and kStatusTrouble; only a usage error
// also prints the synopsis and a hint.
int RunCommand(const Command& command, rollshear::Arguments arguments) {
  if (rollshear::AsksForHelp(arguments)) {
    PrintSynopsis(stdout, command);
    std::printf("\n%.*s", static_cast<int>(command.help.size()), command.help.data());
    return rollshear::kStatusDone;
  }
  try {
    return command.run(arguments);
  } catch (const rollshear::UsageError& error) {
    Trouble(command, error.what());
    PrintSynopsis(stderr, command);
    std::fprintf(stderr, "Try 'rollshear-tool %.*s --help' for more.\n", static_cast<int>(command.name.size()),
                 command.name.data());
    return rollshear::kStatusTrouble;
  } catch (const rollshear::RunError& error) {
    return Trouble(command, error.Report().c_str());
  } catch (const std::exception& error) {
    // Stands last because the first matching handler wins; placed earlier, it would take
    // exceptions meant for the more specific ones.
    return Trouble(command, error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    PrintCommands(stderr);
    return rollshear::kStatusTrouble;
  }
  // Only the first argument counts here; "sample --help" goes on to RunCommand.
  if (arguments[0] == "--help" || arguments[0] == "help") {
    PrintCommands(stdout);
    return rollshear::kStatusDone;
  }
  const Command* command = FindCommand(arguments[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "rollshear-tool: unknown command \"%.*s\"\n\n", static_cast<int>(arguments[0].size()),
                 arguments[0].data());
    PrintCommands(stderr);
    return rollshear::kStatusTrouble;
  }
  // Drops the command's own name: "sample out --seed 5" passes on "out", "--seed" and "5". The
  // views lead back to the arguments vector, which lives until main returns.
  const int status = RunCommand(*command, rollshear::Arguments(arguments).subspan(1));
  // Output may still sit in the buffer, so a full disk can show up only at this flush; the run
  // then fails even if the command reported success.
  return std::fflush(stdout) == 0 ? status : rollshear::kStatusTrouble;
}
