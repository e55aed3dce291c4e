// CRC-32 (the polynomial of zip and PNG, bits reflected) of many bytes at
// once, sixteen at a time through the processor's carry-less multiply:
// where the processor has it, a checksum of the whole data set takes a
// fraction of a millisecond instead of several.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rollshear {

// Whether this processor has the instructions FoldCrc32 needs.
bool CanFoldCrc32();

// The CRC register after |length| more bytes from |bytes|: |crc| and the
// result as the register holds them, before the final inversion. |length|
// is at least 64 and a multiple of 16. Only where CanFoldCrc32().
std::uint32_t FoldCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace rollshear
