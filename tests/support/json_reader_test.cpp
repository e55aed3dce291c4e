/*
 * Feeds whole JSON texts to the reader from two tables: strings with the exact bytes they must
 * decode to, and texts that must throw. A new rule of the reader gets a row in one of them.
 */
#include "tests/support/json_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace rollshear::testing {
namespace {

// What a strict reader takes, and the text of the string it reads.
TEST(JsonReaderTest, StringsAreReadAsTheStandardHasThem) {
  // The raw literals keep their backslashes for the reader to decode. F4 8F BF BF in the last row
  // is U+10FFFF, the highest code point accepted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("plain")", "plain"},
      {R"("\" \\ \/ \b \f \n \r \t")", "\" \\ / \b \f \n \r \t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83c\udf33")", "\xF0\x9F\x8C\xB3"},
      {"\"caf\xC3\xA9 \xF4\x8F\xBF\xBF\"", "caf\xC3\xA9 \xF4\x8F\xBF\xBF"},
  };
  for (const auto& [text, read] : cases) {
    SCOPED_TRACE(text);
    const Json value = JsonReader(text).ReadAll();
    EXPECT_EQ(value.kind, Json::kString);
    EXPECT_EQ(value.text, read);
  }
}

TEST(JsonReaderTest, WhatTheStandardDoesNotAllowIsRefused) {
  // In the row cut short, the closing quote falls where the third byte is due and fails the
  // continuation check. "\xC3" and "A" are separate literals because A would otherwise count as a
  // further hex digit.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a byte that is no UTF-8", "\"caf\xE9\""},
      {"the longer form of a character", "\"\xC0\xAF\""},
      {"a surrogate in UTF-8", "\"\xED\xA0\x80\""},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\""},
      {"a character cut short", "\"\xE2\x82\""},
      {"a lead byte before no continuation byte", "\"\xC3" "A\""},
      {"a control character", "\"a\tb\""},
      {"an escape there is not", R"("\x41")"},
      {"a lone high surrogate", R"("\ud83c")"},
      {"a lone low surrogate", R"("\udf33")"},
      {"a high surrogate before an escape of no low one", R"("\ud83c\u0041")"},
      {"a \\u escape without its digits", R"("\u00g1")"},
      {"a number with a leading zero", "012"},
      {"a number with a plus", "+1"},
      {"a key twice", R"({"a": 1, "a": 2})"},
      {"more after the value", "1 2"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_THROW(JsonReader(text).ReadAll(), std::exception) << what;
  }
}

}  // namespace
}  // namespace rollshear::testing
