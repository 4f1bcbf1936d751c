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
  // A slot holds its row beside the key's high half, so that a probe reads
  // one cache line: at a hundred thousand rows the table (2 MB) no longer
  // fits the caches, and every row probes it. Keys that share a slot and
  // their high half are told apart by comparing the rows, as keys are.
  struct Slot {
    std::uint32_t row = kNoEarlier;
    std::uint32_t high = 0;
  };
  const std::size_t mask = std::bit_ceil(2 * n) - 1;
  std::vector<Slot> slots(mask + 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (!usable(i)) continue;
    const std::string_view t = text(i);
    const std::uint64_t key = repeat_key(t);
    const auto high = static_cast<std::uint32_t>(key >> 32);
    for (std::size_t s = key & mask;; s = (s + 1) & mask) {
      if (slots[s].row == kNoEarlier) {
        slots[s] = {static_cast<std::uint32_t>(i), high};
        break;
      }
      if (slots[s].high == high) {
        // A different row under the same key is fingerprinted on its own.
        if (text(slots[s].row) == t) earlier[i] = slots[s].row;
        break;
      }
    }
  }
  return earlier;
}

}  // namespace vorn_py
