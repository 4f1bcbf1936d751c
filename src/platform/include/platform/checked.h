// Size arithmetic that cannot wrap. A size beyond the largest signed 64-bit
// value can only come from a broken invariant, never from real input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fatal.h"

namespace vorn::platform {

inline constexpr std::size_t kMaxSize = static_cast<std::size_t>(INT64_MAX);

inline std::size_t checked_add(std::size_t a, std::size_t b) noexcept {
  std::size_t r = 0;
  VORN_CHECK_MSG(!__builtin_add_overflow(a, b, &r) && r <= kMaxSize,
                 "size computation stays within the signed 64-bit range");
  return r;
}

inline std::size_t checked_mul(std::size_t a, std::size_t b) noexcept {
  std::size_t r = 0;
  VORN_CHECK_MSG(!__builtin_mul_overflow(a, b, &r) && r <= kMaxSize,
                 "size computation stays within the signed 64-bit range");
  return r;
}

}  // namespace vorn::platform
