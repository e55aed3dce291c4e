// How a data directory as the user typed it becomes a path on this host.
// A drive form ("C:\PAF\", "C:PAF", "A") keeps the DOS rules of the data
// directory prompt and uses "\" as its separator. On POSIX so does any text
// that holds "\", which only DOS separates with; on Windows "\" is the
// host's own separator, so that a share's path ("\\server\share\PAF\") and
// a root-relative one ("\PAF\") are Windows paths as typed. Any other text
// is a host path.
#pragma once

#include <string>
#include <string_view>

namespace rollshear {

// Whether |typed| follows the DOS rules: a text of one character or whose
// second character is ":"; on POSIX also one that holds "\".
bool IsDosFormDirectory(std::string_view typed);

// A host path: a leading "~/" ("~\" too on Windows) becomes |home| followed
// by "/", and a missing trailing separator is added (on Windows the one the
// text uses already, else "\"); nothing else changes.
std::string NormaliseHostDirectory(std::string_view typed, std::string_view home);

// Whether two paths name the same directory as this host reads them, when
// the file system cannot be asked (the directory is gone): with a trailing
// separator or without one, and on Windows "/" and "\" alike and letter
// case ignored, as Windows takes them; on POSIX byte for byte otherwise.
bool SameHostDirectory(std::string_view a, std::string_view b);

// The path prefix to which the data files' names are appended. On POSIX a
// host path is used as it stands, and a DOS-form directory loses its drive
// ("C:"): a drive-relative directory is taken from the current directory,
// as DOS takes it from the drive's current one, and "\" becomes "/". On
// Windows the drive stays, as DOS means it, and every "\" becomes "/",
// which Windows takes as the same separator; a bare drive ("C:") becomes
// "C:./", its current directory.
std::string HostPathPrefix(std::string_view dataDirectory);

}  // namespace rollshear
