// The documents list the exit codes the program ends with: the engineers'
// table in HACKING.md and the manual page's list must give every code of
// the program's own list, with its meaning, and no other.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "platform/run_error.h"
#include "tests/docs/source_file.h"

namespace rollshear {
namespace {

using Meanings = std::map<int, std::string>;

std::string Replaced(std::string text, const std::string& part, const std::string& by) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + by.size())) {
    text.replace(at, part.size(), by);
  }
  return text;
}

Meanings ProgramMeanings() {
  Meanings meanings;
  for (const ErrorCodeMeaning& entry : kErrorCodeMeanings) {
    EXPECT_TRUE(meanings.emplace(static_cast<int>(entry.code), std::string(entry.meaning)).second)
        << static_cast<int>(entry.code) << " is listed twice";
  }
  return meanings;
}

// The rows "| 42 | `NAME2.TMP` is there: ... |" of the table after the
// heading of the exit statuses, the code markup dropped.
Meanings TableMeanings() {
  const std::string document = ReadSource("HACKING.md");
  const std::size_t table = document.find("| Code | Meaning |", document.find("## Exit statuses"));
  std::istringstream lines(document.substr(table));
  Meanings meanings;
  const std::regex row(R"(\| (\d+) \| (.*) \|)");
  std::string line;
  while (std::getline(lines, line) && line.starts_with("|")) {
    std::smatch match;
    if (std::regex_match(line, match, row)) meanings[std::stoi(match[1])] = Replaced(match[2], "`", "");
  }
  return meanings;
}

// The tagged paragraphs ".TP", ".B 42", then the meaning on the lines up to
// the next request, after "ends with the error's code:", roff's escapes of
// "-" and "\" read back.
Meanings ManualMeanings() {
  const std::string page = ReadSource("man/rollshear.1");
  const std::size_t list = page.find("with the error's code:");
  std::istringstream lines(page.substr(list, page.find(".SH ", list) - list));
  Meanings meanings;
  std::string line;
  int code = 0;
  while (std::getline(lines, line)) {
    if (line.starts_with(".B ")) {
      code = std::stoi(line.substr(3));
    } else if (line.starts_with(".")) {
      code = 0;
    } else if (code != 0) {
      std::string& meaning = meanings[code];
      meaning += (meaning.empty() ? "" : " ") + Replaced(Replaced(line, "\\-", "-"), "\\e", "\\");
    }
  }
  return meanings;
}

TEST(ExitCodesTest, TheTableAndTheManualGiveEveryCodeWithItsMeaning) {
  const Meanings program = ProgramMeanings();
  EXPECT_EQ(TableMeanings(), program);
  EXPECT_EQ(ManualMeanings(), program);
}

}  // namespace
}  // namespace rollshear
