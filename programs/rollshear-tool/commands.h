// The commands of rollshear-tool, one entry each in the tool's table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs/rollshear-tool/command_line.h"

namespace rollshear {

// Exit statuses shared by every command.
inline constexpr int kStatusDone = 0;
// The command ran and found problems, or refused, or found nothing to do.
inline constexpr int kStatusFound = 1;
// Bad arguments, or files that could not be read or written.
inline constexpr int kStatusTrouble = 2;

// The report of a command that changes the data set, and its status: the
// lines go to stdout with kStatusDone when the change was |made|, else to
// stderr with kStatusFound. The status tells what became of the data set
// even when stdout cannot be written; stderr then says so.
int ReportChange(const std::vector<std::string>& lines, bool made);

struct Command {
  std::string_view name;
  std::string_view synopsis;  // "restore DIR [--list] [--run N] [--force]"
  std::string_view summary;   // one line for the tool's list of commands
  std::string_view help;      // what --help prints after the synopsis
  // The command's own arguments, after its name; returns the exit status.
  // Throws UsageError or UnreadableError.
  int (*run)(Arguments arguments);
  // Every option it takes, each in the synopsis; --help aside.
  std::span<const OptionSpec> options;
};

// Every command, in the order the tool lists them.
std::span<const Command* const> ToolCommands();

const Command& RestoreToolCommand();
const Command& CheckToolCommand();
const Command& PreviewToolCommand();
const Command& DumpToolCommand();
const Command& SampleToolCommand();
const Command& CompleteToolCommand();
const Command& BackupsToolCommand();
const Command& RebuildToolCommand();
const Command& LevelsToolCommand();
const Command& UnlockToolCommand();

}  // namespace rollshear
