#include "programs/rollshear-tool/commands.h"

#include <array>

namespace rollshear {

std::span<const Command* const> ToolCommands() {
  static const std::array<const Command*, 10> commands = {
      &CheckToolCommand(),  &LevelsToolCommand(), &PreviewToolCommand(), &RestoreToolCommand(), &CompleteToolCommand(),
      &DumpToolCommand(),   &SampleToolCommand(), &BackupsToolCommand(), &RebuildToolCommand(), &UnlockToolCommand(),
  };
  return commands;
}

}  // namespace rollshear
