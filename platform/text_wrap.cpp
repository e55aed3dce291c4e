/*
 * Measures, shortens and wraps UTF-8 text by characters, not bytes. Shortening and wrapping
 * compare widths through TextColumns and turn columns into byte offsets only where they cut. No
 * state is kept between calls.
 */
#include "platform/text_wrap.h"

#include <algorithm>

#include "platform/utf8.h"

namespace rollshear {
namespace {

// The bytes of the first |columns| characters of |text|.
std::size_t BytesOfColumns(std::string_view text, std::size_t columns) {
  std::size_t at = 0;
  for (std::size_t column = 0; column < columns && at < text.size(); ++column) {
    // Length 0, a byte that leads nothing, counts as one byte, so WrappedLines always cuts
    // something off and its loop ends.
    at += std::max<std::size_t>(1, Utf8Length(static_cast<std::uint8_t>(text[at])));
  }
  // A character cut short at the end would carry the offset past the text.
  return std::min(at, text.size());
}

// The bytes of the last |columns| characters of |text|.
std::size_t BytesOfLastColumns(std::string_view text, std::size_t columns) {
  std::size_t at = text.size();
  for (std::size_t column = 0; column < columns && at > 0;) {
    --at;
    if (!IsUtf8Continuation(static_cast<std::uint8_t>(text[at]))) ++column;
  }
  return text.size() - at;
}

constexpr std::string_view kLeftOut = "...";

}  // namespace

std::string FittedInTheMiddle(std::string_view text, std::size_t columns) {
  if (TextColumns(text) <= columns) return std::string(text);
  // One character at least stays on each side; 12 columns keep 9, 5 before the dots and 4 after.
  const std::size_t kept = std::max(columns, kLeftOut.size() + 2) - kLeftOut.size();
  const std::size_t head = BytesOfColumns(text, (kept + 1) / 2);
  const std::size_t tail = BytesOfLastColumns(text, kept / 2);
  return std::string(text.substr(0, head)) + std::string(kLeftOut) + std::string(text.substr(text.size() - tail));
}

std::size_t TextColumns(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return !IsUtf8Continuation(static_cast<std::uint8_t>(c)); }));
}

std::vector<std::string> WrappedLines(std::string_view text, std::size_t columns) {
  columns = std::max<std::size_t>(columns, 1);
  std::vector<std::string> lines(1);
  std::size_t at = 0;
  do {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    std::string* line = &lines.back();
    if (!line->empty() && TextColumns(*line) + 1 + TextColumns(word) > columns) line = &lines.emplace_back();
    if (!line->empty()) *line += ' ';
    // Only on a line of its own: a longer word never fits after another.
    while (TextColumns(word) > columns) {
      const std::size_t cut = BytesOfColumns(word, columns);
      *line += word.substr(0, cut);
      word.remove_prefix(cut);
      // Taken anew, since emplace_back may move the strings.
      line = &lines.emplace_back();
    }
    *line += word;
    // After a last blank, at equals the size and one more pass takes an empty word; otherwise the
    // loop ends.
    at = end + 1;
  } while (at <= text.size());
  return lines;
}

}  // namespace rollshear
