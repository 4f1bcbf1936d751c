// The minimum pass with AVX2. AVX2 has neither a 64-bit multiply nor an
// unsigned 64-bit compare, so both are built from what it has: the multiply
// from three 32 x 32 -> 64 products, the unsigned minimum from a signed
// compare on values with their top bit flipped.
#include "min_pass.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "../signature.h"
#include "shingle_lane.h"
#include "text_shingles.h"

// Every function that touches 256-bit values carries the target itself; the
// rest of the library stays baseline x86-64. Helpers are always inlined so
// that no vector value crosses a real call: MinGW cannot align the stack for
// one.
#define VORN_AVX2_TARGET __attribute__((target("avx2")))
#define VORN_AVX2_INLINE VORN_AVX2_TARGET __attribute__((always_inline)) inline

namespace vorn::kernels::avx2 {

namespace {

constexpr std::size_t kLanes = 4;
// Sixteen registers cannot hold 32 vectors of slots, so the slots go through
// in blocks, each block seeing every hash. A block of four goes through each
// step of mix64 for all four vectors before the next step, so that every step
// has four independent instructions while the previous step's results arrive
// (measured about 5% faster than blocks of eight one vector at a time, which
// had to spill; blocks of two wait on latency).
constexpr std::size_t kBlock = 4;
constexpr std::size_t kVectors = SIGNATURE_LEN / kLanes;
static_assert(kVectors % kBlock == 0);

// Flipping the top bit maps unsigned order onto signed order.
constexpr std::uint64_t kSign = 0x8000000000000000ull;

VORN_AVX2_INLINE __m256i broadcast(std::uint64_t x) {
  return _mm256_set1_epi64x(static_cast<long long>(x));
}

VORN_AVX2_INLINE __m256i xorshift(__m256i z, int shift) {
  return _mm256_xor_si256(z, _mm256_srli_epi64(z, shift));
}

// z[v] * m modulo 2^64 for every vector of a block, for a constant m given as
// its 32-bit halves (each in the low half of every lane): the low product
// plus the two cross products moved up by 32; the high x high product falls
// outside 64 bits. `t` is scratch.
VORN_AVX2_INLINE void mul64_all(__m256i* z, __m256i* t, __m256i m_lo, __m256i m_hi) {
#pragma GCC unroll 8
  for (std::size_t v = 0; v < kBlock; ++v)
    t[v] = _mm256_shuffle_epi32(z[v], _MM_SHUFFLE(2, 3, 0, 1));
#pragma GCC unroll 8
  for (std::size_t v = 0; v < kBlock; ++v) t[v] = _mm256_mul_epu32(t[v], m_lo);
#pragma GCC unroll 8
  for (std::size_t v = 0; v < kBlock; ++v)
    t[v] = _mm256_add_epi64(t[v], _mm256_mul_epu32(z[v], m_hi));
#pragma GCC unroll 8
  for (std::size_t v = 0; v < kBlock; ++v) t[v] = _mm256_slli_epi64(t[v], 32);
#pragma GCC unroll 8
  for (std::size_t v = 0; v < kBlock; ++v)
    z[v] = _mm256_add_epi64(_mm256_mul_epu32(z[v], m_lo), t[v]);
}

struct Constants {
  __m256i mul1_lo, mul1_hi, mul2_lo, mul2_hi, sign;
};

}  // namespace

VORN_AVX2_TARGET void min_pass(const std::uint64_t* hashes, std::size_t n,
                               const std::uint64_t* seeds, std::uint64_t* slots) noexcept {
  if (n == 0) return;
  const Constants c{broadcast(MIX64_MUL1 & 0xFFFFFFFFu), broadcast(MIX64_MUL1 >> 32),
                    broadcast(MIX64_MUL2 & 0xFFFFFFFFu), broadcast(MIX64_MUL2 >> 32),
                    broadcast(kSign)};
  // Unaligned loads and stores throughout: nothing here may rely on stack
  // alignment beyond 16 bytes.
  for (std::size_t first = 0; first < kVectors; first += kBlock) {
    __m256i seed_half[kBlock];
    __m256i acc[kBlock];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < kBlock; ++v) {
      const std::size_t at = (first + v) * kLanes;
      seed_half[v] = xorshift(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(seeds + at)), 30);
      acc[v] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots + at)),
                                c.sign);
    }
    for (std::size_t j = 0; j < n; ++j) {
      // mix64 from its second step on, with the top bit of the result
      // flipped. The first step, z ^ (z >> 30), is linear over xor, so for
      // z = h ^ seed it equals (h ^ h >> 30) ^ (seed ^ seed >> 30): the seed
      // half is computed once per block and the hash half once per hash,
      // broadcast from memory (a load) rather than from a register (two
      // vector micro-ops).
      const std::uint64_t half = hashes[j] ^ (hashes[j] >> 30);
      __m256i hash_half;
      __asm__("vpbroadcastq %1, %0" : "=x"(hash_half) : "m"(half));
      __m256i z[kBlock];
      __m256i t[kBlock];
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kBlock; ++v) z[v] = _mm256_xor_si256(hash_half, seed_half[v]);
      mul64_all(z, t, c.mul1_lo, c.mul1_hi);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kBlock; ++v) t[v] = _mm256_srli_epi64(z[v], 27);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kBlock; ++v) z[v] = _mm256_xor_si256(z[v], t[v]);
      mul64_all(z, t, c.mul2_lo, c.mul2_hi);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kBlock; ++v)
        t[v] = _mm256_xor_si256(_mm256_srli_epi64(z[v], 31), c.sign);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kBlock; ++v) z[v] = _mm256_xor_si256(z[v], t[v]);
        // The unsigned minimum: a signed compare of the flipped values, then a
        // blend (three micro-ops on this CPU, measured).
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kBlock; ++v) t[v] = _mm256_cmpgt_epi64(acc[v], z[v]);
#pragma GCC unroll 8
      for (std::size_t v = 0; v < kBlock; ++v) acc[v] = _mm256_blendv_epi8(acc[v], z[v], t[v]);
    }
#pragma GCC unroll 8
    for (std::size_t v = 0; v < kBlock; ++v) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + (first + v) * kLanes),
                          _mm256_xor_si256(acc[v], c.sign));
    }
  }
}

// The slots go through in blocks, each of which needs every hash, so the
// hashes are made a chunk at a time rather than overlapped with the pass.
void min_pass_words(const Word* words, std::size_t n, const std::uint64_t* seeds,
                    std::uint64_t* slots) noexcept {
  for_each_hash_chunk(words, n, [&](const std::uint64_t* hashes, std::size_t m) {
    min_pass(hashes, m, seeds, slots);
  });
}

std::uint64_t min_pass_text(const std::uint8_t* text, std::size_t n, const std::uint64_t* seeds,
                            std::uint64_t* slots) noexcept {
  TextShingles shingles(text, n);
  for_each_text_hash_chunk(shingles, [&](const std::uint64_t* hashes, std::size_t m) {
    min_pass(hashes, m, seeds, slots);
  });
  return shingles.word_count();
}

}  // namespace vorn::kernels::avx2

#endif
