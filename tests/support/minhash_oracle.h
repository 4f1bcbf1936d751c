// The words, shingles and MinHash signature of a canonical text, written the
// obvious way as an oracle for tests, fuzzers and benchmarks: standard
// containers, a std::string per shingle, every shingle hashed through every
// seed, and the seeds drawn from their generator on each call. It shares no
// code with the library.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utf8_text.h"

namespace vorn_test::oracle {

// The 25 code points of the White_Space property.
inline constexpr std::array<std::uint32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

inline bool is_white_space(std::uint32_t cp) {
  return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), cp) != kWhiteSpace.end();
}

// Words of well-formed UTF-8: maximal runs of characters that are not white
// space.
inline std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (is_white_space(decode_utf8(text, i))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.append(text, at, i - at);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Shingles are the windows of three consecutive words; a text of one or two
// words is one shingle of all of them.
inline constexpr std::size_t kShingleWords = 3;

inline std::uint64_t shingle_count(std::uint64_t words) {
  return words == 0 ? 0 : words < kShingleWords ? 1 : words - (kShingleWords - 1);
}

// A shingle's text: its words joined by single spaces.
inline std::vector<std::string> shingles(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  const std::size_t k = std::min(words.size(), kShingleWords);
  for (std::size_t j = 0; k > 0 && j + k <= words.size(); ++j) {
    std::string shingle = words[j];
    for (std::size_t w = 1; w < k; ++w) shingle.append(" ").append(words[j + w]);
    out.push_back(shingle);
  }
  return out;
}

// 64-bit FNV-1a.
inline std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

inline std::vector<std::uint64_t> shingle_hashes(const std::vector<std::string>& words) {
  std::vector<std::uint64_t> out;
  for (const std::string& s : shingles(words)) out.push_back(fnv1a(s));
  return out;
}

// The SplitMix64 finalizer.
inline std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline constexpr std::size_t kSlots = 128;

// Slot i's seed: output i + 1 of SplitMix64 started at "TEXTMH64".
inline std::vector<std::uint64_t> seeds() {
  std::vector<std::uint64_t> out;
  std::uint64_t state = 0x544558544D483634ull;
  for (std::size_t i = 0; i < kSlots; ++i) {
    state += 0x9E3779B97F4A7C15ull;
    out.push_back(mix64(state));
  }
  return out;
}

// Slot i: the least mix64(hash ^ seed i) over the shingle hashes; all ones
// when there is no shingle.
inline std::vector<std::uint64_t> signature(const std::vector<std::string>& words) {
  const std::vector<std::uint64_t> hashes = shingle_hashes(words);
  std::vector<std::uint64_t> slots;
  for (const std::uint64_t seed : seeds()) {
    std::uint64_t least = ~std::uint64_t{0};
    for (const std::uint64_t h : hashes) least = std::min(least, mix64(h ^ seed));
    slots.push_back(least);
  }
  return slots;
}

}  // namespace vorn_test::oracle
