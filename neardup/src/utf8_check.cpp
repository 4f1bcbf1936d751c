/*
 * Finds the offset of the first byte that starts an invalid UTF-8 sequence. It skips runs of ASCII
 * many bytes at a time through the chosen ToolPath's ascii_run, and checks every other sequence
 * against the byte ranges the UTF-8 standard allows.
 */
#include <vorn/neardup.h>

#include <cstring>

#include "paths.h"

#if defined(VORN_NEARDUP_X86_PATHS)
#include <immintrin.h>
#endif

namespace vorn::neardup {

std::size_t ascii_run_plain(const std::uint8_t* p, std::size_t i, std::size_t n) noexcept {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    // Stops at the first word with any byte at or above 0x80 and returns that word's start, not
    // the byte's; the caller steps byte by byte from there, and also takes any last bytes fewer
    // than 8.
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  return i;
}

#if defined(VORN_NEARDUP_X86_PATHS)
// 32 bytes a step, then 8.
__attribute__((target("avx2"))) std::size_t avx2::ascii_run(const std::uint8_t* p, std::size_t i,
                                                            std::size_t n) noexcept {
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    // movemask gathers the top bit of each of the 32 bytes, so the lowest set bit is the exact
    // offset of the first non-ASCII byte.
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(high));
  }
  return ascii_run_plain(p, i, n);
}
#endif

std::optional<std::size_t> first_invalid_utf8_on(const ToolPath& path, std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  const AsciiRun ascii_run = path.ascii_run;
  std::size_t i = 0;
  while (i < n) {
    // Texts are mostly ASCII: skip it many bytes at a time.
    i = ascii_run(p, i, n);
    if (i == n) break;
    const std::uint8_t b = p[i];
    // ascii_run may stop short of a non-ASCII byte, so single ASCII bytes are still taken here.
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    // A sequence cut short by the end of the input is invalid at its lead byte: for "a" E2 82 the
    // result is 1.
    if (i + 1 >= n || p[i + 1] < lo || p[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if (i + k >= n || p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    }
    i += len;
  }
  return std::nullopt;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  // The path is chosen once, on the first call, and every later call reuses it.
  static const ToolPath& path = tool_path();
  return first_invalid_utf8_on(path, bytes);
}

}  // namespace vorn::neardup
