// The benchmark groups; main registers them all, runs them and then prints
// the ratio table from the recorded results.
#pragma once

namespace bench {

void register_fingerprint_benchmarks();
void register_part_benchmarks();
void register_core_clock_benchmark();
// Cycles the core_clock benchmark spends per iteration.
double cycles_per_iteration_of_core_clock();
// Iterations of 4 blends and 4 adds the blend_with_adds benchmark runs per
// iteration.
double blend_iterations_per_run();

}  // namespace bench
