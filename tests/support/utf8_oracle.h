// Well-formed UTF-8 judged the slow way, as an oracle for the library's
// validator: each character is decoded by its bit pattern alone and then its
// value is judged, where the library checks byte ranges. Shares no code with
// the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn_test::oracle {

// Decodes the character at s[i] by its bit pattern alone; the caller judges
// whether the value is allowed for that length.
struct Decoded {
  std::uint32_t cp;
  std::size_t len;
};

inline std::optional<Decoded> decode_one(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  std::size_t len;
  std::uint32_t cp;
  std::uint32_t smallest;
  if (b0 < 0x80) return Decoded{b0, 1};
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1Fu, smallest = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0Fu, smallest = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07u, smallest = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte or 0xF8..0xFF in lead position
  }
  if (s.size() - i < len) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < smallest) return std::nullopt;                 // overlong
  if (cp > 0x10FFFF) return std::nullopt;                 // beyond Unicode
  if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;  // surrogate
  return Decoded{cp, len};
}

inline bool well_formed(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decode_one(s, i);
    if (!d) return false;
    i += d->len;
  }
  return true;
}

// Code points of well-formed text.
inline std::vector<std::uint32_t> code_points(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decode_one(s, i);
    out.push_back(d->cp);
    i += d->len;
  }
  return out;
}

}  // namespace vorn_test::oracle
