// Cutting text into words at white space. Words are views into the text.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vec.h"
#include "vorn_unicode.h"
#include "white_space.h"
#include "words.h"

namespace vorn {

namespace detail {

#if defined(__SSE2__)
// For the 16 bytes at `p`: a bit per byte that is ASCII white space (U+0009
// to U+000D, U+0020). Returns false when a byte among them may start
// non-ASCII white space: every such character begins with C2 85, C2 A0,
// E1 9A, E2 80, E2 81 or E3 80, and reading byte p[16] catches a pair cut by
// the end of the block. Any other non-ASCII byte belongs to a character that
// is not white space, so the ASCII bits alone are the block's word breaks.
// Needs 17 readable bytes.
inline bool block_white_space_mask(const std::uint8_t* p, unsigned& mask) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i space = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x20));
  const __m128i control =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x08)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x0E)));
  mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(space, control)));
  if (_mm_movemask_epi8(v) == 0) return true;
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const auto eq = [](__m128i x, int b) {
    return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(b)));
  };
  const __m128i c2 = _mm_and_si128(eq(v, 0xC2), _mm_or_si128(eq(next, 0x85), eq(next, 0xA0)));
  const __m128i e1 = _mm_and_si128(eq(v, 0xE1), eq(next, 0x9A));
  const __m128i e2 = _mm_and_si128(eq(v, 0xE2), _mm_or_si128(eq(next, 0x80), eq(next, 0x81)));
  const __m128i e3 = _mm_and_si128(eq(v, 0xE3), eq(next, 0x80));
  const __m128i maybe = _mm_or_si128(_mm_or_si128(c2, e1), _mm_or_si128(e2, e3));
  return _mm_movemask_epi8(maybe) == 0;
}
#endif

}  // namespace detail

// Calls f(Word) for every word of well-formed text `s`, in order.
template <class F>
void split_words(const std::uint8_t* s, std::size_t n, F&& f) noexcept {
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Blocks are classified 16 bytes at a time; only their white space is
    // visited. A block may end inside a character, which is then no white
    // space and stays inside its word.
    unsigned mask;
    if (n - i > 16 && detail::block_white_space_mask(s + i, mask)) {
      while (mask != 0) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (at > start) f(Word{s + start, at - start});
        start = at + 1;
        mask &= mask - 1;
      }
      i += 16;
      continue;
    }
    // Continue after a character that a block cut in two.
    while (i < n && (s[i] & 0xC0) == 0x80) ++i;
    if (i >= n) break;
#endif
    const std::size_t at = i;
    const std::uint8_t b = s[i];
    bool space;
    if (b < 0x80) {
      ++i;
      space = b == 0x20 || (b >= 0x09 && b <= 0x0D);
    } else {
      space = is_white_space(unicode::decode_utf8(s, i));
    }
    if (space) {
      if (at > start) f(Word{s + start, at - start});
      start = i;
    }
  }
  if (n > start) f(Word{s + start, n - start});
}

inline std::uint64_t count_words(const std::uint8_t* s, std::size_t n) noexcept {
  std::uint64_t count = 0;
  split_words(s, n, [&](Word) { ++count; });
  return count;
}

inline Vec<Word> collect_words(const std::uint8_t* s, std::size_t n) noexcept {
  Vec<Word> words;
  split_words(s, n, [&](Word w) { words.push_back(w); });
  return words;
}

}  // namespace vorn
