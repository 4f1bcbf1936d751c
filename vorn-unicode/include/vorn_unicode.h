// What the rest of the library may use of vorn-unicode: NFC with the
// Unicode 15.1.0 data, the full lowercase mapping with the two properties the
// Final_Sigma condition needs (Unicode 17.0.0 data), and UTF-8 decoding and
// encoding of well-formed text. The tables and the steps behind them stay
// inside this library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vec.h"

namespace vorn::unicode {

// --- UTF-8 of text that is already known to be well-formed: nothing is checked.

// Decodes the character starting at `p` and advances `p` past it.
inline std::uint32_t decode_utf8(const std::uint8_t*& p) noexcept {
  const std::uint32_t b0 = p[0];
  if (b0 < 0x80) {
    p += 1;
    return b0;
  }
  if (b0 < 0xE0) {
    const std::uint32_t c = ((b0 & 0x1F) << 6) | (p[1] & 0x3F);
    p += 2;
    return c;
  }
  if (b0 < 0xF0) {
    const std::uint32_t c = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
    p += 3;
    return c;
  }
  const std::uint32_t c =
      ((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3F);
  p += 4;
  return c;
}

// Decodes the character starting at s[i] and advances i.
inline std::uint32_t decode_utf8(const std::uint8_t* s, std::size_t& i) noexcept {
  const std::uint8_t* p = s + i;
  const std::uint32_t c = decode_utf8(p);
  i = static_cast<std::size_t>(p - s);
  return c;
}

// Decodes the character that ends just before s[i] and moves i to its start.
inline std::uint32_t decode_utf8_backward(const std::uint8_t* s, std::size_t& i) noexcept {
  std::size_t start = i - 1;
  while ((s[start] & 0xC0) == 0x80) --start;
  const std::uint8_t* p = s + start;
  i = start;
  return decode_utf8(p);
}

inline std::size_t utf8_length(std::uint32_t c) noexcept {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of a scalar value to `out` and returns its length.
inline std::size_t encode_utf8(std::uint32_t c, std::uint8_t* out) noexcept {
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

inline void append_utf8(Vec<std::uint8_t>& out, std::uint32_t c) noexcept {
  std::uint8_t* p = out.spare(4);
  out.set_size(out.size() + encode_utf8(c, p));
}

// --- Normalization Form C (UAX #15), Unicode 15.1.0. Inputs are well-formed UTF-8.

// A new string in NFC (an empty one, without allocating, for empty input).
Vec<std::uint8_t> nfc_normalize(const std::uint8_t* text, std::size_t len) noexcept;

// True when every code point has quick check Yes and the classes of each run
// of marks never fall: nfc_normalize then returns a copy.
bool passes_nfc_quick_check(const std::uint8_t* text, std::size_t len) noexcept;

// True for a starter with quick check Yes: putting it anywhere in text that
// passes the quick check keeps the text passing.
bool is_nfc_stable(std::uint32_t cp) noexcept;

// --- Case, Unicode 17.0.0.

// Writes the full lowercase mapping of `cp` (SpecialCasing's unconditional
// entry where there is one, else UnicodeData's simple mapping, else `cp`)
// into `out` and returns its length, 1 or 2. U+03A3 maps to U+03C3 here; the
// Final_Sigma condition is the caller's.
int lowercase_mapping(std::uint32_t cp, std::uint32_t out[2]) noexcept;

bool is_cased(std::uint32_t cp) noexcept;
bool is_case_ignorable(std::uint32_t cp) noexcept;

}  // namespace vorn::unicode
