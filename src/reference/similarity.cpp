/*
 * Scores two signatures by the share of equal slots over the shorter one's length, 1.0 when either
 * has none.
 */
#include "similarity.h"

namespace vorn {

double estimate_similarity(const std::uint64_t* a, std::size_t na, const std::uint64_t* b,
                           std::size_t nb) noexcept {
  const std::size_t n = na < nb ? na : nb;
  if (n == 0) return 1.0;
  std::size_t equal = 0;
  for (std::size_t i = 0; i < n; ++i) equal += a[i] == b[i] ? 1 : 0;
  return static_cast<double>(equal) / static_cast<double>(n);
}

}  // namespace vorn
