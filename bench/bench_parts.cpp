// The steps of a fingerprint on their own: the minimum pass per kernel of the
// kernel table, the cost of choosing a kernel, shingle hashing, and the text steps before them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "reference/canonical.h"
#include "reference/kernels/min_pass.h"
#include "reference/minhash.h"
#include "reference/split_words.h"
#include "suites.h"
#include "vorn_unicode.h"

namespace bench {

namespace {

using vorn::kernels::Kernel;

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

void per_shingle(benchmark::State& state, std::size_t shingles) {
  state.counters["per_shingle"] = benchmark::Counter(
      static_cast<double>(shingles),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Over the shingles of the English prose; the byte rate is that of the text
// they came from, to compare with the whole fingerprint. `k` null: the kernel
// dispatch picks, asked on every iteration as a call asks.
void min_pass(benchmark::State& state, const Kernel* k) {
  if (k != nullptr && !k->supported()) {
    state.SkipWithError("this CPU or OS lacks the kernel");
    return;
  }
  const auto& hashes = english_shingle_hashes();
  vorn::Signature sig;
  for (auto _ : state) {
    for (auto& s : sig.slot) s = vorn::EMPTY_SLOT;
    const Kernel& run = k != nullptr ? *k : vorn::kernels::chosen_kernel();
    run.min_pass(hashes.data(), hashes.size(), vorn::minhash_seeds(), sig.slot);
    benchmark::DoNotOptimize(sig);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * english().size()));
  per_shingle(state, hashes.size());
}

// Shingle hashing and the pass in one go, as a signature runs them: the
// difference to min_pass plus shingle_hashes is what overlapping them saves.
void min_pass_words(benchmark::State& state, const Kernel& k) {
  if (!k.supported()) {
    state.SkipWithError("this CPU or OS lacks the kernel");
    return;
  }
  const auto& words = english_words();
  vorn::Signature sig;
  for (auto _ : state) {
    for (auto& s : sig.slot) s = vorn::EMPTY_SLOT;
    k.min_pass_words(words.data(), words.size(), vorn::minhash_seeds(), sig.slot);
    benchmark::DoNotOptimize(sig);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * english().size()));
  per_shingle(state, english_shingle_hashes().size());
}

// The same, finding the words in the canonical text on the way: what reading
// the text instead of a list of words costs.
void min_pass_text(benchmark::State& state, const Kernel& k) {
  if (!k.supported()) {
    state.SkipWithError("this CPU or OS lacks the kernel");
    return;
  }
  const std::string& text = english_canonical();
  vorn::Signature sig;
  for (auto _ : state) {
    for (auto& s : sig.slot) s = vorn::EMPTY_SLOT;
    benchmark::DoNotOptimize(
        k.min_pass_text(bytes_of(text), text.size(), vorn::minhash_seeds(), sig.slot));
    benchmark::DoNotOptimize(sig);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * english().size()));
  per_shingle(state, english_shingle_hashes().size());
}

// A signature of n hashes, as a short text has: what a call's fixed costs
// (the seed halves, loading and storing the slots) weigh against the pass.
void short_min_pass(benchmark::State& state, const Kernel* k) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  if (k != nullptr && !k->supported()) {
    state.SkipWithError("this CPU or OS lacks the kernel");
    return;
  }
  const std::uint64_t* hashes = english_shingle_hashes().data();
  const std::uint64_t* seeds = vorn::minhash_seeds();
  vorn::Signature sig;
  for (auto _ : state) {
    for (auto& s : sig.slot) s = vorn::EMPTY_SLOT;
    const Kernel& run = k != nullptr ? *k : vorn::kernels::chosen_kernel();
    run.min_pass(hashes, n, seeds, sig.slot);
    benchmark::DoNotOptimize(sig);
  }
}

void kernel_choice(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(&vorn::kernels::chosen_kernel());
}

// One window at a time: a serial multiply chain per window and three loop
// exits per word, as a yardstick for the interleaved chains.
void one_window_at_a_time(const vorn::Word* words, std::size_t n, std::uint64_t* out) {
  const std::size_t k = n < vorn::SHINGLE_WORDS ? n : vorn::SHINGLE_WORDS;
  for (std::size_t j = 0; k > 0 && j + k <= n; ++j) out[j] = vorn::shingle_hash(words + j, k);
}

void shingle_hashing(benchmark::State& state, bool interleaved) {
  const auto& words = english_words();
  std::vector<std::uint64_t> out(vorn::shingle_count(words.size()));
  for (auto _ : state) {
    if (interleaved) {
      vorn::shingle_hashes(words.data(), words.size(), out.data());
    } else {
      one_window_at_a_time(words.data(), words.size(), out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != english_shingle_hashes()) state.SkipWithError("shingle hashes differ");
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * english_canonical().size()));
  per_shingle(state, out.size());
}

template <class F>
void text_step(benchmark::State& state, const std::string& text, F step) {
  for (auto _ : state) {
    auto out = step(bytes_of(text), text.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void reg(const char* name, void (*fn)(benchmark::State&, const std::string&),
         const std::string& (*text)()) {
  benchmark::RegisterBenchmark(name, [fn, text](benchmark::State& s) {
    fn(s, text());
  })->Unit(benchmark::kMillisecond);
}

void nfc(benchmark::State& state, const std::string& text) {
  text_step(state, text, vorn::unicode::nfc_normalize);
}
void lowercase(benchmark::State& state, const std::string& text) {
  text_step(state, text, [](const std::uint8_t* s, std::size_t n) noexcept {
    return vorn::lowercase_full(s, n);
  });
}
void canonicalize(benchmark::State& state, const std::string& text) {
  text_step(state, text, vorn::canonicalize_text);
}
void collect_words(benchmark::State& state, const std::string& text) {
  text_step(state, text, vorn::collect_words);
}
void count_words(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(vorn::count_words(bytes_of(text), text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void text_signature(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(vorn::text_signature(bytes_of(text), text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

void register_part_benchmarks() {
  for (const Kernel& k : vorn::kernels::KERNELS) {
    benchmark::RegisterBenchmark((std::string("min_pass/") + k.name).c_str(),
                                 [&k](benchmark::State& s) { min_pass(s, &k); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("min_pass_words/") + k.name).c_str(),
                                 [&k](benchmark::State& s) { min_pass_words(s, k); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("min_pass_text/") + k.name).c_str(),
                                 [&k](benchmark::State& s) { min_pass_text(s, k); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("short_min_pass/") + k.name).c_str(),
                                 [&k](benchmark::State& s) { short_min_pass(s, &k); })
        ->RangeMultiplier(4)
        ->Range(1, 256)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("min_pass/dispatched", [](benchmark::State& s) {
    min_pass(s, nullptr);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("short_min_pass/dispatched",
                               [](benchmark::State& s) { short_min_pass(s, nullptr); })
      ->RangeMultiplier(4)
      ->Range(1, 256)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("chosen_kernel", kernel_choice);
  benchmark::RegisterBenchmark("shingle_hashes/interleaved", [](benchmark::State& s) {
    shingle_hashing(s, true);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("shingle_hashes/one_window_at_a_time", [](benchmark::State& s) {
    shingle_hashing(s, false);
  })->Unit(benchmark::kMillisecond);
  reg("nfc/english", nfc, english);
  reg("nfc/vietnamese_nfd", nfc,
      []() -> const std::string& { return language(kVietnamese, true); });
  reg("lowercase/english", lowercase, english);
  reg("lowercase/greek", lowercase, []() -> const std::string& { return language(kGreek, false); });
  reg("canonicalize_text/english", canonicalize, english);
  reg("collect_words/english_canonical", collect_words, english_canonical);
  reg("count_words/english_canonical", count_words, english_canonical);
  reg("text_signature/english", text_signature, english);
}

}  // namespace bench
