#include "app/crc.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CrcTest, Crc32OfKnownInputs) {
  auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  Bytes everyByte(256);
  for (int b = 0; b < 256; ++b) everyByte[b] = static_cast<std::uint8_t>(b);
  // Lengths below, at and past the eight bytes folded in at once; zeros and
  // every byte value reach the last entry of each table.
  const struct {
    const char* name;
    Bytes bytes;
    std::uint32_t crc;
  } cases[] = {
      {"empty", {}, 0u},
      {"a", text("a"), 0xE8B7BE43u},
      {"12345678", text("12345678"), 0x9AE0DAAFu},
      {"123456789", text("123456789"), 0xCBF43926u},
      {"quick fox", text("The quick brown fox jumps over the lazy dog"), 0x414FA339u},
      {"64 zero bytes", Bytes(64, 0), 0x758D6336u},
      {"seven 0xFF bytes", Bytes(7, 0xFF), 0xFF41D9EDu},
      {"bytes 0 to 255", everyByte, 0x29058C73u},
  };
  for (const auto& c : cases) EXPECT_EQ(Crc32(c.bytes), c.crc) << "input: " << c.name;
}

}  // namespace
}  // namespace rollshear
