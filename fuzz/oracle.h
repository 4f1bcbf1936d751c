// Independent answers to check the library against. Nothing here shares code
// with the library: the UTF-8 test decodes and then judges the value, where
// the library checks byte ranges, and white space is a plain list.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn_fuzz {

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

// The 25 code points of the White_Space property.
inline constexpr std::array<std::uint32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

inline bool white(std::uint32_t cp) {
  return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), cp) != kWhiteSpace.end();
}

// Words: maximal runs of code points that are not white space.
inline std::uint64_t count_words(const std::vector<std::uint32_t>& cps) {
  std::uint64_t words = 0;
  bool in_word = false;
  for (const std::uint32_t cp : cps) {
    if (white(cp)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words;
}

// The white-space characters of a text in order, with everything else left
// out: a text's word structure as far as the line feed and the gaps go.
inline std::vector<std::uint32_t> white_space_skeleton(const std::vector<std::uint32_t>& cps) {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t cp : cps) {
    if (white(cp)) out.push_back(cp);
  }
  return out;
}

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

}  // namespace vorn_fuzz
