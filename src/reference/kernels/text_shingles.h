// The shingle hashes of a canonical text, read straight from its bytes: the
// loop that hashes a word's bytes also finds where the word ends, so no list
// of words is built and the text is read once. Inside a kernel this scalar
// work runs beside the vector pass.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../white_space.h"
#include "shingle_lane.h"
#include "vorn_unicode.h"

namespace vorn::kernels {

namespace detail {
// Per byte: 0 inside a word; 1 for ASCII white space; 2 for a first byte of
// the non-ASCII white space, which other characters share (U+0085 and U+00A0
// start with C2, U+1680 with E1, U+2000 to U+205F with E2, U+3000 with E3).
// No continuation byte is 1 or 2, so every byte marked 0 belongs to the word
// it is in.
inline constexpr std::uint8_t kAsciiWhiteSpace = 1;
inline constexpr std::uint8_t kMaybeWhiteSpace = 2;
constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0x09; b <= 0x0D; ++b) t[b] = kAsciiWhiteSpace;
  t[0x20] = kAsciiWhiteSpace;
  t[0xC2] = t[0xE1] = t[0xE2] = t[0xE3] = kMaybeWhiteSpace;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kByteClass = make_byte_classes();

// Row n: FNV_PRIME for the first n of 16 bytes, then 1.
constexpr std::array<std::array<std::uint64_t, 16>, 16> make_step_multipliers() {
  std::array<std::array<std::uint64_t, 16>, 16> t{};
  for (std::size_t n = 0; n < 16; ++n)
    for (std::size_t i = 0; i < 16; ++i) t[n][i] = i < n ? FNV_PRIME : 1;
  return t;
}
inline constexpr std::array<std::array<std::uint64_t, 16>, 16> kStepMultipliers =
    make_step_multipliers();

// The length of the white-space character at `p`, 0 if it is none, for a
// byte of class kMaybeWhiteSpace.
inline std::size_t non_ascii_white_space_length(const std::uint8_t* p) noexcept {
  std::size_t len = 0;
  return is_white_space(unicode::decode_utf8(p, len)) ? len : 0;
}

// The length of the white-space character at `p`, 0 if it is none.
[[gnu::always_inline]] inline std::size_t white_space_length(const std::uint8_t* p) noexcept {
  const std::uint8_t c = kByteClass[*p];
  if (c == 0) return 0;
  return c == kAsciiWhiteSpace ? 1 : non_ascii_white_space_length(p);
}
}  // namespace detail

// `text` is well-formed UTF-8 of n >= 1 bytes that ends in white space, as a
// canonical text ends in its line feed: a word's loop then stops at white
// space without checking for the end.
class TextShingles {
 public:
  TextShingles(const std::uint8_t* text, std::size_t n) noexcept : p_(text), end_(text + n) {
    skip_white_space();
    // The first two words complete windows that do not exist.
    for (int k = 0; k < 2 && p_ != end_; ++k) feed_word();
  }

  // Sets h to the next window's hash; false once there are no more. A text
  // of one or two words has one window: all of them.
  [[gnu::always_inline]] bool next(std::uint64_t& h) noexcept {
    if (p_ != end_) {
      h = feed_word();
      return true;
    }
    return last_short_window(h);
  }

  std::uint64_t word_count() const noexcept { return words_; }

 private:
  [[gnu::always_inline]] void skip_white_space() noexcept {
    while (p_ != end_) {
      const std::size_t len = detail::white_space_length(p_);
      if (len == 0) break;
      p_ += len;
    }
  }

  // feed_word of shingle_lane.h for the word at p_, its end found on the
  // way; then moves to the next word.
  [[gnu::always_inline]] std::uint64_t feed_word() noexcept {
    std::uint64_t a = FNV_OFFSET_BASIS;
    std::uint64_t b = (lane_.started ^ 0x20u) * FNV_PRIME;
    std::uint64_t c = (lane_.continued ^ 0x20u) * FNV_PRIME;
    const std::uint8_t* p = p_;
    std::size_t len;
    std::uint8_t bytes[16];
    if (short_ascii_word(p, len, bytes)) {
      // A fixed number of steps whatever the length, so that no branch
      // depends on it: a step past the word's end hashes a zero byte with
      // multiplier 1, which changes nothing. The multipliers are memory
      // operands; the steps cost no more integer operations than a loop.
      const std::uint64_t* m = detail::kStepMultipliers[len].data();
      const auto eight_steps = [&](std::size_t from) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (std::size_t i = from; i < from + 8; ++i) {
          const std::uint64_t x = bytes[i];
          a = (a ^ x) * m[i];
          b = (b ^ x) * m[i];
          c = (c ^ x) * m[i];
        }
      };
      eight_steps(0);
      if (len > 8) eight_steps(8);
      // Most words are followed by one ASCII white space, then a word.
      p_ = p + len + 1;
      if (detail::kByteClass[*p_] != 0) skip_white_space();
    } else {
      for (;;) {
        const std::uint64_t x = *p;
        if (detail::kByteClass[x] != 0 && detail::white_space_length(p) != 0) break;
        a = (a ^ x) * FNV_PRIME;
        b = (b ^ x) * FNV_PRIME;
        c = (c ^ x) * FNV_PRIME;
        ++p;
      }
      p_ = p;
      skip_white_space();
    }
    ++words_;
    lane_.started = a;
    lane_.continued = b;
    return c;
  }

  // Whether the word at `p` is ASCII, shorter than 16 bytes and ends in
  // ASCII white space with a byte after it; if so sets its length and copies
  // it to `bytes`, zeros after it. Two 8-byte loads and a few integer
  // operations, no branch per byte and no vector instruction (the vector
  // ports are the kernels').
  [[gnu::always_inline]] bool short_ascii_word(const std::uint8_t* p, std::size_t& len,
                                               std::uint8_t (&bytes)[16]) const noexcept {
    if constexpr (std::endian::native != std::endian::little) {
      static_cast<void>(p);
      static_cast<void>(len);
      static_cast<void>(bytes);
      return false;
    } else {
      if (end_ - p <= 16) return false;
      std::uint64_t lo, hi;
      std::memcpy(&lo, p, 8);
      std::memcpy(&hi, p + 8, 8);
      // Per byte, the top bit set where the byte is below 0x21 (white space
      // and controls) or from 0x80 up. A borrow may set bits above the first
      // such byte, never below it.
      constexpr std::uint64_t kOnes = 0x0101010101010101ull;
      constexpr std::uint64_t kTops = 0x8080808080808080ull;
      const std::uint64_t stops_lo = (((lo - 0x21 * kOnes) & ~lo) | lo) & kTops;
      const std::uint64_t stops_hi = (((hi - 0x21 * kOnes) & ~hi) | hi) & kTops;
      len = stops_lo != 0
                ? static_cast<std::size_t>(__builtin_ctzll(stops_lo)) / 8
                : 8 + static_cast<std::size_t>(__builtin_ctzll(stops_hi | (1ull << 63))) / 8;
      if (detail::kByteClass[p[len]] != detail::kAsciiWhiteSpace) return false;
      lo &= len >= 8 ? ~0ull : (1ull << (8 * len)) - 1;
      hi &= len <= 8 ? 0 : (1ull << (8 * (len - 8))) - 1;
      std::memcpy(bytes, &lo, 8);
      std::memcpy(bytes + 8, &hi, 8);
      // Read back from memory byte by byte (loads are free beside the vector
      // work), not shifted out of the registers (three integer operations
      // per byte).
      __asm__("" : "+m"(bytes));
      return true;
    }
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
