// Whole fingerprints through the public entry point, and the baseline.
#include <benchmark/benchmark.h>

#include <string>

#include "baseline.h"
#include "corpus.h"
#include "suites.h"
#include "vorn_text.h"

namespace bench {

namespace {

// Reads bytes 4 to 7 of a blob as a big-endian number, which is the shingle count field in the
// layout baseline_fingerprint writes.
std::uint64_t shingle_count_of(const std::uint8_t* blob) {
  return (std::uint64_t{blob[4]} << 24) | (std::uint64_t{blob[5]} << 16) |
         (std::uint64_t{blob[6]} << 8) | blob[7];
}

void per_shingle(benchmark::State& state, std::uint64_t shingles) {
  // With no shingles the counter is left out, because inverting a rate built on zero would not
  // give a meaningful time per shingle.
  if (shingles == 0) return;
  // The value is multiplied by iterations and divided by elapsed time, and kInvert turns that into
  // seconds per shingle.
  state.counters["per_shingle"] = benchmark::Counter(
      static_cast<double>(shingles),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void fingerprint(benchmark::State& state, const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::uint64_t shingles = 0;
  // Each pass fingerprints the same text, so `shingles` holds the same count after every iteration
  // and only the last value is kept.
  for (auto _ : state) {
    std::uint8_t* blob = nullptr;
    std::size_t len = 0;
    if (vorn_text_fingerprint(bytes, text.size(), &blob, &len) != VORN_TEXT_OK) {
      state.SkipWithError("the fingerprint failed");
      return;
    }
    shingles = shingle_count_of(blob);
    benchmark::DoNotOptimize(blob);
    // The blob is given back with the same length the library reported, inside the timed loop, so
    // freeing it counts as part of each call's cost.
    vorn_text_free(blob, len);
  }
  // Every iteration handles the whole text, so bytes processed is iterations times text size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  per_shingle(state, shingles);
}

// Checks once, before timing, that the baseline gives exactly the library's blob. The run is
// skipped if the two differ, so timings are reported only for matching output.
void baseline(benchmark::State& state, const std::string& text) {
  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (vorn_text_fingerprint(bytes, text.size(), &blob, &len) != VORN_TEXT_OK) {
    state.SkipWithError("the fingerprint failed");
    return;
  }
  const std::vector<std::uint8_t> want(blob, blob + len);
  vorn_text_free(blob, len);
  if (baseline_fingerprint(text) != want) {
    state.SkipWithError("the baseline and the library disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(baseline_fingerprint(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // The shingle count comes from the library's blob, which is identical to the baseline's once the
  // comparison above has passed.
  per_shingle(state, shingle_count_of(want.data()));
}

using Text = const std::string& (*)();

void add(const std::string& name, Text text, benchmark::TimeUnit unit = benchmark::kMillisecond) {
  benchmark::RegisterBenchmark(name.c_str(), [text](benchmark::State& state) {
    fingerprint(state, text());
  })->Unit(unit);
}

}  // namespace

void register_fingerprint_benchmarks() {
  add("fingerprint/english", english);
  add("fingerprint/english_1MiB", english_1mib);
  benchmark::RegisterBenchmark("baseline/english", [](benchmark::State& state) {
    baseline(state, english());
  })->Unit(benchmark::kMillisecond);
  // Five word lists, each in its precomposed and its decomposed spelling, give ten benchmarks; the
  // decomposed one is named with an "_nfd" suffix.
  for (const WordList* list : {&kGreek, &kCyrillic, &kVietnamese, &kKorean, &kTurkish}) {
    for (bool nfd : {false, true}) {
      const std::string name = std::string("fingerprint/") + list->name + (nfd ? "_nfd" : "");
      benchmark::RegisterBenchmark(name.c_str(), [list, nfd](benchmark::State& state) {
        fingerprint(state, language(*list, nfd));
      })->Unit(benchmark::kMillisecond);
    }
  }
  add("fingerprint/combining_marks_1MiB", combining_marks_1mib);
  add("fingerprint/white_space_1MiB", white_space_1mib);
  // Short texts finish in microseconds, so they are reported in that unit instead of the default
  // milliseconds.
  add(
      "fingerprint/short_100B", []() -> const std::string& { return short_text(100); },
      benchmark::kMicrosecond);
  add(
      "fingerprint/short_1KiB", []() -> const std::string& { return short_text(1024); },
      benchmark::kMicrosecond);
}

}  // namespace bench
