// Locality-sensitive hashing over signature slots: which documents become
// candidate pairs. docs/banding.md defines every step exactly; other
// implementations must reproduce it bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fingerprint.h"

namespace vorn::cli {

struct Banding {
  std::uint32_t bands = 0;
  std::uint32_t rows = 0;  // slots per band; bands * rows <= 128
};

// A candidate or confirmed pair of documents, first < second.
struct DocPair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  double similarity = 0.0;
};

// Probability that two documents of similarity s share at least one band:
// 1 - (1 - s^rows)^bands, powers by repeated multiplication.
double band_collision_probability(double s, Banding banding);

// The (bands, rows) that minimise 0.1 x the false-positive area plus 0.9 x
// the false-negative area of the collision curve around `threshold`.
Banding choose_banding(double threshold);

// FNV-1a 64 over the band index (4 bytes, little-endian) and the band's
// `rows` slots (8 bytes each, little-endian), band i covering slots
// i*rows .. i*rows+rows-1.
std::uint64_t band_key(const Signature& signature, std::uint32_t band, std::uint32_t rows);

// Every pair of documents that share a key in the same band, sorted by
// (first, second), each once. Similarity is left at 0.
std::vector<DocPair> candidate_pairs(const std::vector<Signature>& signatures, Banding banding,
                                     std::size_t jobs);

// Fills in the estimate of each pair and keeps those at or above
// `threshold` (all of them when `keep_all`), preserving order.
std::vector<DocPair> confirm_pairs(std::vector<DocPair> pairs,
                                   const std::vector<Signature>& signatures, double threshold,
                                   bool keep_all, std::size_t jobs);

// Every pair whose estimate is at or above `threshold`, by comparing all
// pairs; sorted by (first, second).
std::vector<DocPair> exhaustive_pairs(const std::vector<Signature>& signatures, double threshold,
                                      std::size_t jobs);

}  // namespace vorn::cli
