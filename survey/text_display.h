// Texts of the name file shown on a terminal: their bytes are code page 437,
// the terminal speaks UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rollshear {

// The UTF-8 form of one code page 437 character. Control bytes (below 0x20
// and 0x7F) are given as they are.
std::string Cp437CharToUtf8(unsigned char byte);

// A text as a person reads it: the characters before its first NUL, decoded
// from code page 437, with the bytes that show nothing (control bytes, and
// 0xFF, a non-breaking space that looks like a blank) written as \xNN.
std::string DisplayText(std::string_view text);

// Every byte of a text made visible, for a dump: trailing NULs dropped, a
// NUL inside written as \0, the bytes that show nothing as \xNN, a
// backslash as \\ and a double quote as \", everything else decoded from
// code page 437.
std::string VisibleBytes(std::string_view bytes);

// |inner| between double quotes, as it stands.
std::string InDoubleQuotes(std::string_view inner);

// VisibleBytes in double quotes, as every report shows a stored text.
std::string QuotedBytes(std::string_view bytes);

// A text for a JSON string (without the quotes): decoded from code page
// 437, trailing NULs dropped, and escaped as JSON requires.
std::string JsonText(std::string_view text);

// Any UTF-8 string escaped for a JSON string (without the quotes).
std::string JsonEscaped(std::string_view utf8);

// Whether |text| is UTF-8 throughout: each sequence whole and no longer
// than it must be, no surrogate, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text);

// Any text as a JSON value that keeps every byte: a string when it is
// UTF-8. Text that is not (a path of a POSIX file system may hold any byte
// but "/" and NUL) is an object instead, {"text": ..., "bytes": ...}:
// "bytes" holds every byte in base64 (RFC 4648, padded), and "text" the
// same with U+FFFD for each byte that is no part of a UTF-8 character,
// for showing it.
std::string JsonString(std::string_view text);
// JsonString, or null for an empty text.
std::string JsonStringOrNull(std::string_view text);

// A count with its word: "1 record", "2 records"; the plural adds an "s"
// unless it is given.
std::string Plural(std::int64_t count, std::string_view word);
std::string Plural(std::int64_t count, std::string_view word, std::string_view plural);

}  // namespace rollshear
