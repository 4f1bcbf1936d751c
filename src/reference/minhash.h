// Shingle hashing and the MinHash signature of a sequence of words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signature.h"
#include "words.h"

namespace vorn {

// The 128 per-slot seeds, slot 0 first; a constant table.
const std::uint64_t* minhash_seeds() noexcept;

// FNV-1a 64 of the window's words joined by single 0x20 bytes.
// `count` is 1 to SHINGLE_WORDS.
std::uint64_t shingle_hash(const Word* window, std::size_t count) noexcept;

// Hashes every window of min(n, SHINGLE_WORDS) consecutive words, in order,
// into `out`, which must have room for shingle_count(n) values.
void shingle_hashes(const Word* words, std::size_t n, std::uint64_t* out) noexcept;

// 0 for no words, 1 for one or two, n - 2 otherwise.
constexpr std::uint64_t shingle_count(std::uint64_t word_count) noexcept {
  return word_count == 0 ? 0 : (word_count <= 2 ? 1 : word_count - 2);
}

Signature minhash_signature(const Word* words, std::size_t n) noexcept;

// The signature of the words of `text`, a canonical text or any well-formed
// UTF-8 that ends in white space, read straight from its bytes; also gives
// the number of words. The same as collect_words then minhash_signature.
Signature canonical_text_signature(const std::uint8_t* text, std::size_t n,
                                   std::uint64_t& word_count) noexcept;

}  // namespace vorn
