// Text made to fit a width: a line broken in the middle of a word by the
// terminal is hard to read, and one that runs on over what follows it
// hides that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rollshear {

// The columns a UTF-8 text takes: one per character.
std::size_t TextColumns(std::string_view utf8);

// |text| whole when it takes at most |columns| columns, else its start and
// its end with "..." between them in |columns| columns (at least five):
// for a path, whose first and last parts say most.
std::string FittedInTheMiddle(std::string_view text, std::size_t columns);

// |text| in lines of at most |columns| columns (at least one), broken at
// its blanks, each blank between two words of a line kept; a word longer
// than a line is broken where the line ends, between two characters.
std::vector<std::string> WrappedLines(std::string_view text, std::size_t columns);

}  // namespace rollshear
