/*
 * Finds the known name a typed word probably stands for and builds the error line that suggests
 * it. Both sides are first reduced to a bare lower-case form; the edit distance then decides, and
 * a unique prefix match is the fallback.
 */
#include "platform/closest_name.h"

#include <algorithm>
#include <vector>

namespace rollshear {
namespace {

// An option is compared by its name: "--run=2" is "run".
std::string Comparable(std::string_view word) {
  // With dashes alone the search gives npos; the minimum turns that into removing the whole word,
  // since removing more than its size is undefined.
  word.remove_prefix(std::min(word.find_first_not_of('-'), word.size()));
  word = word.substr(0, word.find('='));
  std::string lower(word);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

// Letters typed wrong, left out, added or two swapped (the optimal string
// alignment distance).
std::size_t Slips(const std::string& a, const std::string& b) {
  // d[i][j] is the fewest slips between the first i letters of |a| and the first j of |b|; row and
  // column 0 stand for an empty start.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t wrong = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + wrong});
      // A swap costs 1 instead of two wrong letters: "chekc" is one slip from "check".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string_view> ClosestName(std::string_view typed, std::span<const std::string_view> names) {
  const std::string word = Comparable(typed);
  // An empty word would count as the start of every name.
  if (word.empty()) return std::nullopt;
  std::optional<std::string_view> nearest;
  std::size_t fewest = 0;
  std::optional<std::string_view> started;
  std::size_t starting = 0;
  for (const std::string_view name : names) {
    const std::string known = Comparable(name);
    const std::size_t slips = Slips(word, known);
    // The limit is at least 1: "check" allows 1 slip, "restore" 7 / 3 = 2. The strict comparison
    // keeps the earlier name on a tie.
    if (slips <= std::max<std::size_t>(1, known.size() / 3) && (!nearest || slips < fewest)) {
      nearest = name;
      fewest = slips;
    }
    if (known.starts_with(word) && starting++ == 0) started = name;
  }
  if (nearest) return nearest;
  // "c" starts both "check" and "complete", so it suggests neither.
  if (starting == 1) return started;
  return std::nullopt;
}

std::string UnknownNameLine(std::string_view who, std::string_view what, std::string_view typed,
                            std::span<const std::string_view> names, std::string_view help) {
  std::string line = std::string(who) + ": unknown " + std::string(what) + " \"" + std::string(typed) + "\"";
  if (const std::optional<std::string_view> meant = ClosestName(typed, names)) {
    line += ": did you mean '" + std::string(*meant) + "'?";
  } else {
    line += ".";
  }
  return line + " Try '" + std::string(help) + "'.";
}

}  // namespace rollshear
