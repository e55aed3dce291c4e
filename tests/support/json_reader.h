// Just enough JSON for the tools' output in the tests: a value read whole,
// strings in UTF-8, numbers as doubles. What the tools never write (a \u
// escape above the control characters) is refused.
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

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace rollshear::testing
