// The shingle hashes of a canonical text, read straight from its bytes: the
// loop that hashes a word's bytes also finds where the word ends, so no list
// of words is built and the text is read once. Inside a kernel this scalar
// work runs beside the vector pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../white_space.h"
#include "shingle_lane.h"
#include "vorn_unicode.h"

namespace vorn::kernels {

namespace detail {
// Bytes that may start a white-space character: ASCII white space and the
// lead bytes of the non-ASCII ones (U+0085 and U+00A0 start with C2, U+1680
// with E1, U+2000 to U+205F with E2, U+3000 with E3). No continuation byte is
// among them, so every other byte belongs to the word it is in.
constexpr std::array<std::uint8_t, 256> make_may_start_white_space() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0x09; b <= 0x0D; ++b) t[b] = 1;
  t[0x20] = 1;
  t[0xC2] = t[0xE1] = t[0xE2] = t[0xE3] = 1;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kMayStartWhiteSpace = make_may_start_white_space();

// The length of the white-space character at `p`, 0 if it is none.
inline std::size_t white_space_length(const std::uint8_t* p) noexcept {
  if (p[0] < 0x80) return is_white_space(p[0]) ? 1 : 0;
  std::size_t len = 0;
  return is_white_space(unicode::decode_utf8(p, len)) ? len : 0;
}
}  // namespace detail

// `text` is well-formed UTF-8 of n >= 1 bytes that ends in white space, as a
// canonical text ends in its line feed: a word's loop then stops at white
// space without checking for the end.
class TextShingles {
 public:
  TextShingles(const std::uint8_t* text, std::size_t n) noexcept : p_(text), end_(text + n) {
    // The first two words complete windows that do not exist.
    for (int k = 0; k < 2 && at_word(); ++k) feed_word();
  }

  // Sets h to the next window's hash; false once there are no more. A text
  // of one or two words has one window: all of them.
  [[gnu::always_inline]] bool next(std::uint64_t& h) noexcept {
    if (at_word()) {
      h = feed_word();
      return true;
    }
    return last_short_window(h);
  }

  std::uint64_t word_count() const noexcept { return words_; }

 private:
  // Moves past white space to the next word; false at the end of the text.
  [[gnu::always_inline]] bool at_word() noexcept {
    while (p_ < end_ && detail::kMayStartWhiteSpace[*p_]) {
      const std::size_t len = detail::white_space_length(p_);
      if (len == 0) break;
      p_ += len;
    }
    if (p_ == end_) return false;
    ++words_;
    return true;
  }

  // feed_word of shingle_lane.h, with the word's end found on the way.
  [[gnu::always_inline]] std::uint64_t feed_word() noexcept {
    std::uint64_t a = FNV_OFFSET_BASIS;
    std::uint64_t b = (lane_.started ^ 0x20u) * FNV_PRIME;
    std::uint64_t c = (lane_.continued ^ 0x20u) * FNV_PRIME;
    const std::uint8_t* p = p_;
    for (;;) {
      const std::uint64_t x = *p;
      if (detail::kMayStartWhiteSpace[x] && detail::white_space_length(p) != 0) break;
      a = (a ^ x) * FNV_PRIME;
      b = (b ^ x) * FNV_PRIME;
      c = (c ^ x) * FNV_PRIME;
      ++p;
    }
    p_ = p;
    lane_.started = a;
    lane_.continued = b;
    return c;
  }

  bool last_short_window(std::uint64_t& h) noexcept {
    if (short_done_ || words_ == 0 || words_ >= SHINGLE_WORDS) return false;
    short_done_ = true;
    h = words_ == 1 ? lane_.started : lane_.continued;
    return true;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t words_ = 0;
  bool short_done_ = false;
  ShingleLane lane_{FNV_OFFSET_BASIS, FNV_OFFSET_BASIS};
};

// For kernels that go through hashes in blocks: the text's window hashes a
// chunk at a time, as for_each_hash_chunk gives them for a list of words.
template <class Pass>
[[gnu::always_inline]] inline void for_each_text_hash_chunk(TextShingles& shingles,
                                                            Pass pass) noexcept {
  constexpr std::size_t kChunk = 256;
  std::uint64_t chunk[kChunk];
  std::size_t m;
  do {
    m = 0;
    while (m < kChunk && shingles.next(chunk[m])) ++m;
    if (m > 0) pass(chunk, m);
  } while (m == kChunk);
}

}  // namespace vorn::kernels
