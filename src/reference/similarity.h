#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// Fraction of the first min(na, nb) positions whose values are equal;
// exactly 1.0 when that is zero positions.
double estimate_similarity(const std::uint64_t* a, std::size_t na, const std::uint64_t* b,
                           std::size_t nb) noexcept;

}  // namespace vorn
