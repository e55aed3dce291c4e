/*
 * Computes a CRC-32 by carrying one register value, inverted at the start and end, through up to
 * three stages: folding for long input, eight-byte table steps, then single bytes. The tables are
 * built at compile time, so no call has to prepare them.
 */
#include "app/crc.h"

#include <array>
#include <bit>
#include <cstring>

#include "app/crc32_folding.h"

namespace rollshear {
namespace {

// Table k gives the CRC of a byte followed by k zero bytes, so that eight
// bytes are folded in at once (the slicing-by-8 method).
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      // The step CrcOfByte makes for a zero byte, applied to the previous table's entry.
      tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

std::uint32_t LittleEndianWord(const std::uint8_t* bytes) {
  std::uint32_t word;
  // Copied because the address may not be aligned for a 32-bit read.
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

std::uint32_t CrcOfByte(std::uint32_t c, std::uint8_t byte) { return kCrcTables[0][(c ^ byte) & 0xFF] ^ (c >> 8); }

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  std::size_t at = 0;
  const std::uint8_t* data = bytes.data();
  if (bytes.size() >= 64 && CanFoldCrc32()) {
    // FoldCrc32 takes only multiples of 16: of 100 bytes it gets 96, and the byte loop does the
    // last 4.
    at = bytes.size() / 16 * 16;
    c = FoldCrc32(c, data, at);
  }
  for (; at + 8 <= bytes.size(); at += 8) {
    // The register overlaps only the first four bytes; the very first has seven after it, hence
    // table 7.
    const std::uint32_t low = c ^ LittleEndianWord(data + at);
    const std::uint32_t high = LittleEndianWord(data + at + 4);
    c = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^ kCrcTables[5][(low >> 16) & 0xFF] ^
        kCrcTables[4][low >> 24] ^ kCrcTables[3][high & 0xFF] ^ kCrcTables[2][(high >> 8) & 0xFF] ^
        kCrcTables[1][(high >> 16) & 0xFF] ^ kCrcTables[0][high >> 24];
  }
  for (; at < bytes.size(); ++at) c = CrcOfByte(c, bytes[at]);
  // Empty input skips every stage, so the inversions cancel to 0.
  return c ^ 0xFFFFFFFFu;
}

}  // namespace rollshear
