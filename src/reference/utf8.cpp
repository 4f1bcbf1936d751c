/*
 * Validates UTF-8. It first skips a run of ASCII to tell all-ASCII text apart, then checks each
 * non-ASCII character's lead byte, length and continuation bytes.
 */
#include "utf8.h"

#include <cstring>

#include "ascii.h"

namespace vorn {

bool is_well_formed_utf8(const std::uint8_t* s, std::size_t n) noexcept {
  return classify_utf8(s, n) != Utf8Text::invalid;
}

Utf8Text classify_utf8(const std::uint8_t* s, std::size_t n) noexcept {
  std::size_t i = ascii_blocks_prefix(s, n);
  while (i < n && s[i] < 0x80) ++i;
  if (i == n) return Utf8Text::ascii;
  while (i < n) {
    // Most text is ASCII: skip it eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t block;
      std::memcpy(&block, s + i, 8);
      if (block & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const std::uint8_t b0 = s[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // lo and hi bound the second byte only: E0 and F0 narrow it against overlong forms, ED against
    // surrogates, F4 against values above U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return Utf8Text::invalid;
    }
    // A sequence cut by the end is invalid: E2 80 as the last two bytes gives n - i = 2 < 3.
    if (n - i < len) return Utf8Text::invalid;
    if (s[i + 1] < lo || s[i + 1] > hi) return Utf8Text::invalid;
    for (std::size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return Utf8Text::invalid;
    }
    i += len;
  }
  return Utf8Text::other;
}

}  // namespace vorn
