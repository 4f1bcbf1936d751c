#include "min_pass.h"

namespace vorn::kernels {

bool kernel_supported(Kernel k) noexcept { return k == Kernel::Scalar; }

void min_pass_with(Kernel, const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                   std::uint64_t* slots) noexcept {
  min_pass_scalar(hashes, n, seeds, slots);
}

void min_pass(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
              std::uint64_t* slots) noexcept {
  min_pass_scalar(hashes, n, seeds, slots);
}

}  // namespace vorn::kernels
