// UTF-8 validation (Unicode Table 3-7) and the unchecked decoding and
// encoding used on text that has already been validated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vec.h"

namespace vorn {

bool is_well_formed_utf8(const std::uint8_t* s, std::size_t n) noexcept;

// Decodes the character starting at s[i] of well-formed text and advances i.
inline std::uint32_t decode_utf8(const std::uint8_t* s, std::size_t& i) noexcept {
  const std::uint32_t b0 = s[i];
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  if (b0 < 0xE0) {
    const std::uint32_t c = ((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return c;
  }
  if (b0 < 0xF0) {
    const std::uint32_t c = ((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
    i += 3;
    return c;
  }
  const std::uint32_t c = ((b0 & 0x07) << 18) | ((s[i + 1] & 0x3Fu) << 12) |
                          ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3F);
  i += 4;
  return c;
}

// Decodes the character that ends just before s[i] and moves i to its start.
inline std::uint32_t decode_utf8_backward(const std::uint8_t* s, std::size_t& i) noexcept {
  std::size_t start = i - 1;
  while ((s[start] & 0xC0) == 0x80) --start;
  std::size_t j = start;
  const std::uint32_t c = decode_utf8(s, j);
  i = start;
  return c;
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

}  // namespace vorn
