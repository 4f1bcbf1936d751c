// Temporary: ASCII-only case data until the generated tables land.
#include "case_data.h"

namespace vorn::unicode {

int lowercase_mapping(std::uint32_t cp, std::uint32_t out[2]) noexcept {
  out[0] = (cp >= 'A' && cp <= 'Z') ? cp + 32 : (cp == 0x3A3 ? 0x3C3 : cp);
  return 1;
}

bool is_cased(std::uint32_t cp) noexcept {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0x391 && cp <= 0x3C9);
}

bool is_case_ignorable(std::uint32_t cp) noexcept {
  return cp == '\'' || cp == '.' || cp == ':' || cp == '^' || cp == '`';
}

}  // namespace vorn::unicode
