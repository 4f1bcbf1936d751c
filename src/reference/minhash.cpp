/*
 * Derives the 128 slot seeds at compile time and turns words or canonical text into a MinHash
 * signature. Every signature starts with all slots at EMPTY_SLOT, and the chosen kernel lowers
 * them in place, so text with no words keeps every slot empty. One or two words make a single
 * window, hashed by shingle_hash.
 */
#include "minhash.h"

#include <array>

#include "kernels/min_pass.h"
#include "kernels/shingle_lane.h"

namespace vorn {

namespace {

constexpr std::array<std::uint64_t, SIGNATURE_LEN> make_seeds() {
  std::array<std::uint64_t, SIGNATURE_LEN> seeds{};
  // SplitMix64: the state moves by the increment before each mix, so slot 0 is mix64(MINHASH_SEED
  // + SPLITMIX_INCREMENT).
  std::uint64_t state = MINHASH_SEED;
  for (auto& s : seeds) {
    state += SPLITMIX_INCREMENT;
    s = mix64(state);
  }
  return seeds;
}

constexpr std::array<std::uint64_t, SIGNATURE_LEN> kSeeds = make_seeds();
// Pins the table: changing a seed constant or mix64 stops the build.
static_assert(kSeeds[0] == 0xF1BDBD511C975E80ull);
static_assert(kSeeds[127] == 0x8491ED882561F405ull);

inline std::uint64_t fnv_bytes(std::uint64_t h, const std::uint8_t* p, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * FNV_PRIME;
  return h;
}

}  // namespace

const std::uint64_t* minhash_seeds() noexcept { return kSeeds.data(); }

std::uint64_t shingle_hash(const Word* window, std::size_t count) noexcept {
  // Reads window[0] unconditionally, so count must be at least 1; each later word is preceded by
  // one 0x20 step.
  std::uint64_t h = fnv_bytes(FNV_OFFSET_BASIS, window[0].data, window[0].len);
  for (std::size_t i = 1; i < count; ++i) {
    h = (h ^ 0x20u) * FNV_PRIME;
    h = fnv_bytes(h, window[i].data, window[i].len);
  }
  return h;
}

void shingle_hashes(const Word* words, std::size_t n, std::uint64_t* out) noexcept {
  if (n == 0) return;
  if (n < SHINGLE_WORDS) {
    out[0] = shingle_hash(words, n);
    return;
  }
  kernels::ShingleLane lane = kernels::lane_before_first_window(words);
  // Feeding words[j + 2] completes window j, so out gets n - 2 hashes, as shingle_count gives.
  for (std::size_t j = 0; j + 2 < n; ++j) out[j] = kernels::feed_word(lane, words[j + 2]);
}

// The window hashes never go into a list: the kernels hash the words as
// they go (see MinPassWords), so a signature allocates nothing.
Signature minhash_signature(const Word* words, std::size_t n) noexcept {
  Signature sig;
  for (auto& s : sig.slot) s = EMPTY_SLOT;
  const kernels::Kernel& kernel = kernels::chosen_kernel();
  if (n >= SHINGLE_WORDS) {
    kernel.min_pass_words(words, n, kSeeds.data(), sig.slot);
  } else if (n > 0) {
    const std::uint64_t h = shingle_hash(words, n);
    kernel.min_pass(&h, 1, kSeeds.data(), sig.slot);
  }
  return sig;
}

Signature canonical_text_signature(const std::uint8_t* text, std::size_t n,
                                   std::uint64_t& word_count) noexcept {
  Signature sig;
  for (auto& s : sig.slot) s = EMPTY_SLOT;
  word_count = kernels::chosen_kernel().min_pass_text(text, n, kSeeds.data(), sig.slot);
  return sig;
}

}  // namespace vorn
