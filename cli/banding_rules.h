// The banding of docs/banding.md: which (bands, rows) a threshold gets and
// the key of each band. Every implementation must reproduce it bit for bit;
// the command-line tool and the Python extension both build this file.
#pragma once

#include <cstdint>

namespace vorn::banding {

struct Banding {
  std::uint32_t bands = 0;
  std::uint32_t rows = 0;  // slots per band; bands * rows <= 128
};

// Probability that two documents of similarity s share at least one band:
// 1 - (1 - s^rows)^bands, powers by repeated multiplication.
double band_collision_probability(double s, Banding banding);

// The (bands, rows) that minimise 0.1 x the false-positive area plus 0.9 x
// the false-negative area of the collision curve around `threshold`, the
// first in (bands, rows) order on a tie.
Banding choose_banding(double threshold);

// FNV-1a 64 over the band index (4 bytes, little-endian) and the band's
// `rows` slots (8 bytes each, little-endian) of a 128-slot signature, band i
// covering slots i*rows .. i*rows+rows-1.
std::uint64_t band_key(const std::uint64_t* signature, std::uint32_t band, std::uint32_t rows);

}  // namespace vorn::banding
