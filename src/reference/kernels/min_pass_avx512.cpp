// The minimum pass with AVX-512 (F, DQ, VL): vpmullq multiplies 64-bit lanes
// natively and vpminuq takes the unsigned minimum, so one 512-bit register
// holds eight slots and all 128 stay in sixteen registers while the hashes
// stream past them.
#include "min_pass.h"

#if defined(__x86_64__)

#include <immintrin.h>

// GCC 12 takes the deliberately undefined pass-through operand inside its own
// AVX-512 intrinsics for an uninitialized read once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "../signature.h"
#include "shingle_lane.h"
#include "text_shingles.h"

// Every function that touches 512-bit values carries the target itself;
// the rest of the library stays baseline x86-64. Helpers are always inlined so
// that no vector value crosses a real call: MinGW cannot align the stack for
// one.
#define VORN_AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512vl")))
#define VORN_AVX512_INLINE VORN_AVX512_TARGET __attribute__((always_inline)) inline

namespace vorn::kernels::avx512 {

namespace {

constexpr std::size_t kLanes = 8;
constexpr std::size_t kVectors = SIGNATURE_LEN / kLanes;
constexpr std::size_t kGroup = 8;

VORN_AVX512_INLINE __m512i xorshift(__m512i z, unsigned shift) {
  return _mm512_xor_si512(z, _mm512_srli_epi64(z, shift));
}

// The pass over the hashes that next_hash(h) yields in turn, until it
// returns false. Unaligned loads and stores throughout: nothing here may rely
// on stack alignment beyond 16 bytes.
//
// Each hash goes through mix64 from its second step on. The first step,
// z ^ (z >> 30), is linear over xor, so for z = h ^ seed it equals
// (h ^ h >> 30) ^ (seed ^ seed >> 30): the seed half is computed once per
// call and the hash half once per hash, broadcast from memory (a load)
// rather than from a register (two vector micro-ops). The rest runs on groups
// of eight vectors a step at a time, so that the multiplies' long latency
// always has independent work beside it (measured a few per cent faster than
// one vector at a time).
template <class NextHash>
VORN_AVX512_INLINE void pass(NextHash next_hash, const std::uint64_t* seeds, std::uint64_t* slots) {
  std::uint64_t seed_half[SIGNATURE_LEN];
  __m512i acc[kVectors];
#pragma GCC unroll 16
  for (std::size_t v = 0; v < kVectors; ++v) {
    _mm512_storeu_si512(seed_half + v * kLanes,
                        xorshift(_mm512_loadu_si512(seeds + v * kLanes), 30));
    acc[v] = _mm512_loadu_si512(slots + v * kLanes);
  }
  const __m512i mul1 = _mm512_set1_epi64(static_cast<long long>(MIX64_MUL1));
  const __m512i mul2 = _mm512_set1_epi64(static_cast<long long>(MIX64_MUL2));
  // The next hash is made before the pass over the current one, so that the
  // vector work never waits for the scalar chain that makes its hash.
  std::uint64_t h;
  bool more = next_hash(h);
  while (more) {
    std::uint64_t next;
    more = next_hash(next);
    const std::uint64_t half = h ^ (h >> 30);
    h = next;
    __m512i hash_half;
    __asm__("vpbroadcastq %1, %0" : "=v"(hash_half) : "m"(half));
#pragma GCC unroll 2
    for (std::size_t g = 0; g < kVectors; g += kGroup) {
      __m512i z[kGroup];
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kGroup; ++v)
        z[v] = _mm512_xor_si512(hash_half, _mm512_loadu_si512(seed_half + (g + v) * kLanes));
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kGroup; ++v) z[v] = _mm512_mullo_epi64(z[v], mul1);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kGroup; ++v) z[v] = xorshift(z[v], 27);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kGroup; ++v) z[v] = _mm512_mullo_epi64(z[v], mul2);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kGroup; ++v) z[v] = xorshift(z[v], 31);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kGroup; ++v) acc[g + v] = _mm512_min_epu64(acc[g + v], z[v]);
    }
  }
#pragma GCC unroll 16
  for (std::size_t v = 0; v < kVectors; ++v) _mm512_storeu_si512(slots + v * kLanes, acc[v]);
}

}  // namespace

VORN_AVX512_TARGET void min_pass(const std::uint64_t* hashes, std::size_t n,
                                 const std::uint64_t* seeds, std::uint64_t* slots) noexcept {
  if (n == 0) return;
  const std::uint64_t* end = hashes + n;
  pass(
      [&](std::uint64_t & h) __attribute__((always_inline)) {
        if (hashes == end) return false;
        h = *hashes++;
        return true;
      },
      seeds, slots);
}

// Hashing a word is a chain of scalar multiplies (port 1) and the pass is
// 512-bit work (ports 0 and 5), so with both in one loop the CPU runs them
// side by side and the hashing comes almost free.
VORN_AVX512_TARGET void min_pass_words(const Word* words, std::size_t n, const std::uint64_t* seeds,
                                       std::uint64_t* slots) noexcept {
  ShingleLane lane = lane_before_first_window(words);
  const Word* next = words + 2;
  const Word* end = words + n;
  pass(
      [&](std::uint64_t & h) __attribute__((always_inline)) {
        if (next == end) return false;
        h = feed_word(lane, *next++);
        return true;
      },
      seeds, slots);
}

VORN_AVX512_TARGET std::uint64_t min_pass_text(const std::uint8_t* text, std::size_t n,
                                               const std::uint64_t* seeds,
                                               std::uint64_t* slots) noexcept {
  TextShingles shingles(text, n);
  pass(
      [&](std::uint64_t & h) __attribute__((always_inline)) { return shingles.next(h); }, seeds,
      slots);
  return shingles.word_count();
}

}  // namespace vorn::kernels::avx512

#endif
