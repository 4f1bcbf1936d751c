// The count under every similarity estimate. The report's threshold table
// makes millions of estimates, so this loop is most of what a report adds to
// a run.
#include "paths.h"

#if defined(VORN_NEARDUP_X86_PATHS)
#include <immintrin.h>
#endif

namespace vorn::neardup {

std::size_t equal_slots_plain(const Signature& a, const Signature& b) noexcept {
  std::size_t equal = 0;
  for (std::size_t i = 0; i < a.size(); ++i) equal += a[i] == b[i] ? 1 : 0;
  return equal;
}

#if defined(VORN_NEARDUP_X86_PATHS)
// Four slots a step: an equal lane compares to all ones, -1, which is
// subtracted from that lane's count.
__attribute__((target("avx2"))) std::size_t avx2::equal_slots(const Signature& a,
                                                              const Signature& b) noexcept {
  static_assert(std::tuple_size_v<Signature> % 4 == 0);
  __m256i counts = _mm256_setzero_si256();
  for (std::size_t i = 0; i < a.size(); i += 4) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.data() + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + i));
    counts = _mm256_sub_epi64(counts, _mm256_cmpeq_epi64(x, y));
  }
  const __m128i pair =
      _mm_add_epi64(_mm256_castsi256_si128(counts), _mm256_extracti128_si256(counts, 1));
  return static_cast<std::size_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::size_t>(_mm_extract_epi64(pair, 1));
}
#endif

}  // namespace vorn::neardup
