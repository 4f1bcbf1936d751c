// Building UTF-8 test text from code points, for the tests, benchmarks and
// measuring tools. Independent of the library's own encoder on purpose.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vorn_test {

inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

inline std::string utf8(std::initializer_list<std::uint32_t> cps) {
  std::string s;
  for (std::uint32_t c : cps) append_utf8(s, c);
  return s;
}

}  // namespace vorn_test
