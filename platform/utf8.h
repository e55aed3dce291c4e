// The shape of UTF-8, the program's text inside: how long a character is,
// told by its first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rollshear {

inline bool IsUtf8Continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// How many bytes the UTF-8 character led by |lead| has; 0 for a byte that
// leads none (a continuation byte, or one UTF-8 never uses).
inline std::size_t Utf8Length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The length of the longest start of |bytes| that does not end inside a
// character: a character whose last bytes are still to come is left out,
// whole. Bytes that lead nothing count as they are.
inline std::size_t WholeCharactersLength(std::string_view bytes) {
  // A character has at most 4 bytes: its first byte is among the last 4.
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
    if (IsUtf8Continuation(byte)) continue;
    const std::size_t length = Utf8Length(byte);
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

}  // namespace rollshear
