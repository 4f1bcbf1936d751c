#include <vorn/neardup.h>

#include <vector>

namespace vorn::neardup {

namespace {

// Missing a near-duplicate costs a user more than checking a false candidate
// (every candidate is confirmed with the estimate anyway), so misses weigh 9x.
constexpr double FALSE_POSITIVE_WEIGHT = 0.1;
constexpr double FALSE_NEGATIVE_WEIGHT = 0.9;
constexpr int INTEGRATION_STEPS = 200;
constexpr std::uint32_t kSlots = 128;

double power(double x, std::uint32_t n) {
  double p = 1.0;
  for (std::uint32_t i = 0; i < n; ++i) p = p * x;
  return p;
}

}  // namespace

double band_collision_probability(double s, Banding banding) {
  return 1.0 - power(1.0 - power(s, banding.rows), banding.bands);
}

Banding choose_banding(double threshold) {
  // The sums of every candidate (bands, rows) side by side. Each term is the
  // product band_collision_probability makes, by the same multiplications
  // in the same order, so the sums are the same to the bit as one candidate
  // at a time; but s^r for every r takes one multiplication more each, and
  // so does (1 - s^r)^b for every b, where one candidate at a time started
  // every power from 1.
  const double fp_step = threshold / INTEGRATION_STEPS;
  const double fn_step = (1.0 - threshold) / INTEGRATION_STEPS;
  std::vector<double> fp((kSlots + 1) * (kSlots + 1), 0.0), fn(fp.size(), 0.0);
  auto add = [](double s, std::vector<double>& sums, bool misses) {
    double sr = 1.0;
    for (std::uint32_t r = 1; r <= kSlots; ++r) {
      sr = sr * s;
      const double base = 1.0 - sr;
      double q = 1.0;
      for (std::uint32_t b = 1; b <= kSlots / r; ++b) {
        q = q * base;
        const double p = 1.0 - q;
        double& sum = sums[b * (kSlots + 1) + r];
        sum = sum + (misses ? 1.0 - p : p);
      }
    }
  };
  // Midpoint rule: false positives below the threshold, misses above.
  for (int k = 0; k < INTEGRATION_STEPS; ++k) {
    add((k + 0.5) * fp_step, fp, false);
    add(threshold + (k + 0.5) * fn_step, fn, true);
  }
  Banding best{};
  double best_error = 0.0;
  for (std::uint32_t b = 1; b <= kSlots; ++b) {
    for (std::uint32_t r = 1; r <= kSlots / b; ++r) {
      const std::size_t at = b * (kSlots + 1) + r;
      const double error =
          FALSE_POSITIVE_WEIGHT * (fp[at] * fp_step) + FALSE_NEGATIVE_WEIGHT * (fn[at] * fn_step);
      if (best.bands == 0 || error < best_error) {
        best = Banding{b, r};
        best_error = error;
      }
    }
  }
  return best;
}

std::uint64_t band_key(const std::uint64_t* signature, std::uint32_t band, std::uint32_t rows) {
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

}  // namespace vorn::neardup
