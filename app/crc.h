// The checksum the backups keep of every data file: CRC-32 (IEEE, as zip
// and PNG use it), which a manifest records in eight hexadecimal digits.
#pragma once

#include <cstdint>
#include <span>

namespace rollshear {

// The CRC-32 (IEEE) of a file's bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace rollshear
