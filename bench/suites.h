// The benchmark groups; main registers them all, runs them and then prints
// the ratio table from the recorded results.
#pragma once

namespace bench {

void register_fingerprint_benchmarks();
void register_part_benchmarks();

}  // namespace bench
