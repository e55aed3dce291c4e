// The command line that starts a program under test: the program itself,
// or the program behind a wrapper that runs it (wine for a Windows .exe),
// as the build was configured.
#pragma once

#include <string>
#include <vector>

namespace rollshear::testing {

// argv[0] is what is executed.
std::vector<std::string> ProgramCommand(const std::string& program);

// Whether |program| is a Windows build (an .exe file, run through the
// wrapper): its messages then name the ways of Windows.
bool IsWindowsProgram(const std::string& program);

}  // namespace rollshear::testing
