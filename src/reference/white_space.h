// The 25 code points of the Unicode White_Space property: the only characters
// that separate words and the only ones trimmed from the end of a text.
#pragma once

#include <array>
#include <cstdint>

namespace vorn {

namespace detail {
// Bit 0: U+0085 to U+00FF; bit 1: U+2000 to U+20FF, indexed by the low byte.
constexpr std::array<std::uint8_t, 256> make_white_space_bits() {
  std::array<std::uint8_t, 256> t{};
  t[0x85] |= 1;
  t[0xA0] |= 1;
  for (int i = 0x00; i <= 0x0A; ++i) t[i] |= 2;
  t[0x28] |= 2;
  t[0x29] |= 2;
  t[0x2F] |= 2;
  t[0x5F] |= 2;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kWhiteSpaceBits = make_white_space_bits();
}  // namespace detail

constexpr bool is_white_space(std::uint32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c >> 8) {
    case 0x00:
      return (detail::kWhiteSpaceBits[c & 0xFF] & 1) != 0;
    case 0x20:
      return (detail::kWhiteSpaceBits[c & 0xFF] & 2) != 0;
    case 0x16:
      return c == 0x1680;
    case 0x30:
      return c == 0x3000;
    default:
      return false;
  }
}

}  // namespace vorn
