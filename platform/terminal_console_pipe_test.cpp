// The console on pipes: the same bytes and byte rules on every host, as a
// program started with redirected input and output sees them.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "platform/terminal_console.h"
#include "platform/test_pipe.h"

namespace rollshear {
namespace {

using testing::TestPipe;

// The few bytes stay below the flush threshold, and a line break flushes by elapsed time only on a
// screen, so the pipe stays empty until Flush. The sequence puts the row first: column 22, row 12
// becomes 12;22.
TEST(TerminalConsolePipeTest, WritesTheAnsiSequencesOnlyWhenFlushed) {
  TestPipe input, output;
  TerminalConsole console(input.readEnd(), output.writeEnd());
  console.ClearScreen();
  console.MoveCursor(22, 12);
  console.Write("Data Files not found in ");
  console.LineBreak();
  EXPECT_EQ(output.Drain(), "");
  console.Flush();
  EXPECT_EQ(output.Drain(), "\x1b[2J\x1b[H\x1b[12;22HData Files not found in \n");
}

// A line at a place is the cursor's sequence, the text and a line break,
// however long the text, one line at a time or many at once.
TEST(TerminalConsolePipeTest, LinesAtAPlaceAreTheCursorTheTextAndALineBreak) {
  // The cursor's sequence takes 9 bytes and the line break one, so the texts of 54 and 55
  // characters make lines of 64 and 65 bytes. The empty text must still give both the sequence and
  // the break.
  const std::vector<std::string> texts = {"", "7", std::string(54, 'a'), std::string(55, 'b'), std::string(300, 'c')};
  std::string expected;
  for (const std::string& text : texts) expected += "\x1b[12;345H" + text + "\n";
  {
    TestPipe input, output;
    TerminalConsole console(input.readEnd(), output.writeEnd());
    for (const std::string& text : texts) console.WriteLineAt(345, 12, text);
    console.Flush();
    EXPECT_EQ(output.Drain(), expected) << "one at a time";
  }
  TestPipe input, output;
  TerminalConsole console(input.readEnd(), output.writeEnd());
  // The views point into the strings of texts, which must stay unchanged until the lines are
  // written.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  console.WriteLinesAt(345, 12, views);
  console.Flush();
  EXPECT_EQ(output.Drain(), expected) << "at once";
}

// Lines written at once go to the pipe as soon as they fill the buffer,
// without a flush, as a walk's progress into a pipe does.
TEST(TerminalConsolePipeTest, ManyLinesAtOnceGoOutOnceTheyFillTheBuffer) {
  TestPipe input, output;
  // Each line is 7 bytes of cursor sequence, 5 digits and a line break, so 6000 of them make
  // 78,000 bytes, more than the threshold of 65,536.
  const std::vector<std::string_view> numbers(6000, "12345");
  std::string expected;
  for (std::string_view number : numbers) expected += "\x1b[5;47H" + std::string(number) + "\n";
  // The pipe holds less than the lines: it is drained all along, also while
  // the console flushes at its end.
  std::mutex guard;
  std::string received;
  std::atomic<bool> done{false};
  // Drain gives an empty string when nothing is waiting, so the loop yields and tries again until
  // done is set. The lock covers only the append, as the main thread copies the same string while
  // it waits.
  std::thread reader([&] {
    while (!done) {
      const std::string bytes = output.Drain();
      if (bytes.empty()) std::this_thread::yield();
      const std::lock_guard<std::mutex> lock(guard);
      received += bytes;
    }
  });
  const auto receivedSoFar = [&] {
    const std::lock_guard<std::mutex> lock(guard);
    return received;
  };
  // Lives outside the console's scope so that the copy can be compared after the console is gone.
  std::string beforeAnyFlush;
  {
    TerminalConsole console(input.readEnd(), output.writeEnd());
    console.WriteLinesAt(47, 5, numbers);
    // Bounds the wait: lines that stay in the buffer make the comparison at the end fail instead
    // of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (receivedSoFar().size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken before the console is destroyed, since its destructor flushes and would hide lines
    // that had stayed in the buffer.
    beforeAnyFlush = receivedSoFar();
  }
  // Set only after the console is gone, so that the reader still empties the pipe during the
  // destructor's flush, which could otherwise block on a full pipe.
  done = true;
  reader.join();
  EXPECT_EQ(beforeAnyFlush, expected);
}

TEST(TerminalConsolePipeTest, FlushesBeforeEveryReadAndAtTheEnd) {
  TestPipe input, output;
  // Key and line arrive in one piece: ReadKey takes the "1", and ReadLine must go on with the
  // "abc" that was read along with it.
  input.Send("1abc\n");
  {
    TerminalConsole console(input.readEnd(), output.writeEnd());
    console.Write("key? ");
    EXPECT_EQ(console.ReadKey(), '1');
    EXPECT_EQ(output.Drain(), "key? ");
    console.Write("line? ");
    EXPECT_EQ(console.ReadLine(), "abc") << "the key read kept the rest of the input";
    EXPECT_EQ(output.Drain(), "line? ");
    // No read or flush follows, so only the destructor at the end of the scope can send this.
    console.Write("bye");
  }
  EXPECT_EQ(output.Drain(), "bye");
}

TEST(TerminalConsolePipeTest, AClosedScreenIsAWriteError) {
  TestPipe input, output;
  TerminalConsole console(input.readEnd(), output.writeEnd());
  output.CloseReadEnd();
  // Only fills the buffer; the error comes with the flush. As the console ignores SIGPIPE, the
  // write to the closed pipe fails instead of killing the test.
  console.Write("x");
  try {
    console.Flush();
    ADD_FAILURE() << "the write to a closed pipe went through";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kConsoleWriteFailed);
  }
}

TEST(TerminalConsolePipeTest, OutputIntoAPipeHasNoSize) {
  TestPipe input, output;
  TerminalConsole console(input.readEnd(), output.writeEnd());
  EXPECT_EQ(console.Size(), std::nullopt);
}

TEST(TerminalConsolePipeTest, KeysFromAPipeAreSingleBytesAsTheyCome) {
  TestPipe input, output;
  // On a terminal the last three bytes would be one function key; from a pipe the escape byte
  // starts no sequence, and each byte is a key of its own.
  input.Send("q\x10\x1bOQ");
  // Gives the last ReadKey an end of input to report; with the pipe still open it would wait for
  // more.
  input.CloseWriteEnd();
  TerminalConsole console(input.readEnd(), output.writeEnd());
  for (char expected : {'q', '\x10', '\x1b', 'O', 'Q'}) EXPECT_EQ(console.ReadKey(), expected);
  EXPECT_EQ(console.ReadKey(), std::nullopt);
}

TEST(TerminalConsolePipeTest, LinesFromAPipe) {
  const std::string longLine(300, 'x');
  const std::string fullLine(255, 'y');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  // The cases around 255 characters pin down the carriage return: before a newline it is dropped
  // both as the 255th byte and as the one past the limit. A last line without a newline still
  // counts, while no input gives no line at all.
  const Case cases[] = {
      {"crlf and lf", "C:\\PAF\r\nsecond\n", {"C:\\PAF", "second"}},
      {"inner cr stays", "a\rb\n", {"a\rb"}},
      {"empty and blank lines", "\n  \n", {"", "  "}},
      {"cut to 255, rest dropped", longLine + "\nnext\n", {longLine.substr(0, 255), "next"}},
      {"255 then crlf", fullLine + "\r\n", {fullLine}},
      {"254 then crlf", fullLine.substr(1) + "\r\n", {fullLine.substr(1)}},
      {"partial last line", "done\npartial", {"done", "partial"}},
      {"no input at all", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPipe input, output;
    input.Send(c.input);
    // Closing before the reads lets the loop below end, as ReadLine returns no value once the
    // input is used up.
    input.CloseWriteEnd();
    TerminalConsole console(input.readEnd(), output.writeEnd());
    std::vector<std::string> lines;
    while (std::optional<std::string> line = console.ReadLine()) lines.push_back(*line);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace rollshear
