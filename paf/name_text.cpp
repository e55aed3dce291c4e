/*
 * Builds NUL-padded 17-character texts and searches, reads and edits texts by 1-based position, so
 * that 0 is free to mean not found.
 */
#include "paf/name_text.h"

namespace rollshear {

NameText MakeNameText(std::string_view significant) {
  // Longer input is cut to its first 17 characters here; the resize pads shorter input.
  NameText text(significant.substr(0, kNameTextSize));
  text.resize(kNameTextSize, '\0');
  return text;
}

std::string UpperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperCaseChar(c);
  return result;
}

std::size_t FindText(std::string_view needle, std::string_view haystack) {
  // Without this test an empty needle would give 1 here.
  if (haystack.empty()) return 0;
  std::size_t at = haystack.find(needle);
  return at == std::string_view::npos ? 0 : at + 1;
}

char CharAt(const NameText& text, std::size_t position) {
  // Position 0 must be refused before the subtraction, which would wrap it to a huge index.
  return (position >= 1 && position <= text.size()) ? text[position - 1] : '\0';
}

void SetCharAt(NameText& text, std::size_t position, char c) {
  if (position >= 1 && position <= text.size()) text[position - 1] = c;
}

std::string_view BeforeFirstNul(std::string_view text) {
  std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace rollshear
