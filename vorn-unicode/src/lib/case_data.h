// Unicode 17.0.0 case data: the default full lowercase mapping and the two
// properties the Final_Sigma condition needs.
#pragma once

#include <cstdint>

namespace vorn::unicode {

// Writes the full lowercase mapping of `cp` (SpecialCasing's unconditional
// entry where there is one, else UnicodeData's simple mapping, else `cp`)
// into `out` and returns its length, 1 or 2. U+03A3 maps to U+03C3 here; the
// Final_Sigma condition is the caller's.
int lowercase_mapping(std::uint32_t cp, std::uint32_t out[2]) noexcept;

bool is_cased(std::uint32_t cp) noexcept;
bool is_case_ignorable(std::uint32_t cp) noexcept;

}  // namespace vorn::unicode
