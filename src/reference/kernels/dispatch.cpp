#include "min_pass.h"
#include "platform/fatal.h"

namespace vorn::kernels {

static_assert(std::string_view(KERNELS[KERNEL_COUNT - 1].name) == "scalar",
              "the table ends in the kernel every CPU runs");

#if defined(VORN_FORCED_KERNEL)
// Test builds only: every call runs this kernel, so that the whole suite can
// run once per kernel the CPU has.
constexpr std::size_t kForced = kernel_index(VORN_FORCED_KERNEL);
static_assert(kForced < KERNEL_COUNT, "VORN_FORCE_KERNEL names no kernel of this build");

const Kernel& chosen_kernel() noexcept {
  VORN_CHECK_MSG(KERNELS[kForced].supported(), "the forced kernel runs on this CPU");
  return KERNELS[kForced];
}

#else

const Kernel& chosen_kernel() noexcept {
  for (const Kernel& k : KERNELS)
    if (k.supported()) return k;
  // The last entry is the scalar kernel, which every CPU runs.
  return KERNELS[KERNEL_COUNT - 1];
}

#endif

}  // namespace vorn::kernels
