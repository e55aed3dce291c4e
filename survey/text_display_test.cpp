#include "survey/text_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rollshear {
namespace {

struct Case {
  std::string bytes;
  std::string display;
  std::string visible;
  std::string json;
};

TEST(TextDisplay, EachFormShowsTheBytesItPromises) {
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"Adams\0\0\0"s, "Adams", "Adams", "Adams"},
      {"Ren\x82"s + "e", "Ren\xC3\xA9" "e", "Ren\xC3\xA9" "e", "Ren\xC3\xA9" "e"},
      // 0xFF, a non-breaking space, would look like a blank; JSON keeps it
      // as the character it is.
      {"J\x94rg \xE1\xFF"s, "J\xC3\xB6rg \xC3\x9F\\xFF", "J\xC3\xB6rg \xC3\x9F\\xFF", "J\xC3\xB6rg \xC3\x9F\xC2\xA0"},
      {"\xFF\0\xFF"s, "\\xFF", "\\xFF\\0\\xFF", "\xC2\xA0\\u0000\xC2\xA0"},
      {"\xFE"s, "\xE2\x96\xA0", "\xE2\x96\xA0", "\xE2\x96\xA0"},
      {"Adams\0ounty\0"s, "Adams", "Adams\\0ounty", "Adams\\u0000ounty"},
      {"ABC\0\x01\0"s, "ABC", "ABC\\0\\x01", "ABC\\u0000\\u0001"},
      {"a\x1b[2J"s, "a\\x1B[2J", "a\\x1B[2J", "a\\u001b[2J"},
      {"\x1F \x7F"s, "\\x1F \\x7F", "\\x1F \\x7F", "\\u001f \x7F"},
      {"Say \"hi\"\\"s, "Say \"hi\"\\", "Say \\\"hi\\\"\\\\", "Say \\\"hi\\\"\\\\"},
      {"John    "s, "John    ", "John    ", "John    "},
      {"\0\0\0"s, "", "", ""},
      {""s, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visible);
    EXPECT_EQ(DisplayText(c.bytes), c.display);
    EXPECT_EQ(VisibleBytes(c.bytes), c.visible);
    EXPECT_EQ(JsonText(c.bytes), c.json);
    EXPECT_EQ(QuotedBytes(c.bytes), "\"" + c.visible + "\"");
  }
}

// Text from the system (a path, a message that names one) is UTF-8 as a
// rule; where it is not, every byte is kept, in base64, beside a form to
// show with U+FFFD for each byte that is no part of a character.
TEST(TextDisplay, AJsonValueKeepsEveryByteOfTextThatIsNotUtf8) {
  using namespace std::string_literals;
  const std::string kReplacement = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/ann/paf/", "\"/home/ann/paf/\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\xB3 \xF4\x8F\xBF\xBF",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\xB3 \xF4\x8F\xBF\xBF\""},
      {"a\"b\\c\n", "\"a\\\"b\\\\c\\n\""},
      // Latin-1, as an old file system may hold it.
      {"caf\xE9", "{\"text\": \"caf" + kReplacement + "\", \"bytes\": \"Y2Fm6Q==\"}"},
      {"\"\xFF", "{\"text\": \"\\\"" + kReplacement + "\", \"bytes\": \"Iv8=\"}"},
      // The longer form of "/", a surrogate, beyond U+10FFFF, cut short.
      {"\xC0\xAF", "{\"text\": \"" + kReplacement + kReplacement + "\", \"bytes\": \"wK8=\"}"},
      {"\xED\xA0\x80", "{\"text\": \"" + kReplacement + kReplacement + kReplacement + "\", \"bytes\": \"7aCA\"}"},
      {"\xF4\x90\x80\x80", "{\"text\": \"" + kReplacement + kReplacement + kReplacement + kReplacement +
                             "\", \"bytes\": \"9JCAgA==\"}"},
      {"x\xE2\x82", "{\"text\": \"x" + kReplacement + kReplacement + "\", \"bytes\": \"eOKC\"}"},
  };
  for (const auto& [text, json] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(JsonString(text), json);
    EXPECT_EQ(IsUtf8(text), json.starts_with("\""));
  }
  EXPECT_EQ(JsonStringOrNull(""), "null");
}

TEST(TextDisplay, ACountTakesTheWordItsNumberNeeds) {
  struct CountCase {
    std::int64_t count;
    const char* word;
    const char* plural;  // null: the word and an "s"
    const char* words;
  };
  const std::vector<CountCase> cases = {
      {0, "slot", nullptr, "0 slots"},
      {1, "slot", nullptr, "1 slot"},
      {2, "interrupted run", nullptr, "2 interrupted runs"},
      {1, "node reached twice", "nodes reached twice", "1 node reached twice"},
      {3, "node reached twice", "nodes reached twice", "3 nodes reached twice"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(c.plural ? Plural(c.count, c.word, c.plural) : Plural(c.count, c.word), c.words);
  }
}

TEST(TextDisplay, EveryUpperHalfCharacterIsOneUtf8Character) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string utf8 = Cp437CharToUtf8(static_cast<unsigned char>(byte));
    ASSERT_GE(utf8.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(utf8[0]) & 0xC0, 0xC0) << "a lead byte";
    for (std::size_t i = 1; i < utf8.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(utf8[i]) & 0xC0, 0x80);
  }
  EXPECT_EQ(Cp437CharToUtf8(0x9B), "\xC2\xA2") << "cent sign";
  EXPECT_EQ(Cp437CharToUtf8(0xC9), "\xE2\x95\x94") << "box drawing";
}

}  // namespace
}  // namespace rollshear
