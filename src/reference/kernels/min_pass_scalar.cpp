/*
 * The reference minimum pass that the vector kernels must match bit for bit: each hash lowers
 * every slot to min(slot, mix64(h ^ seed)), and the word and text forms turn their input into hash
 * chunks and feed them to that loop.
 */
#include "../signature.h"
#include "min_pass.h"
#include "shingle_lane.h"
#include "text_shingles.h"

namespace vorn::kernels {

void min_pass_scalar(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                     std::uint64_t* slots) noexcept {
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t h = hashes[j];
    for (std::size_t i = 0; i < SIGNATURE_LEN; ++i) {
      const std::uint64_t v = mix64(h ^ seeds[i]);
      // Slots only ever decrease, so the caller must initialise them before the first pass.
      if (v < slots[i]) slots[i] = v;
    }
  }
}

void min_pass_words_scalar(const Word* words, std::size_t n, const std::uint64_t* seeds,
                           std::uint64_t* slots) noexcept {
  for_each_hash_chunk(words, n, [&](const std::uint64_t* hashes, std::size_t m) {
    min_pass_scalar(hashes, m, seeds, slots);
  });
}

std::uint64_t min_pass_text_scalar(const std::uint8_t* text, std::size_t n,
                                   const std::uint64_t* seeds, std::uint64_t* slots) noexcept {
  TextShingles shingles(text, n);
  for_each_text_hash_chunk(shingles, [&](const std::uint64_t* hashes, std::size_t m) {
    min_pass_scalar(hashes, m, seeds, slots);
  });
  // Read after the whole text has been walked, so the count covers every word.
  return shingles.word_count();
}

}  // namespace vorn::kernels
