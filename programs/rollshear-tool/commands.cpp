#include "programs/rollshear-tool/commands.h"

#include <array>

namespace rollshear {

std::span<const Command* const> ToolCommands() {
  static const std::array<const Command*, 9> commands = {
      &CheckToolCommand(),  &LevelsToolCommand(), &PreviewToolCommand(), &RestoreToolCommand(), &CompleteToolCommand(),
      &DumpToolCommand(),   &SampleToolCommand(), &BackupsToolCommand(), &RebuildToolCommand(),
  };
  return commands;
}

}  // namespace rollshear
