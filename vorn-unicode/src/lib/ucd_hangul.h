// The Hangul constants of the Unicode Standard. Hangul syllables are in none
// of the image's tables: the normalizer decomposes and composes them by
// arithmetic.
#pragma once

#include <cstdint>

namespace vorn::unicode::hangul {

inline constexpr std::uint32_t S_BASE = 0xAC00;
inline constexpr std::uint32_t L_BASE = 0x1100;
inline constexpr std::uint32_t V_BASE = 0x1161;
inline constexpr std::uint32_t T_BASE = 0x11A7;
inline constexpr std::uint32_t L_COUNT = 19;
inline constexpr std::uint32_t V_COUNT = 21;
inline constexpr std::uint32_t T_COUNT = 28;
inline constexpr std::uint32_t N_COUNT = V_COUNT * T_COUNT;  // 588
inline constexpr std::uint32_t S_COUNT = L_COUNT * N_COUNT;  // 11,172

}  // namespace vorn::unicode::hangul
