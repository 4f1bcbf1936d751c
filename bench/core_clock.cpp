// The core clock, measured in the same run as the kernels: each multiply of a
// chain of dependent 64-bit multiplies takes 3 cycles on every current x86-64
// core, so the chain's time gives the time of a cycle at whatever clock the
// CPU runs now. (Not adds: a chain of adds of an immediate is folded at
// rename on newer cores, several per cycle.)
#include <benchmark/benchmark.h>

#include <cstdint>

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

}  // namespace

double cycles_per_iteration_of_core_clock() { return kMultiplies * kLatency; }

void register_core_clock_benchmark() { benchmark::RegisterBenchmark("core_clock", core_clock); }

}  // namespace bench
