// The name a mistyped word most likely meant, for a "did you mean ...?":
// a command line takes only the names it knows, and a slip of one or two
// letters deserves the name rather than the whole list.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rollshear {

// The known name nearest to |typed|, letter case, leading dashes and a
// value after "=" aside:
// the one that fewest letters typed wrong, left out, added or swapped turn
// it into, when that is few enough for a slip (one in three letters), or
// else the one name |typed| is the start of. Nothing when none is near;
// the first in |names| where two are equally near.
std::optional<std::string_view> ClosestName(std::string_view typed, std::span<const std::string_view> names);

// The one line for a word that is none of |names|: "rollshear-tool:
// unknown command "restor": did you mean 'restore'? Try 'rollshear-tool
// --help'." (or "... "frobnicate". Try ..." when no name is near). |who|
// starts it, |what| is what the word was taken for, and |help| the command
// that tells the names.
std::string UnknownNameLine(std::string_view who, std::string_view what, std::string_view typed,
                            std::span<const std::string_view> names, std::string_view help);

}  // namespace rollshear
