/*
 * Turns JSON text into a tree of Json values by recursive descent. Read chooses the kind by the
 * first character after blanks and calls itself for array items and object fields; ReadAll adds
 * the check that nothing follows the value. The methods share the position at_: those that read a
 * piece leave it just past that piece, while Next skips blanks and only looks. A failure throws
 * and does not put the position back, so a reader is good for one ReadAll. The reader refers to
 * the caller's text, which must outlive it.
 */
#include "tests/support/json_reader.h"

#include <cctype>
#include <regex>
#include <stdexcept>
#include <string_view>

namespace rollshear::testing {

std::set<std::string> Json::Keys() const {
  std::set<std::string> keys;
  for (const auto& field : fields) keys.insert(field.first);
  return keys;
}

Json JsonReader::ReadAll() {
  Json value = Read();
  Skip();
  if (at_ != text_.size()) throw std::runtime_error("JSON: more after the value");
  return value;
}

Json JsonReader::Read() {
  Json value;
  const char c = Next();
  if (c == '{' || c == '[') {
    value.kind = c == '{' ? Json::kObject : Json::kArray;
    const char close = c == '{' ? '}' : ']';
    ++at_;
    while (Next() != close) {
      // A comma is due once something has been read. In "[1,]" the comma is taken, and then Read
      // finds "]" where a value must start and throws, so a trailing comma is refused.
      if (!value.items.empty() || !value.fields.empty()) Expect(',');
      if (value.kind == Json::kArray) {
        value.items.push_back(Read());
        continue;
      }
      Skip();
      const std::string key = ReadString();
      Expect(':');
      if (!value.fields.emplace(key, Read()).second) throw std::runtime_error("JSON: the key \"" + key + "\" twice");
    }
    ++at_;
  } else if (c == '"') {
    value.kind = Json::kString;
    value.text = ReadString();
  } else if (text_.compare(at_, 4, "null") == 0) {
    // The kind is left alone, as a new Json is kNull already.
    at_ += 4;
  } else if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
    value.kind = Json::kBoolean;
    value.boolean = c == 't';
    at_ += value.boolean ? 4 : 5;
  } else {
    value.kind = Json::kNumber;
    value.number = ReadNumber();
  }
  return value;
}

void JsonReader::Skip() {
  while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
    ++at_;
  }
}

char JsonReader::Next() {
  Skip();
  // at() throws when the text has ended, so input cut short inside an array or object ends in an
  // exception and not in a read past the end.
  return text_.at(at_);
}

void JsonReader::Expect(char c) {
  Skip();
  if (text_.at(at_++) != c) throw std::runtime_error(std::string("JSON: expected ") + c);
}

std::string JsonReader::ReadString() {
  Expect('"');
  std::string out;
  while (text_.at(at_) != '"') {
    // Unsigned, since a plain char may be signed, and bytes from 0x80 up would then pass for
    // control characters.
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c < 0x20) throw std::runtime_error("JSON: a control character in a string");
    if (c >= 0x80) {
      out += ReadUtf8Character();
      continue;
    }
    ++at_;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    const char escape = text_.at(at_++);
    if (escape == 'u') {
      out += ReadEscapedCharacter();
      continue;
    }
    const std::map<char, char> escapes = {{'n', '\n'}, {'t', '\t'},  {'r', '\r'}, {'b', '\b'},
                                          {'f', '\f'}, {'"', '"'},   {'\\', '\\'}, {'/', '/'}};
    const auto found = escapes.find(escape);
    if (found == escapes.end()) throw std::runtime_error(std::string("JSON: no escape \\") + escape);
    out += found->second;
  }
  ++at_;
  return out;
}

namespace {

// Packs a code point into one to four bytes, six bits to each continuation byte. U+20AC takes
// three: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82 AC.
std::string Utf8Of(unsigned code) {
  std::string bytes;
  if (code < 0x80) {
    bytes += static_cast<char>(code);
  } else if (code < 0x800) {
    bytes += static_cast<char>(0xC0 | (code >> 6));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes += static_cast<char>(0xE0 | (code >> 12));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (code >> 18));
    bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
  return bytes;
}

bool IsSurrogate(unsigned code) { return code >= 0xD800 && code <= 0xDFFF; }

}  // namespace

unsigned JsonReader::ReadHexDigits() {
  if (at_ + 4 > text_.size()) throw std::runtime_error("JSON: a \\u escape cut short");
  unsigned code = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(text_[at_++]);
    if (!std::isxdigit(c)) throw std::runtime_error("JSON: a \\u escape without its digits");
    // Setting bit 0x20 makes a letter lower case, so "E" and "e" both give 14.
    code = code * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return code;
}

std::string JsonReader::ReadEscapedCharacter() {
  const unsigned code = ReadHexDigits();
  if (!IsSurrogate(code)) return Utf8Of(code);
  // The first half must be a high surrogate, D800 to DBFF, with another escape directly after it.
  if (code >= 0xDC00 || text_.compare(at_, 2, "\\u") != 0) throw std::runtime_error("JSON: a lone surrogate");
  at_ += 2;
  const unsigned low = ReadHexDigits();
  if (low < 0xDC00 || low > 0xDFFF) throw std::runtime_error("JSON: a lone surrogate");
  // Each half carries ten bits: D83C and DF33 give 0x10000 + (0x3C << 10) + 0x333 = 0x1F333.
  return Utf8Of(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
}

std::string JsonReader::ReadUtf8Character() {
  const auto lead = static_cast<unsigned char>(text_[at_]);
  // Length 0 stands for a continuation byte, 0x80 to 0xBF, which cannot start a character.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at_ + length > text_.size()) {
    throw std::runtime_error("JSON: a string not in UTF-8");
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for two, three or four
  // bytes.
  unsigned code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text_[at_ + i]);
    if ((next & 0xC0) != 0x80) throw std::runtime_error("JSON: a string not in UTF-8");
    code = code << 6 | (next & 0x3F);
  }
  // A value that fits fewer bytes is refused: C0 AF decodes to 0x2F, below the 0x80 that two bytes
  // must reach.
  const unsigned shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < shortest || code > 0x10FFFF || IsSurrogate(code)) throw std::runtime_error("JSON: a string not in UTF-8");
  const std::string character = text_.substr(at_, length);
  at_ += length;
  return character;
}

double JsonReader::ReadNumber() {
  static const std::regex kNumber(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
  // Takes the whole run of number characters before judging it, so "012" is refused as one piece
  // and not read as 0 with "12" left over.
  std::size_t end = at_;
  while (end < text_.size() && std::string_view("+-.0123456789eE").find(text_[end]) != std::string_view::npos) ++end;
  const std::string number = text_.substr(at_, end - at_);
  if (!std::regex_match(number, kNumber)) throw std::runtime_error("JSON: no value at \"" + number + "\"");
  at_ = end;
  // A well-formed number too large for a double, such as 1e999, makes std::stod throw.
  return std::stod(number);
}

}  // namespace rollshear::testing
