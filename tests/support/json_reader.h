// JSON for the tools' output in the tests, read as strictly as RFC 8259
// has it: a value read whole; strings of UTF-8 (each character whole and
// in its shortest form) with no control character unescaped, their escapes
// those of the RFC, a \u surrogate only in a pair; numbers in the RFC's
// form, read as doubles; no key twice in an object. Anything else throws.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace rollshear::testing {

struct Json {
  enum Kind { kNull, kBoolean, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // UTF-8
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& key) const { return fields.at(key); }
  std::set<std::string> Keys() const;
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  // The whole text is one value, blanks around it aside; anything else
  // throws std::runtime_error.
  Json ReadAll();

 private:
  Json Read();
  void Skip();
  char Next();
  void Expect(char c);
  std::string ReadString();
  // The character of a \u escape, "\u" read already; a surrogate takes the
  // escape of its pair with it.
  std::string ReadEscapedCharacter();
  unsigned ReadHexDigits();
  // The raw UTF-8 character that starts at the reading position.
  std::string ReadUtf8Character();
  double ReadNumber();

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace rollshear::testing
