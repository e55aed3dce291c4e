/*
 * Reads JSON by recursive descent over one position in the text: Read looks at the next character
 * that is not blank, picks the kind of value and calls itself for nested ones. The reader keeps a
 * reference to the text, so the text must outlive it.
 */
#include "tests/support/json_reader.h"

#include <cctype>
#include <stdexcept>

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
    // The closing bracket is looked for before each element, which lets an empty array or object
    // through. From the second element on a comma must come first.
    while (Next() != close) {
      if (!value.items.empty() || !value.fields.empty()) Expect(',');
      if (value.kind == Json::kArray) {
        value.items.push_back(Read());
        continue;
      }
      Skip();
      const std::string key = ReadString();
      Expect(':');
      // A repeated key keeps its last value.
      value.fields[key] = Read();
    }
    ++at_;
  } else if (c == '"') {
    value.kind = Json::kString;
    value.text = ReadString();
  } else if (text_.compare(at_, 4, "null") == 0) {
    // The kind stays kNull, its default.
    at_ += 4;
  } else if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
    value.kind = Json::kBoolean;
    value.boolean = c == 't';
    at_ += value.boolean ? 4 : 5;
  } else {
    value.kind = Json::kNumber;
    std::size_t used = 0;
    // stod reports how many characters it took, and the position moves on by that many.
    value.number = std::stod(text_.substr(at_), &used);
    at_ += used;
  }
  return value;
}

void JsonReader::Skip() {
  while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
}

char JsonReader::Next() {
  Skip();
  // at() throws when the text ends early, so a cut-off value cannot be read past its end.
  return text_.at(at_);
}

void JsonReader::Expect(char c) {
  Skip();
  if (text_.at(at_++) != c) throw std::runtime_error(std::string("JSON: expected ") + c);
}

std::string JsonReader::ReadString() {
  Expect('"');
  std::string out;
  // No blanks are skipped inside the quotes, and bytes other than escapes are copied as they are,
  // so UTF-8 passes through.
  while (text_.at(at_) != '"') {
    char c = text_[at_++];
    if (c == '\\' && text_.at(at_) == 'u') {
      const auto code = static_cast<unsigned>(std::stoul(text_.substr(at_ + 1, 4), nullptr, 16));
      if (code >= 0x80) throw std::runtime_error("JSON: the tools escape only control characters");
      c = static_cast<char>(code);
      at_ += 5;
    } else if (c == '\\') {
      const std::map<char, char> escapes = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'},
                                            {'"', '"'},  {'\\', '\\'}, {'/', '/'}};
      c = escapes.at(text_.at(at_++));
    }
    out += c;
  }
  ++at_;
  return out;
}

}  // namespace rollshear::testing
