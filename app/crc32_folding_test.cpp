#include "app/crc32_folding.h"

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "app/crc.h"

namespace rollshear {
namespace {

// CRC-32 one bit at a time, as the polynomial defines it.
std::uint32_t BitByBit(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    c ^= byte;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// Every length around the folds of 16 and 64 bytes, from every alignment,
// and a buffer as large as a data file.
TEST(Crc32FoldingTest, GivesTheCrcOfThePolynomial) {
  if (!CanFoldCrc32()) GTEST_SKIP() << "no carry-less multiply on this processor";
  std::mt19937 random(1994);
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t length = 0; length <= 300; ++length) {
      const std::span<const std::uint8_t> part(bytes.data() + offset, length);
      ASSERT_EQ(Crc32(part), BitByBit(part)) << "offset " << offset << ", length " << length;
    }
  }
  EXPECT_EQ(Crc32(bytes), BitByBit(bytes)) << "a mebibyte";
  const std::vector<std::uint8_t> ones(4096, 0xFF);
  EXPECT_EQ(Crc32(ones), BitByBit(ones)) << "every bit set";
}

}  // namespace
}  // namespace rollshear
