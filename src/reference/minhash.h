// Shingle hashing and the MinHash signature of a sequence of words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/min_pass.h"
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

// The same signature, fed one word at a time: memory stays bounded however
// many words the text has, and nothing is allocated: the words wait in a
// fixed buffer inside the builder until a chunk of them is full.
class SignatureBuilder {
 public:
  // Words per chunk: 8 KiB of views. Each chunk costs the kernel's set-up
  // once, a few dozen cycles against the ~500 windows it hashes.
  static constexpr std::size_t CHUNK_WORDS = 512;

  SignatureBuilder() noexcept;
  SignatureBuilder(const SignatureBuilder&) = delete;
  SignatureBuilder& operator=(const SignatureBuilder&) = delete;
  void add(Word w) noexcept {
    words_[buffered_++] = w;
    ++word_count_;
    if (buffered_ == CHUNK_WORDS) flush();
  }
  std::uint64_t word_count() const noexcept { return word_count_; }
  Signature finish() noexcept;

 private:
  void flush() noexcept;

  const kernels::Kernel& kernel_;
  std::size_t buffered_ = 0;
  std::uint64_t word_count_ = 0;
  Signature sig_;
  Word words_[CHUNK_WORDS];
};

}  // namespace vorn
