// Code point sequences for the normalizer tests: UTF-8 in and out, and the
// normalizer applied to a sequence.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nfc.h"

namespace vorn::unicode::test {

using Cps = std::vector<std::uint32_t>;

// Encodes each code point in one to four bytes, chosen by its range. For example, U+00E9 gives
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
inline std::string to_utf8(const Cps& cps) {
  std::string s;
  for (const std::uint32_t cp : cps) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | cp >> 6);
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | cp >> 12);
      s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | cp >> 18);
      s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return s;
}

// Decodes well-formed UTF-8 (what the normalizer promises to return).
inline Cps from_utf8(const std::string& s) {
  Cps out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    // The lead byte gives the sequence length. The mask 0x7F>>n then keeps its payload bits: 0x1F
    // for two bytes, 0x0F for three, 0x07 for four. So 0xC3 keeps 3, and with 0xA9 that gives
    // 3<<6|0x29 = 0xE9.
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Copies the normalizer's result into a std::string, so the Vec's buffer is released when this
// returns.
inline std::string nfc_bytes(const std::string& s) {
  const Vec<std::uint8_t> r =
      nfc_normalize(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

// Goes through UTF-8 both ways, so every code point test reaches the byte interface of the
// normalizer.
inline Cps nfc(const Cps& cps) { return from_utf8(nfc_bytes(to_utf8(cps))); }

inline bool passes_quick_check(const Cps& cps) {
  const std::string s = to_utf8(cps);
  return passes_nfc_quick_check(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

inline std::string hex(const Cps& cps) {
  std::string s;
  char buf[16];
  for (const std::uint32_t cp : cps) {
    // Writes at least four uppercase hex digits, with a space before every value but the first.
    // For example, {0x61, 0x1D165} becomes "0061 1D165".
    std::snprintf(buf, sizeof buf, "%s%04X", s.empty() ? "" : " ", cp);
    s += buf;
  }
  return s;
}

}  // namespace vorn::unicode::test
