// ASCII text 16 bytes at a time: most text is ASCII, and ASCII is well-formed
// UTF-8, its own NFC form, and lowercases byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn {

inline std::uint8_t ascii_lower(std::uint8_t b) noexcept {
  return static_cast<std::uint8_t>(b + ((static_cast<std::uint8_t>(b - 'A') < 26) ? 32 : 0));
}

// Length of the prefix of s[0, n) made of whole ASCII blocks of 16 bytes.
inline std::size_t ascii_blocks_prefix(const std::uint8_t* s, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) != 0) break;
  }
#else
  for (; i + 16 <= n; i += 16) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, s + i, 8);
    std::memcpy(&hi, s + i + 8, 8);
    if ((lo | hi) & 0x8080808080808080ull) break;
  }
#endif
  return i;
}

// Lowercases the 16 ASCII bytes at `s` into `out`.
inline void lowercase_ascii_block(const std::uint8_t* s, std::uint8_t* out) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  // 'A'..'Z' land on the 26 lowest signed byte values.
  const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
  const __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 26));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
#else
  for (int k = 0; k < 16; ++k) out[k] = ascii_lower(s[k]);
#endif
}

// Lowercases ASCII text s[0, n) into `out`.
inline void lowercase_ascii(const std::uint8_t* s, std::size_t n, std::uint8_t* out) noexcept {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) lowercase_ascii_block(s + i, out + i);
  for (; i < n; ++i) out[i] = ascii_lower(s[i]);
}

}  // namespace vorn
