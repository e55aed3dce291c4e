// How a data directory as the user typed it becomes a path on this host.
// DOS-form input ("C:\PAF\", "A", "\PAF") keeps the DOS rules of the data
// directory prompt and uses "\" as its separator; any other text is a host
// path.
#pragma once

#include <string>
#include <string_view>

namespace rollshear {

// A text of one character, a text whose second character is ":", or one
// that holds "\".
bool IsDosFormDirectory(std::string_view typed);

// A host path: a leading "~/" becomes |home| followed by "/", and a missing
// trailing "/" is added; nothing else changes.
std::string NormaliseHostDirectory(std::string_view typed, std::string_view home);

// The path prefix to which the data files' names are appended. A host path
// is used as it stands. On POSIX a DOS-form directory loses its drive ("C:"):
// a drive-relative directory is taken from the current directory, as DOS
// takes it from the drive's current one, and "\" becomes "/". On Windows the
// drive stays, as DOS means it, and "\" becomes "/", which Windows takes as
// the same separator; a bare drive ("C:") becomes "C:./", its current
// directory.
std::string HostPathPrefix(std::string_view dataDirectory);

}  // namespace rollshear
