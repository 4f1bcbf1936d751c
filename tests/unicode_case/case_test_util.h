// Shared by the case tests: UTF-8 from code points and back, lowercasing of
// std::string, and the Final_Sigma contexts that both the fixed expectations
// and the comparison with node run through.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "reference/canonical.h"
#include "vorn_unicode.h"

namespace vorn_case_test {

inline void append(std::string& s, char32_t cp) {
  std::uint8_t buf[4];
  const std::size_t n = vorn::unicode::encode_utf8(static_cast<std::uint32_t>(cp), buf);
  s.append(reinterpret_cast<const char*>(buf), n);
}

inline std::string utf8(std::initializer_list<char32_t> cps) {
  std::string s;
  for (char32_t c : cps) append(s, c);
  return s;
}

inline std::vector<std::uint32_t> code_points(const std::string& s) {
  std::vector<std::uint32_t> out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t i = 0; i < s.size();) out.push_back(vorn::unicode::decode_utf8(p, i));
  return out;
}

inline std::string lower(const std::string& s) {
  const auto v = vorn::lowercase_full(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  return std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

struct SigmaCase {
  std::string in, want;
};

// U+03A3 in context. The first rows are the basic contexts; the rest reach
// past ASCII: combining marks, format characters, supplementary planes, and
// characters that are both Cased and Case_Ignorable (which the scans pass over
// rather than stop at).
inline std::vector<SigmaCase> sigma_cases() {
  return {
      {utf8({0x3A3}), utf8({0x3C3})},
      {utf8({0x391, 0x3A3}), utf8({0x3B1, 0x3C2})},
      {utf8({'A', 0x3A3}), utf8({'a', 0x3C2})},
      {utf8({0x3A3, 0x3A3}), utf8({0x3C3, 0x3C2})},
      {utf8({0x391, 0x3A3, '.'}), utf8({0x3B1, 0x3C2, '.'})},
      {utf8({0x391, 0x3A3, '.', 0x392}), utf8({0x3B1, 0x3C3, '.', 0x3B2})},
      {utf8({0x391, 0x3A3, '-', 0x392}), utf8({0x3B1, 0x3C2, '-', 0x3B2})},
      {utf8({0x391, '\'', 0x3A3}), utf8({0x3B1, '\'', 0x3C2})},
      {utf8({0x391, ' ', 0x3A3}), utf8({0x3B1, ' ', 0x3C3})},
      {utf8({0x391, 0x3A3, ' ', 0x392}), utf8({0x3B1, 0x3C2, ' ', 0x3B2})},
      {utf8({0x39F, 0x394, 0x39F, 0x3A3, ' ', 0x3A3, 0x39F, 0x3A6, 0x39F, 0x3A3}),
       utf8({0x3BF, 0x3B4, 0x3BF, 0x3C2, ' ', 0x3C3, 0x3BF, 0x3C6, 0x3BF, 0x3C2})},
      {utf8({0x3A3, 0x3A3, 0x3A3}), utf8({0x3C3, 0x3C3, 0x3C2})},
      {utf8({'a', ':', '^', '`', 0x3A3}), utf8({'a', ':', '^', '`', 0x3C2})},
      {utf8({0x391, 0x301, 0x3A3}), utf8({0x3B1, 0x301, 0x3C2})},
      {utf8({0x391, 0x3A3, 0x301}), utf8({0x3B1, 0x3C2, 0x301})},
      {utf8({0x391, 0x3A3, 0x301, 0x392}), utf8({0x3B1, 0x3C3, 0x301, 0x3B2})},
      {utf8({0x391, 0xAD, 0x200D, 0x2019, 0x3A3}), utf8({0x3B1, 0xAD, 0x200D, 0x2019, 0x3C2})},
      {utf8({0x301, 0x3A3}), utf8({0x301, 0x3C3})},
      {utf8({0x2B0, 0x3A3}), utf8({0x2B0, 0x3C3})},
      {utf8({0x391, 0x3A3, 0x2B0}), utf8({0x3B1, 0x3C2, 0x2B0})},
      {utf8({0x391, 0x3A3, 0x345, 0x1E030}), utf8({0x3B1, 0x3C2, 0x345, 0x1E030})},
      {utf8({0x4E00, 0x10780, 0x3A3}), utf8({0x4E00, 0x10780, 0x3C3})},
      {utf8({0x10400, 0x3A3}), utf8({0x10428, 0x3C2})},
      {utf8({0x1C5, 0x3A3}), utf8({0x1C6, 0x3C2})},
      {utf8({0x2160, 0x3A3}), utf8({0x2170, 0x3C2})},
      {utf8({0xAA, 0x3A3}), utf8({0xAA, 0x3C2})},
      {utf8({0x130, 0x3A3}), utf8({'i', 0x307, 0x3C2})},
      {utf8({0x391, 0x3A3, 0x130}), utf8({0x3B1, 0x3C3, 'i', 0x307})},
      {utf8({0x391, 0x3A3, 0xE0100}), utf8({0x3B1, 0x3C2, 0xE0100})},
      {utf8({0x391, 0x3A3, 0xE0100, 0x10400}), utf8({0x3B1, 0x3C3, 0xE0100, 0x10428})},
      {utf8({0x4E00, 0x3A3}), utf8({0x4E00, 0x3C3})},
      {utf8({0x391, 0x3A3, 0x4E00}), utf8({0x3B1, 0x3C2, 0x4E00})},
      {utf8({0x391, 0x3A3, 0xB7, 0x3000}), utf8({0x3B1, 0x3C2, 0xB7, 0x3000})},
  };
}

}  // namespace vorn_case_test
