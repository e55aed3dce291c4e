/*
 * Checks the quoting against fixed expected words and, for the Windows form, by a round trip:
 * ParsedByTheRuntime undoes WindowsShellWord and must give back the input. Both quoting forms are
 * tested on either host, while the PathWord test compares just the column of the host it is built
 * for.
 */
#include "platform/shell_words.h"

#include <gtest/gtest.h>

namespace rollshear {
namespace {

TEST(ShellWordsTest, APosixWordTakesEverythingLiterally) {
  struct Case {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"/home/ann/paf/", "'/home/ann/paf/'"},
      {"/it's/", "'/it'\\''s/'"},
      {"/a b/$HOME/`x`/\"q\"/\\/", "'/a b/$HOME/`x`/\"q\"/\\/'"},
      {"", "''"},
  };
  for (const Case& c : cases) EXPECT_EQ(PosixShellWord(c.word), c.quoted) << c.word;
}

// What the C runtime of the program started makes of the word again: the
// rule a Windows program's argv is parsed by, for one quoted word.
std::string ParsedByTheRuntime(const std::string& quoted) {
  std::string word;
  bool inQuotes = false;
  std::size_t backslashes = 0;
  for (char c : quoted) {
    if (c == '\\') {
      ++backslashes;
      // Skips the reset at the loop's end, so the count lasts until the byte that decides what the
      // run means.
      continue;
    }
    if (c == '"') {
      // Before a quote each pair stands for one backslash, and an odd one left over makes the
      // quote literal: five give two backslashes and a quote in the word.
      word.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        word += '"';
      } else {
        inQuotes = !inQuotes;
      }
    } else {
      word.append(backslashes, '\\');
      word += c;
    }
    backslashes = 0;
  }
  word.append(backslashes, '\\');
  // An escaped closing quote leaves the word open: "C:\" with its single backslash comes out as
  // (unclosed) C:" and so fails the comparison with the input.
  return inQuotes ? "(unclosed) " + word : word;
}

TEST(ShellWordsTest, AWindowsWordReachesTheProgramAsItWas) {
  struct Case {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"C:\\PAF", "\"C:\\PAF\""},
      {"C:\\Users\\M\xc3\xbcller \xc3\x85gren\\PAF", "\"C:\\Users\\M\xc3\xbcller \xc3\x85gren\\PAF\""},
      {"C:\\", "\"C:\\\\\""},
      {"\\\\server\\share\\Family & Co (1)", "\"\\\\server\\share\\Family & Co (1)\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"it's", "\"it's\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsShellWord(c.word), c.quoted) << c.word;
    EXPECT_EQ(ParsedByTheRuntime(WindowsShellWord(c.word)), c.word) << c.word;
  }
}

TEST(ShellWordsTest, ADirectoryIsQuotedForTheHostsShell) {
  struct Case {
    const char* directory;
    const char* posix;
    const char* windows;
  } cases[] = {
      {"C:/PAF/", "'C:/PAF/'", "\"C:\\PAF\""},
      {"C:/", "'C:/'", "\"C:\\\\\""},
      {"//server/share/PAF/", "'//server/share/PAF/'", "\"\\\\server\\share\\PAF\""},
      {"/home/ann/it's/", "'/home/ann/it'\\''s/'", "\"\\home\\ann\\it's\""},
      {"/", "'/'", "\"\\\\\""},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(PathWord(c.directory), c.windows) << c.directory;
#else
    EXPECT_EQ(PathWord(c.directory), c.posix) << c.directory;
#endif
  }
}

}  // namespace
}  // namespace rollshear
