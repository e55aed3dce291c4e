/*
 * Builds a child's argument list, putting the configured wrapper first as argv[0] unless
 * ROLLSHEAR_PROGRAM_WRAPPER is an empty string.
 */
#include "tests/support/program_command.h"

namespace rollshear::testing {

std::vector<std::string> ProgramCommand(const std::string& program) {
  const std::string wrapper = ROLLSHEAR_PROGRAM_WRAPPER;
  if (wrapper.empty()) return {program};
  return {wrapper, program};
}

bool IsWindowsProgram(const std::string& program) { return program.ends_with(".exe"); }

}  // namespace rollshear::testing
