// Shingle hashing one word at a time, shared by the list-building
// shingle_hashes and the minimum-pass kernels that hash as they go.
//
// Window j is words j, j+1, j+2. Hashing one window after the other is a
// single multiply chain per byte with a hard-to-predict branch at every word
// end, three times per word. Instead every word is fed once to the three
// windows it belongs to: the one it starts (t), continues (t-1) and ends
// (t-2). Those are three independent FNV-1a chains over the same bytes, loaded
// once, so their multiplies overlap, and each word ends one loop instead of
// three. (Several such lanes side by side gain nothing more: three chains
// already keep the multiplier busy.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "../signature.h"
#include "../words.h"

namespace vorn::kernels {

static_assert(SHINGLE_WORDS == 3, "a lane carries the windows of three-word shingles");

struct ShingleLane {
  std::uint64_t started;    // the window the previous word started
  std::uint64_t continued;  // the window the previous word continued
};

// Feeds word `w` to the lane's windows and returns the hash of the window it
// completes. Plain scalar code, inlined into kernels of every target.
[[gnu::always_inline]] inline std::uint64_t feed_word(ShingleLane& lane, Word w) noexcept {
  std::uint64_t a = FNV_OFFSET_BASIS;
  std::uint64_t b = (lane.started ^ 0x20u) * FNV_PRIME;
  std::uint64_t c = (lane.continued ^ 0x20u) * FNV_PRIME;
  for (std::size_t i = 0; i < w.len; ++i) {
    const std::uint64_t x = w.data[i];
    a = (a ^ x) * FNV_PRIME;
    b = (b ^ x) * FNV_PRIME;
    c = (c ^ x) * FNV_PRIME;
  }
  lane.started = a;
  lane.continued = b;
  return c;
}

// A lane whose next feed_word(words[2]) completes window 0: the first two
// words complete windows that do not exist.
[[gnu::always_inline]] inline ShingleLane lane_before_first_window(const Word* words) noexcept {
  ShingleLane lane{FNV_OFFSET_BASIS, FNV_OFFSET_BASIS};
  feed_word(lane, words[0]);
  feed_word(lane, words[1]);
  return lane;
}

// For kernels that go through hashes in blocks: hashes the windows of `words`
// (n >= 3) into a small buffer, a chunk at a time, and hands each chunk to
// pass(hashes, count). No list of all windows is ever built.
template <class Pass>
[[gnu::always_inline]] inline void for_each_hash_chunk(const Word* words, std::size_t n,
                                                       Pass pass) noexcept {
  constexpr std::size_t kChunk = 256;
  std::uint64_t chunk[kChunk];
  ShingleLane lane = lane_before_first_window(words);
  const std::size_t windows = n - 2;
  for (std::size_t j = 0; j < windows;) {
    const std::size_t m = windows - j < kChunk ? windows - j : kChunk;
    for (std::size_t i = 0; i < m; ++i) chunk[i] = feed_word(lane, words[j + 2 + i]);
    pass(chunk, m);
    j += m;
  }
}

}  // namespace vorn::kernels
