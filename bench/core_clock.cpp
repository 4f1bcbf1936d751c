// The core clock, measured in the same run as the kernels: each multiply of a
// chain of dependent 64-bit multiplies takes 3 cycles on every current x86-64
// core, so the chain's time gives the time of a cycle at whatever clock the
// CPU runs now. (Not adds: a chain of adds of an immediate is folded at
// rename on newer cores, several per cycle.)
#include <benchmark/benchmark.h>

#include <cstdint>

#include "reference/kernels/min_pass.h"
#include "suites.h"

namespace bench {

namespace {

constexpr int kMultiplies = 1000;
constexpr int kLatency = 3;

void core_clock(benchmark::State& state) {
#if defined(__x86_64__)
  std::uint64_t x = 1;
  const std::uint64_t y = 3;
  for (auto _ : state) {
    __asm__ volatile(".rept 1000\n\timulq %1, %0\n\t.endr" : "+r"(x) : "r"(y));
  }
  benchmark::DoNotOptimize(x);
#else
  state.SkipWithError("the add chain is x86-64 assembly");
#endif
}

// Four independent vpblendvb ymm and four independent vpaddq ymm per
// iteration, 100 iterations: 3-micro-op blends on three vector ports take
// (4 x 3 + 4) / 3 = 5.33 cycles per iteration, 2-micro-op ones 4.
void blend_with_adds(benchmark::State& state) {
#if defined(__x86_64__)
  const vorn::kernels::Kernel* avx2 = vorn::kernels::find_kernel("avx2");
  if (avx2 == nullptr || !avx2->supported()) {
    state.SkipWithError("this CPU or OS lacks AVX2");
    return;
  }
  for (auto _ : state) {
    __asm__ volatile(
        ".rept 100\n\t"
        "vpblendvb %%ymm8, %%ymm0, %%ymm1, %%ymm0\n\tvpaddq %%ymm1, %%ymm2, %%ymm2\n\t"
        "vpblendvb %%ymm8, %%ymm3, %%ymm1, %%ymm3\n\tvpaddq %%ymm1, %%ymm4, %%ymm4\n\t"
        "vpblendvb %%ymm8, %%ymm5, %%ymm1, %%ymm5\n\tvpaddq %%ymm1, %%ymm6, %%ymm6\n\t"
        "vpblendvb %%ymm8, %%ymm7, %%ymm1, %%ymm7\n\tvpaddq %%ymm1, %%ymm9, %%ymm9\n\t"
        ".endr\n\tvzeroupper" ::
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9");
  }
#else
  state.SkipWithError("x86-64 assembly");
#endif
}

}  // namespace

double cycles_per_iteration_of_core_clock() { return kMultiplies * kLatency; }

double blend_iterations_per_run() { return 100; }

void register_core_clock_benchmark() {
  benchmark::RegisterBenchmark("core_clock", core_clock);
  benchmark::RegisterBenchmark("blend_with_adds", blend_with_adds);
}

}  // namespace bench
