// Text broken into lines that fit a width, for what is written beside the
// screens: a line broken in the middle of a word by the terminal is hard to
// read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rollshear {

// The columns a UTF-8 text takes: one per character.
std::size_t TextColumns(std::string_view utf8);

// |text| in lines of at most |columns| columns (at least one), broken at
// its blanks, each blank between two words of a line kept; a word longer
// than a line is broken where the line ends, between two characters.
std::vector<std::string> WrappedLines(std::string_view text, std::size_t columns);

}  // namespace rollshear
