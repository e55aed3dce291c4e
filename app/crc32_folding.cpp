#include "app/crc32_folding.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ROLLSHEAR_CRC32_FOLDING 1
#endif

namespace rollshear {

#if ROLLSHEAR_CRC32_FOLDING

bool CanFoldCrc32() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

namespace {

#define ROLLSHEAR_CLMUL __attribute__((target("pclmul,sse4.1")))

ROLLSHEAR_CLMUL inline __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// |x| folded by the pair of constants |k| onto |next|.
ROLLSHEAR_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

}  // namespace

// Four lanes of 128 bits are folded 512 bits ahead at a time, then into
// one, then 64 bits, then reduced to 32 (Barrett). The constants are powers
// of x modulo the polynomial, bit-reflected: x^(512+32) and x^(512-32) for
// the four lanes, x^(128+32) and x^(128-32) for one, x^64, then the
// polynomial itself and its Barrett quotient.
ROLLSHEAR_CLMUL std::uint32_t FoldCrc32(std::uint32_t crc, const std::uint8_t* bytes,
                                        std::size_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

  __m128i x1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(bytes + 16);
  __m128i x3 = Load(bytes + 32);
  __m128i x4 = Load(bytes + 48);
  bytes += 64;
  length -= 64;
  for (; length >= 64; bytes += 64, length -= 64) {
    x1 = Fold(x1, k1k2, Load(bytes));
    x2 = Fold(x2, k1k2, Load(bytes + 16));
    x3 = Fold(x3, k1k2, Load(bytes + 32));
    x4 = Fold(x4, k1k2, Load(bytes + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; length >= 16; bytes += 16, length -= 16) x1 = Fold(x1, k3k4, Load(bytes));

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
  // Barrett's reduction to 32 bits.
  __m128i x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, low32), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2r);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

#else

bool CanFoldCrc32() { return false; }

std::uint32_t FoldCrc32(std::uint32_t crc, const std::uint8_t*, std::size_t) { return crc; }

#endif

}  // namespace rollshear
