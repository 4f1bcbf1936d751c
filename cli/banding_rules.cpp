/*
 * Chooses the band layout for a similarity threshold and computes band keys, with every step
 * written so that other implementations can reproduce the results exactly. choose_banding tries
 * every (bands, rows) that fits in 128 slots. For each one, it integrates
 * band_collision_probability numerically over the similarities below the threshold (false
 * positives) and above it (misses). The weighted sum decides which layout wins. band_key is
 * separate and only reads a signature.
 */
#include "banding_rules.h"

namespace vorn::banding {

namespace {

// Missing a near-duplicate costs a user more than checking a false candidate
// (every candidate is confirmed with the estimate anyway), so misses weigh 9x.
constexpr double FALSE_POSITIVE_WEIGHT = 0.1;
constexpr double FALSE_NEGATIVE_WEIGHT = 0.9;
constexpr int INTEGRATION_STEPS = 200;
constexpr std::uint32_t kSlots = 128;

// Repeated multiplication in a fixed order gives the same bits everywhere, which a library pow
// need not. With n = 0 the result is 1.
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
  Banding best{};
  double best_error = 0.0;
  // r runs up to floor(128 / b), so every layout with b x r <= 128 is tried; for example, b = 20
  // allows r = 1 to 6.
  for (std::uint32_t b = 1; b <= kSlots; ++b) {
    for (std::uint32_t r = 1; r <= kSlots / b; ++r) {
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
      // The first candidate is always taken because best.bands starts at 0. After that, only a
      // strictly smaller error replaces it, so the earliest (bands, rows) wins a tie.
      if (best.bands == 0 || error < best_error) {
        best = candidate;
        best_error = error;
      }
    }
  }
  return best;
}

std::uint64_t band_key(const std::uint64_t* signature, std::uint32_t band, std::uint32_t rows) {
  // FNV-1a 64 starts from its fixed offset basis; each byte is XORed in, then the hash is
  // multiplied by the FNV prime.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto eat = [&h](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (value >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  };
  // Hashing the band index first gives equal slot values in different bands different keys.
  eat(band, 4);
  for (std::uint32_t k = 0; k < rows; ++k) eat(signature[band * rows + k], 8);
  return h;
}

}  // namespace vorn::banding
