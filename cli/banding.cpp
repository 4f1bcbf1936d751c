#include "banding.h"

#include <algorithm>
#include <atomic>

#include "threads.h"

namespace vorn::cli {

namespace {

// Missing a near-duplicate costs a user more than checking a false candidate
// (every candidate is confirmed with the estimate anyway), so misses weigh 9x.
constexpr double FALSE_POSITIVE_WEIGHT = 0.1;
constexpr double FALSE_NEGATIVE_WEIGHT = 0.9;
constexpr int INTEGRATION_STEPS = 200;

double power(double x, std::uint32_t n) {
  double p = 1.0;
  for (std::uint32_t i = 0; i < n; ++i) p = p * x;
  return p;
}

// Runs `body(k)` for k in [0, count) on up to `jobs` threads.
template <typename Body>
void parallel_for(std::size_t count, std::size_t jobs, const Body& body) {
  jobs = std::max<std::size_t>(1, std::min(jobs, count));
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) body(k);
  };
  // Stopping hands out no more items; each thread returns after its current one.
  ThreadGroup threads([&] { next.store(count); });
  for (std::size_t t = 1; t < jobs; ++t) threads.start(run);
  try {
    run();
  } catch (...) {
    threads.fail(std::current_exception());
  }
  threads.join();
}

std::uint64_t pack(std::uint32_t a, std::uint32_t b) {
  return (std::uint64_t{a} << 32) | std::uint64_t{b};
}

void sort_unique(std::vector<std::uint64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

double band_collision_probability(double s, Banding banding) {
  return 1.0 - power(1.0 - power(s, banding.rows), banding.bands);
}

Banding choose_banding(double threshold) {
  Banding best{};
  double best_error = 0.0;
  for (std::uint32_t b = 1; b <= VORN_TEXT_SIGNATURE_LEN; ++b) {
    for (std::uint32_t r = 1; r <= VORN_TEXT_SIGNATURE_LEN / b; ++r) {
      const Banding candidate{b, r};
      // Midpoint rule: false positives below the threshold, misses above.
      const double fp_step = threshold / INTEGRATION_STEPS;
      double fp = 0.0;
      for (int k = 0; k < INTEGRATION_STEPS; ++k) {
        fp = fp + band_collision_probability((k + 0.5) * fp_step, candidate);
      }
      fp = fp * fp_step;
      const double fn_step = (1.0 - threshold) / INTEGRATION_STEPS;
      double fn = 0.0;
      for (int k = 0; k < INTEGRATION_STEPS; ++k) {
        fn = fn + (1.0 - band_collision_probability(threshold + (k + 0.5) * fn_step, candidate));
      }
      fn = fn * fn_step;
      const double error = FALSE_POSITIVE_WEIGHT * fp + FALSE_NEGATIVE_WEIGHT * fn;
      if (best.bands == 0 || error < best_error) {
        best = candidate;
        best_error = error;
      }
    }
  }
  return best;
}

std::uint64_t band_key(const Signature& signature, std::uint32_t band, std::uint32_t rows) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto eat = [&h](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (value >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  };
  eat(band, 4);
  for (std::uint32_t k = 0; k < rows; ++k) eat(signature[band * rows + k], 8);
  return h;
}

std::vector<DocPair> candidate_pairs(const std::vector<Signature>& signatures, Banding banding,
                                     std::size_t jobs) {
  const std::size_t n = signatures.size();
  std::vector<std::vector<std::uint64_t>> per_band(banding.bands);
  parallel_for(banding.bands, jobs, [&](std::size_t band) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
    for (std::size_t i = 0; i < n; ++i) {
      keyed[i] = {band_key(signatures[i], static_cast<std::uint32_t>(band), banding.rows),
                  static_cast<std::uint32_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end());
    auto& out = per_band[band];
    for (std::size_t start = 0; start < n;) {
      std::size_t end = start + 1;
      while (end < n && keyed[end].first == keyed[start].first) ++end;
      for (std::size_t a = start; a < end; ++a) {
        for (std::size_t b = a + 1; b < end; ++b)
          out.push_back(pack(keyed[a].second, keyed[b].second));
      }
      start = end;
    }
    sort_unique(out);
  });
  std::vector<std::uint64_t> all;
  for (auto& v : per_band) {
    all.insert(all.end(), v.begin(), v.end());
    std::vector<std::uint64_t>().swap(v);
  }
  sort_unique(all);
  std::vector<DocPair> pairs;
  pairs.reserve(all.size());
  for (const std::uint64_t p : all) {
    pairs.push_back(
        DocPair{static_cast<std::uint32_t>(p >> 32), static_cast<std::uint32_t>(p), 0.0});
  }
  return pairs;
}

std::vector<DocPair> confirm_pairs(std::vector<DocPair> pairs,
                                   const std::vector<Signature>& signatures, double threshold,
                                   bool keep_all, std::size_t jobs) {
  constexpr std::size_t CHUNK = 4096;
  parallel_for((pairs.size() + CHUNK - 1) / CHUNK, jobs, [&](std::size_t chunk) {
    const std::size_t end = std::min(pairs.size(), (chunk + 1) * CHUNK);
    for (std::size_t k = chunk * CHUNK; k < end; ++k) {
      pairs[k].similarity =
          estimate_similarity(signatures[pairs[k].first], signatures[pairs[k].second]);
    }
  });
  if (!keep_all) {
    std::erase_if(pairs, [&](const DocPair& p) { return !(p.similarity >= threshold); });
  }
  return pairs;
}

std::vector<DocPair> exhaustive_pairs(const std::vector<Signature>& signatures, double threshold,
                                      std::size_t jobs) {
  const std::size_t n = signatures.size();
  std::vector<std::vector<DocPair>> per_row(n);
  parallel_for(n, jobs, [&](std::size_t i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const double s = estimate_similarity(signatures[i], signatures[j]);
      if (s >= threshold) {
        per_row[i].push_back(
            DocPair{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), s});
      }
    }
  });
  std::vector<DocPair> pairs;
  for (auto& row : per_row) pairs.insert(pairs.end(), row.begin(), row.end());
  return pairs;
}

}  // namespace vorn::cli
