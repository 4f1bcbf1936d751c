#include "../signature.h"
#include "min_pass.h"

namespace vorn::kernels {

void min_pass_scalar(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                     std::uint64_t* slots) noexcept {
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t h = hashes[j];
    for (std::size_t i = 0; i < SIGNATURE_LEN; ++i) {
      const std::uint64_t v = mix64(h ^ seeds[i]);
      if (v < slots[i]) slots[i] = v;
    }
  }
}

}  // namespace vorn::kernels
