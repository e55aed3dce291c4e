#include <unistd.h>

#include "platform/program_text.h"

namespace rollshear {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// A terminal takes the UTF-8 bytes themselves.
ConsoleText::ConsoleText(std::initializer_list<std::FILE*>) {}
ConsoleText::~ConsoleText() = default;
void FinishConsoleText() noexcept {}

bool ShowsOnTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace rollshear
