// The title and warning screens and the data directory prompt.
#pragma once

#include <string>

#include "platform/console.h"

namespace rollshear {

// Ctrl-P, the key that goes on from the warning screen.
inline constexpr char kProceedKey = 16;

// On a terminal smaller than the program's screen, before any other screen:
// says so and what to do, and waits for a key. False when the user quits
// there with "Q"; true at once on a screen that fits or is no terminal.
bool AcceptScreenSize(Console& console);

// Shows the title and warning screens and reads "Q" or Ctrl-P into
// |choiceKey|; on Ctrl-P asks for the data directory until a non-empty line
// is typed and normalises it. |home| is the user's home directory.
void ShowStartupScreens(Console& console, const std::string& home, std::string& dataDirectory, char& choiceKey);

// The screen of a directory where INDIV2.DAT does not open, which the title
// screen is then drawn over.
void ShowDataFilesNotFound(Console& console, const std::string& dataDirectory);

// The three rules of a DOS-form directory: a lone drive letter gets ":",
// a trailing "\" is added and a "\" is inserted after the drive.
void NormaliseDataDirectory(std::string& dataDirectory);

// A typed directory as the run uses it: DOS-form input follows
// NormaliseDataDirectory, any other text is a host path.
std::string TakeDataDirectory(const std::string& typed, const std::string& home);

}  // namespace rollshear
