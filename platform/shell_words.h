// The words of the commands the programs print for the user to paste into
// the shell they work in: a POSIX shell on POSIX hosts, cmd.exe or
// PowerShell on Windows. Both forms are pure functions of the text, so that
// each can be tested on either host; the host's choice is PathWord.
#pragma once

#include <string>
#include <string_view>

namespace rollshear {

// |word| in single quotes, each "'" in it as '\'' : a POSIX shell takes
// everything between single quotes as it stands.
std::string PosixShellWord(std::string_view word);

// |word| in double quotes, as cmd.exe and PowerShell both pass it on whole,
// spaces and "&" or "(" included. The program's C runtime then reads a
// backslash before a quote as an escape: the backslashes before the
// closing quote (a root's "C:\") and before a quote inside are doubled, and
// an inside quote escaped, so that the program gets |word| back exactly.
// cmd.exe still expands a defined %NAME% and PowerShell a $name inside
// double quotes: no quoting shields a word from both.
std::string WindowsShellWord(std::string_view word);

// A path as this host's user reads it: with "\" for "/" on Windows, as it
// stands on POSIX.
std::string ShownPath(std::string_view path);

// A directory as one word of a command line for this host's shell: on POSIX
// PosixShellWord of it as it stands; on Windows the ShownPath without a
// trailing separator (a root's stays), as a WindowsShellWord.
std::string PathWord(std::string_view directory);

}  // namespace rollshear
