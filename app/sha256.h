// SHA-256, for names that two different texts must never share: the
// folder of a data directory's backups is named from its path's hash.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace rollshear {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

}  // namespace rollshear
