// rollshear-tool: companion commands for ROLL SHEAR data sets. Each command
// is one entry in the table below, with its synopsis for the usage message.
#include <array>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk_file_system.h"
#include "tools/sample_set.h"

namespace {

// Wrong arguments: the usage message, and this status.
constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

using Arguments = std::span<const std::string_view>;

struct Command {
  std::string_view name;
  std::string_view synopsis;
  std::string_view summary;
  // The command's own arguments, after its name. Returns the exit status,
  // or kUsageStatus after writing nothing when the arguments do not fit.
  int (*run)(Arguments arguments);
};

int RunSample(Arguments arguments) {
  if (arguments.size() != 1 || arguments[0].starts_with("-")) return kUsageStatus;
  const std::string directory(arguments[0]);
  rollshear::DiskFileSystem fs;
  if (!fs.MakeDirectories(directory)) {
    std::fprintf(stderr, "rollshear-tool: cannot create %s\n", directory.c_str());
    return kFailureStatus;
  }
  rollshear::WriteSampleDataSet(fs, directory.ends_with('/') ? directory : directory + "/", {});
  std::printf("Sample data set written to %s\n", directory.c_str());
  return 0;
}

constexpr std::array kCommands = {
    Command{"sample", "sample DIR",
            "write a small synthetic PAF data set into DIR (created if missing)",
            RunSample},
};

int Usage() {
  std::fputs("usage: rollshear-tool COMMAND [ARGUMENTS]\ncommands:\n", stderr);
  for (const Command& command : kCommands) {
    std::fprintf(stderr, "  %-12.*s %.*s\n", static_cast<int>(command.synopsis.size()), command.synopsis.data(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  }
  return kUsageStatus;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return Usage();
  const Command* command = FindCommand(arguments[0]);
  if (command == nullptr) return Usage();
  try {
    const int status = command->run(Arguments(arguments).subspan(1));
    return status == kUsageStatus ? Usage() : status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rollshear-tool %.*s: %s\n", static_cast<int>(command->name.size()), command->name.data(),
                 error.what());
    return kFailureStatus;
  }
}
