/*
 * Turns stored code page 437 bytes, and text expected to be UTF-8, into strings for a terminal, a
 * dump or JSON. Stored bytes go one at a time through the decoding table, with whatever would be
 * invisible or ambiguous escaped on the way. UTF-8 input takes a separate path: a single
 * recognizer decides where characters begin and end, and both the validity check and the repair of
 * broken text step through it. The functions keep no state between calls, but the caller must pick
 * the one that matches the encoding of its input, because nothing here detects code page 437.
 */
#include "survey/text_display.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace rollshear {
namespace {

// Unicode code points of code page 437's characters 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Packs the code point into one, two or three bytes, six low bits to each continuation byte.
// 0x00E9 gives C3 A9 and 0x2554 gives E2 95 94. Three bytes are enough for a 16-bit value;
// surrogates are not checked for, and the table holds none.
std::string Utf8Of(char16_t codePoint) {
  std::string bytes;
  if (codePoint < 0x80) {
    bytes += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    bytes += static_cast<char>(0xC0 | (codePoint >> 6));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | (codePoint >> 12));
    bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return bytes;
}

// Control bytes, and 0xFF: a non-breaking space, which a terminal shows as
// a blank that is not one.
bool ShowsNothing(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == 0xFF; }

std::string Escaped(const char* format, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(byte));
  return text;
}

std::string_view WithoutTrailingNuls(std::string_view text) {
  // An empty or all-NUL text has no such byte and gives an empty view.
  const std::size_t end = text.find_last_not_of('\0');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

std::string Cp437CharToUtf8(unsigned char byte) {
  return byte < 0x80 ? std::string(1, static_cast<char>(byte)) : Utf8Of(kUpperHalf[byte - 0x80]);
}

std::string DisplayText(std::string_view text) {
  std::string shown;
  // Without a NUL, find returns npos and substr takes the whole text.
  for (char c : text.substr(0, text.find('\0'))) {
    const auto byte = static_cast<unsigned char>(c);
    shown += ShowsNothing(byte) ? Escaped("\\x%02X", byte) : Cp437CharToUtf8(byte);
  }
  return shown;
}

std::string VisibleBytes(std::string_view bytes) {
  std::string shown;
  for (char c : WithoutTrailingNuls(bytes)) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested before ShowsNothing, which also holds for 0 and would write it as \x00.
    if (byte == 0) {
      shown += "\\0";
    } else if (c == '\\' || c == '"') {
      // Doubling the backslash keeps a stored backslash followed by x41 distinct from an escape
      // made here. DisplayText does not do this, so its output cannot be read back without doubt.
      shown += '\\';
      shown += c;
    } else {
      shown += ShowsNothing(byte) ? Escaped("\\x%02X", byte) : Cp437CharToUtf8(byte);
    }
  }
  return shown;
}

std::string InDoubleQuotes(std::string_view inner) {
  // Appended one by one: GCC's -Wrestrict misreads "\"" + std::string.
  std::string quoted = "\"";
  quoted += inner;
  quoted += '"';
  return quoted;
}

std::string QuotedBytes(std::string_view bytes) { return InDoubleQuotes(VisibleBytes(bytes)); }

std::string JsonEscaped(std::string_view utf8) {
  std::string escaped;
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        // The comparison uses the unsigned value: where char is signed, bytes from 0x80 up are
        // negative and would be escaped as controls, breaking every multibyte character.
        escaped += byte < 0x20 ? Escaped("\\u%04x", byte) : std::string(1, c);
    }
  }
  return escaped;
}

namespace {

// The length of the UTF-8 character at the start of |text|; 0 when none
// starts there.
std::size_t Utf8CharacterLength(std::string_view text) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The continuation bytes' own range for the second byte rules out the
  // longer forms of shorter characters, the surrogates and what lies
  // beyond U+10FFFF.
  struct Form {
    unsigned char firstLead, lastLead, secondLow, secondHigh;
    std::size_t length;
  };
  // Leads outside these rows, namely 0x80 to 0xC1 and 0xF5 to 0xFF, match nothing and end in the
  // final return of 0.
  constexpr std::array<Form, 7> kForms = {{{0xC2, 0xDF, 0x80, 0xBF, 2},
                                           {0xE0, 0xE0, 0xA0, 0xBF, 3},
                                           {0xE1, 0xEC, 0x80, 0xBF, 3},
                                           {0xED, 0xED, 0x80, 0x9F, 3},
                                           {0xEE, 0xEF, 0x80, 0xBF, 3},
                                           {0xF0, 0xF0, 0x90, 0xBF, 4},
                                           {0xF1, 0xF4, 0x80, 0xBF, 4}}};
  for (const Form& form : kForms) {
    if (lead < form.firstLead || lead > form.lastLead) continue;
    // The size comes first, so that a sequence cut short is refused before its missing bytes are
    // read.
    if (text.size() < form.length || byte(1) < form.secondLow || byte(1) > form.secondHigh) return 0;
    // The last row allows second bytes up to 0xBF, but F4 8F BF BF is already U+10FFFF, so F4
    // needs this lower limit.
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;
    for (std::size_t at = 2; at < form.length; ++at) {
      if (byte(at) < 0x80 || byte(at) > 0xBF) return 0;
    }
    return form.length;
  }
  return 0;
}

// |text| with U+FFFD for each byte that is no part of a UTF-8 character.
std::string WithReplacementCharacters(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const std::size_t length = Utf8CharacterLength(text);
    shown += length == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(0, length);
    // A bad byte has length 0 and must still be stepped over, or the loop would not end. Thus x E2
    // 82 becomes x and two replacement characters, one for each byte of the cut sequence.
    text.remove_prefix(std::max<std::size_t>(length, 1));
  }
  return shown;
}

std::string Base64(std::string_view bytes) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t taken = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      // Bytes missing from the last group count as zero bits, so the group is 24 bits wide in any
      // case.
      group = group << 8 | (i < taken ? static_cast<unsigned char>(bytes[at + i]) : 0u);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // One to three bytes fill one digit more than their number, and "=" pads the rest. A lone E9
      // makes the group E90000, whose digits 58 and 16 give "6Q==".
      encoded += i <= taken ? kDigits[(group >> (18 - 6 * i)) & 0x3F] : '=';
    }
  }
  return encoded;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8CharacterLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string JsonString(std::string_view text) {
  if (IsUtf8(text)) return InDoubleQuotes(JsonEscaped(text));
  // The replacement comes before the escaping, so quotes and controls in the repaired text are
  // still escaped. The base64 is taken from the original bytes, and its alphabet has nothing that
  // JSON must escape.
  return "{\"text\": " + InDoubleQuotes(JsonEscaped(WithReplacementCharacters(text))) + ", \"bytes\": \"" +
         Base64(text) + "\"}";
}

std::string JsonText(std::string_view text) {
  std::string decoded;
  for (char c : WithoutTrailingNuls(text)) decoded += Cp437CharToUtf8(static_cast<unsigned char>(c));
  return JsonEscaped(decoded);
}

std::string JsonStringOrNull(std::string_view text) { return text.empty() ? "null" : JsonString(text); }

std::string Plural(std::int64_t count, std::string_view word) {
  std::string plural(word);
  plural += 's';
  return Plural(count, word, plural);
}

std::string Plural(std::int64_t count, std::string_view word, std::string_view plural) {
  std::string counted = std::to_string(count);
  counted += ' ';
  // Only exactly 1 takes the singular, so 0 gives "0 slots".
  counted += count == 1 ? word : plural;
  return counted;
}

}  // namespace rollshear
