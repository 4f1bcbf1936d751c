/*
 * Chooses how a signature is split into bands and rows per band for a similarity threshold, by
 * numerically comparing missed and spurious collisions, and hashes one band of a signature into
 * its key; choose_banding tries every split of at most kSlots slots through weighted_error and
 * collision.
 */
#include "banding.h"

namespace vorn_py {
namespace {

// Repeated multiplication, never pow: its rounding differs between libraries.
double power(double x, std::uint32_t n) {
  double p = 1.0;
  for (std::uint32_t i = 0; i < n; ++i) p = p * x;
  return p;
}

// Chance that two signatures at similarity s share at least one band: for s=0.5 with 2 bands of 2
// rows, 1 - (1 - 0.25)^2 = 0.4375.
double collision(double s, std::uint32_t bands, std::uint32_t rows) {
  return 1.0 - power(1.0 - power(s, rows), bands);
}

// Midpoint sums over 200 steps: collisions below t count as false positives, misses above t as
// false negatives, weighted 0.1 and 0.9.
double weighted_error(double t, std::uint32_t bands, std::uint32_t rows) {
  constexpr int kSteps = 200;
  const double fp_step = t / kSteps;
  double fp = 0.0;
  for (int k = 0; k < kSteps; ++k) fp = fp + collision((k + 0.5) * fp_step, bands, rows);
  fp = fp * fp_step;
  const double fn_step = (1.0 - t) / kSteps;
  double fn = 0.0;
  for (int k = 0; k < kSteps; ++k)
    fn = fn + (1.0 - collision(t + (k + 0.5) * fn_step, bands, rows));
  fn = fn * fn_step;
  return 0.1 * fp + 0.9 * fn;
}

constexpr std::uint32_t kSlots = 128;

}  // namespace

Banding choose_banding(double threshold) {
  Banding best{1, 1};
  double best_error = weighted_error(threshold, 1, 1);
  for (std::uint32_t b = 1; b <= kSlots; ++b) {
    for (std::uint32_t r = 1; r <= kSlots / b; ++r) {
      const double error = weighted_error(threshold, b, r);
      // Strict less-than keeps the earliest split on a tie, bands ascending, then rows ascending.
      if (error < best_error) {
        best = {b, r};
        best_error = error;
      }
    }
  }
  return best;
}

std::uint64_t band_key(const std::uint64_t* signature, std::uint32_t band, std::uint32_t rows) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&h](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (value >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  };
  mix(band, 4);
  for (std::uint32_t i = 0; i < rows; ++i) mix(signature[band * rows + i], 8);
  return h;
}

}  // namespace vorn_py
