// Decimal digits without a C library call: the fatal paths write numbers when
// the heap or the locale may no longer be usable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::platform {

// The most digits a 64-bit value has.
inline constexpr std::size_t kMaxDecimalDigits = 20;

// Writes the decimal form of `v` to `out`, most significant digit first, and
// returns its length.
inline std::size_t write_decimal(std::uint64_t v, char (&out)[kMaxDecimalDigits]) noexcept {
  char reversed[kMaxDecimalDigits];
  std::size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (std::size_t k = 0; k < n; ++k) out[k] = reversed[n - 1 - k];
  return n;
}

}  // namespace vorn::platform
