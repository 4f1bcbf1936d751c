// Rows whose bytes repeat an earlier row of the same chunk. Real corpora hold
// many exact copies (mirrored pages, boilerplate, re-posted messages), and a
// fingerprint costs about a hundred cycles per word while finding a copy
// costs a hash of a few bytes and one comparison: a copy takes its first
// row's results instead of being fingerprinted again.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorn_py {

inline constexpr std::uint32_t kNoEarlier = 0xFFFFFFFF;

// A cheap key: the length and the bytes at both ends. Rows that share it but
// differ in the middle are told apart by comparing them, so the key only has
// to make such meetings rare, not impossible.
inline std::uint64_t repeat_key(std::string_view t) {
  constexpr std::size_t kEnd = 32;
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ t.size();
  auto mix = [&h](const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
      std::uint64_t v = 0;
      std::memcpy(&v, p + i, std::min<std::size_t>(8, n - i));
      h = (h ^ v) * 0xFF51AFD7ED558CCDULL;
      h ^= h >> 32;
    }
  };
  if (t.size() <= 2 * kEnd) {
    mix(t.data(), t.size());
  } else {
    mix(t.data(), kEnd);
    mix(t.data() + t.size() - kEnd, kEnd);
  }
  return h;
}

// For each of `n` rows, the first earlier row with the same bytes, or
// kNoEarlier (also for a row `usable` turns down, such as a null).
// `text(i)` gives row i's bytes.
template <typename Usable, typename Text>
std::vector<std::uint32_t> earlier_copies(std::size_t n, Usable usable, Text text) {
  std::vector<std::uint32_t> earlier(n, kNoEarlier);
  if (n < 2 || n >= kNoEarlier) return earlier;
  // Open addressing over the first row seen under each key; half full at most.
  const std::size_t size = std::bit_ceil(2 * n);
  std::vector<std::uint32_t> slot(size, kNoEarlier);
  std::vector<std::uint64_t> key_of(size);
  for (std::size_t i = 0; i < n; ++i) {
    if (!usable(i)) continue;
    const std::string_view t = text(i);
    const std::uint64_t key = repeat_key(t);
    for (std::size_t s = key & (size - 1);; s = (s + 1) & (size - 1)) {
      if (slot[s] == kNoEarlier) {
        slot[s] = static_cast<std::uint32_t>(i);
        key_of[s] = key;
        break;
      }
      if (key_of[s] == key) {
        // A different row under the same key is fingerprinted on its own.
        if (text(slot[s]) == t) earlier[i] = slot[s];
        break;
      }
    }
  }
  return earlier;
}

}  // namespace vorn_py
