// A text of the name file as the program holds it in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rollshear {

// A counted text of 0 to 255 byte characters (code page 437). A text read
// from the name file has exactly kNameTextSize characters: the stored text
// followed by NUL characters. Positions are 1-based in every edit.
using NameText = std::string;

// Every text read from a name file has this many characters.
inline constexpr std::size_t kNameTextSize = 17;

// Makes a 17-character text from |significant|, padded with NUL.
NameText MakeNameText(std::string_view significant);

// Only the letters a to z change; every other byte, NUL included, stays.
inline char UpperCaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperCased(std::string_view text);

// The 1-based position of the first occurrence of |needle| in |haystack|, or
// 0 when it does not occur. Nothing is found in an empty haystack; an empty
// needle is found at position 1 of every non-empty haystack. Case-sensitive.
std::size_t FindText(std::string_view needle, std::string_view haystack);

// The character at 1-based |position|; NUL for any position past the end.
char CharAt(const NameText& text, std::size_t position);

// Sets the character at 1-based |position| when it lies inside the text; a
// position past the end is never written.
void SetCharAt(NameText& text, std::size_t position, char c);

// The characters before the first NUL (all of them when there is none).
std::string_view BeforeFirstNul(std::string_view text);

}  // namespace rollshear
