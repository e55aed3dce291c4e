/*
 * Holds the table of the tool's commands and the closing report shared by commands that change a
 * data set.
 */
#include "programs/rollshear-tool/commands.h"

#include <array>
#include <cstdio>

namespace rollshear {

std::span<const Command* const> ToolCommands() {
  // Static, because the returned span refers to this array.
  static const std::array<const Command*, 10> commands = {
      &CheckToolCommand(),  &LevelsToolCommand(), &PreviewToolCommand(), &RestoreToolCommand(), &CompleteToolCommand(),
      &DumpToolCommand(),   &SampleToolCommand(), &BackupsToolCommand(), &RebuildToolCommand(), &UnlockToolCommand(),
  };
  return commands;
}

int ReportChange(const std::vector<std::string>& lines, bool made) {
  std::FILE* stream = made ? stdout : stderr;
  for (const std::string& line : lines) std::fprintf(stream, "%s\n", line.c_str());
  // Buffered output may fail only at this flush. The status stays as it was, so a change already
  // made is not reported as undone.
  if (std::fflush(stdout) != 0) {
    std::fputs("rollshear-tool: standard output could not be written, but the command did its work, as its "
               "status says\n",
               stderr);
  }
  return made ? kStatusDone : kStatusFound;
}

}  // namespace rollshear
