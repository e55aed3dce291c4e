// The text a program takes and gives beside its screens: its arguments and
// its standard output and error, all UTF-8 in the program. On POSIX they are
// bytes as they come and go. On Windows the arguments are read from the
// UTF-16 command line the system keeps, and text for a console reaches it
// as UTF-16 (WriteConsoleW), which a console shows in every script whatever
// its code page; a pipe or a file gets the UTF-8 bytes, as on POSIX.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace rollshear {

// The arguments after the program's name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// While it lives, the given standard streams (stdout, stderr) show on a
// console the text written to them. On Windows such a stream is carried
// through a pipe of its own to a thread that hands it to the console, in
// the order it was written: unbuffered, so that output and errors
// interleave as the program wrote them. Nothing changes for a stream that
// is no console, nor on POSIX.
class ConsoleText {
 public:
  explicit ConsoleText(std::initializer_list<std::FILE*> streams);
  // Hands over all that was written, as FinishConsoleText does.
  ~ConsoleText();

  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;
};

// Flushes the streams and waits until a ConsoleText's text is on the
// console, ending it: for a process about to end at once. Does nothing
// when none lives.
void FinishConsoleText() noexcept;

// Whether |stream| shows on a terminal (a console on Windows), also while a
// ConsoleText carries it there.
bool ShowsOnTerminal(std::FILE* stream);

}  // namespace rollshear
