// A program that holds a file open as another Windows program would (PAF,
// a backup tool, a virus scanner, an editor), for the tests under wine:
//
//   file_holder SHARE FILE
//
// opens FILE for reading, sharing with others what SHARE names (none, read,
// read-write or read-write-delete), says "held" or "refused ERROR" (the
// system's error number) on a line of its own, and keeps the file open
// until its standard input ends. Exit status 0 held, 1 refused, 2 bad
// arguments.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

struct ShareMode {
  const char* name;
  DWORD share;
};

constexpr ShareMode kShareModes[] = {
    {"none", 0},
    {"read", FILE_SHARE_READ},
    {"read-write", FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"read-write-delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

const ShareMode* ShareModeNamed(const char* name) {
  for (const ShareMode& mode : kShareModes) {
    if (std::strcmp(mode.name, name) == 0) return &mode;
  }
  return nullptr;
}

// Until the standard input ends, or cannot be read.
void WaitForTheEndOfInput() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ShareMode* mode = argc == 3 ? ShareModeNamed(argv[1]) : nullptr;
  if (mode == nullptr) {
    std::fprintf(stderr, "usage: file_holder none|read|read-write|read-write-delete FILE\n");
    return 2;
  }
  HANDLE file = CreateFileA(argv[2], GENERIC_READ, mode->share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("refused %lu\n", static_cast<unsigned long>(GetLastError()));
    std::fflush(stdout);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  WaitForTheEndOfInput();
  CloseHandle(file);
  return 0;
}
