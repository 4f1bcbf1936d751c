// Runs every benchmark (or those --benchmark_filter selects), then prints the
// project's performance ratios against their goals, each from results of
// this one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "port_bounds.h"
#include "reference/kernels/min_pass.h"
#include "reference/signature.h"
#include "suites.h"

namespace {

struct Result {
  double seconds = 0;  // CPU time per iteration, steadier than wall time on a busy machine
  double bytes_per_second = 0;
  double items_per_second = 0;
};

// The console reporter, keeping each benchmark's result for the table.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Results keyed by benchmark name, later looked up by name when the ratio table is built.
  std::map<std::string, Result> results;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Failed runs and aggregate rows such as mean or median are skipped, so only measured
      // iterations reach the table.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Result r;
      // Adjusted CPU time is in the run's time unit; dividing by the unit's multiplier gives
      // seconds. For a millisecond benchmark, 2.5 divided by 1e3 gives 0.0025 s.
      r.seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
        r.bytes_per_second = it->second;
      if (auto it = run.counters.find("items_per_second"); it != run.counters.end())
        r.items_per_second = it->second;
      // With repetitions, keep the fastest.
      auto [at, fresh] = results.emplace(run.benchmark_name(), r);
      // When a name repeats across repetitions, the entry with the least CPU time replaces the
      // stored one.
      if (!fresh && r.seconds < at->second.seconds) at->second = r;
    }
  }
};

class Table {
 public:
  explicit Table(const std::map<std::string, Result>& results) : results_(results) {}

  // Ratio of two times per iteration, a / b.
  void time_ratio(const char* what, const std::string& a, const std::string& b, bool at_least,
                  double goal) {
    const Result* ra = find(a);
    const Result* rb = find(b);
    // If either benchmark was filtered out or failed, `known` is false and row prints nothing.
    row(what, ra && rb ? ra->seconds / rb->seconds : 0, ra && rb, at_least, goal);
  }

  // Ratio of time per byte, a / b.
  void byte_ratio(const char* what, const std::string& a, const std::string& b, double goal) {
    const Result* ra = find(a);
    const Result* rb = find(b);
    const bool ok = ra && rb && ra->bytes_per_second > 0 && rb->bytes_per_second > 0;
    // Time per byte is the inverse of byte rate, so a over b equals b's rate over a's. At 50 MB/s
    // against 100 MB/s this gives 2.00x, meaning a spends twice as long per byte; the goal here is
    // an upper bound.
    row(what, ok ? rb->bytes_per_second / ra->bytes_per_second : 0, ok, false, goal);
  }

  void rate(const char* what, const std::string& a) {
    const Result* r = find(a);
    if (r == nullptr) return;
    std::printf("%-58s %12.0f calls/s\n", what, r->items_per_second);
  }

 private:
  const Result* find(const std::string& name) const {
    auto it = results_.find(name);
    return it == results_.end() ? nullptr : &it->second;
  }

  static void row(const char* what, double value, bool known, bool at_least, double goal) {
    if (!known) return;
    const bool met = at_least ? value >= goal : value <= goal;
    std::printf("%-58s %8.2fx   goal %s %.2fx   %s\n", what, value, at_least ? ">=" : "<=", goal,
                met ? "reached" : "NOT REACHED");
  }

  // Holds a reference to the reporter's map, so a Table must not outlive that map.
  const std::map<std::string, Result>& results_;
};

// Each kernel's cycles per 8 slots against what its instruction mix allows
// (port_bounds.h), the cycle measured by the core_clock benchmark.
void print_kernel_cycles(const std::map<std::string, Result>& results) {
  const auto clock = results.find("core_clock");
  if (clock == results.end()) return;
  // The core_clock loop runs 1000 dependent multiplies of 3 cycles each. At 1 µs per iteration, a
  // cycle is 1e-6 / 3000 s, about 0.33 ns, printed as 3.00 GHz.
  const double cycle = clock->second.seconds / bench::cycles_per_iteration_of_core_clock();
  // Each shingle hash updates every signature slot, so the pass touches shingles × SIGNATURE_LEN
  // slots, counted here in groups of 8.
  const double slot_groups =
      static_cast<double>(bench::english_shingle_hashes().size()) * vorn::SIGNATURE_LEN / 8;
  std::printf("\nKernel cycles per 8 slots (core clock %.2f GHz in this run)\n", 1e-9 / cycle);
  for (const vorn::kernels::Kernel& k : vorn::kernels::KERNELS) {
    const auto run = results.find(std::string("min_pass/") + k.name);
    const bench::PortBound* bound = bench::port_bound(k.name);
    if (run == results.end() || bound == nullptr) continue;
    // Seconds divided by cycle time give cycles, and dividing by the group count gives cycles per
    // 8 slots.
    const double cycles = run->second.seconds / cycle / slot_groups;
    // Kernels without a port bound or a min_pass result were skipped above, so this ratio always
    // has both parts.
    const double ratio = cycles / bound->cycles_per_8_slots;
    std::printf("%-8s %6.2f cycles, port bound %6.2f (%s): %.2fx   goal <= 1.1x   %s\n", k.name,
                cycles, bound->cycles_per_8_slots, bound->why, ratio,
                ratio <= 1.1 ? "reached" : "NOT REACHED");
  }
  const auto blend = results.find("blend_with_adds");
  if (blend != results.end()) {
    std::printf(
        "vpblendvb ymm: 4 blends + 4 adds in %.2f cycles (3-uop blend: 5.33, 2-uop: 4.00)\n",
        blend->second.seconds / cycle / bench::blend_iterations_per_run());
  }
}

void print_table(const std::map<std::string, Result>& results) {
  std::printf("\nRatios from this run (dispatch picks the %s kernel)\n",
              vorn::kernels::chosen_kernel().name);
  Table t(results);
  // min_pass/avx512 time over fingerprint/english time must be at least 0.85, so the whole
  // fingerprint costs at most about 1.18 times the bare pass.
  t.time_ratio("fingerprint/english vs bare avx512 min pass (throughput)", "min_pass/avx512",
               "fingerprint/english", true, 0.85);
  // Baseline time over library time must be at least 8.
  t.time_ratio("fingerprint/english vs baseline (speed-up)", "baseline/english",
               "fingerprint/english", true, 8);
  // These names must match the list names used at registration, otherwise find misses and the rows
  // are silently left out.
  for (const char* lang : {"greek", "cyrillic", "vietnamese", "korean", "turkish"}) {
    const std::string name = std::string("fingerprint/") + lang;
    t.byte_ratio((name + " time/byte vs english").c_str(), name, "fingerprint/english", 2);
    t.byte_ratio((name + "_nfd time/byte vs english").c_str(), name + "_nfd", "fingerprint/english",
                 3);
  }
  t.byte_ratio("1 MiB combining marks time/byte vs 1 MiB prose", "fingerprint/combining_marks_1MiB",
               "fingerprint/english_1MiB", 3);
  t.byte_ratio("100-byte texts time/byte vs one 4 MiB text", "fingerprint/short_100B",
               "fingerprint/english", 2.5);
  t.byte_ratio("1 KiB texts time/byte vs one 4 MiB text", "fingerprint/short_1KiB",
               "fingerprint/english", 1.3);
  t.rate("fingerprint of 100-byte texts", "fingerprint/short_100B");
  t.rate("fingerprint of 1 KiB texts", "fingerprint/short_1KiB");
  print_kernel_cycles(results);
}

}  // namespace

int main(int argc, char** argv) {
  bench::register_fingerprint_benchmarks();
  bench::register_part_benchmarks();
  bench::register_core_clock_benchmark();
  // Registration comes before Initialize, so the filter given on the command line applies to every
  // benchmark.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The table uses only results recorded in this run; filtered-out benchmarks simply drop their
  // rows.
  print_table(reporter.results);
  benchmark::Shutdown();
  return 0;
}
