// Locality-sensitive hashing over signature slots: which documents become
// candidate pairs. docs/banding.md defines every step exactly; other
// implementations must reproduce it bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "banding_rules.h"
#include "fingerprint.h"

namespace vorn::cli {

using banding::band_collision_probability;
using banding::Banding;
using banding::choose_banding;

// A candidate or confirmed pair of documents, first < second.
struct DocPair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  double similarity = 0.0;
};

// The key of one band of a signature (banding_rules.h).
inline std::uint64_t band_key(const Signature& signature, std::uint32_t band, std::uint32_t rows) {
  return banding::band_key(signature.data(), band, rows);
}

// For each document, the first document with the same 128 slots (itself when
// it is the first): copies collapse onto it before banding.
std::vector<std::uint32_t> representatives(const std::vector<Signature>& signatures,
                                           std::size_t jobs);

// Decides a candidate pair: fills in its similarity and says whether to keep
// it. Called from several threads at once.
using PairCheck = std::function<bool(DocPair&)>;

// The pairs of `members` (indices into `signatures`, ascending) that share
// the key of some band, each made once, in the first band the two agree in,
// and passed to `check`; the kept ones, sorted by (first, second). `made`
// receives the number of candidates. Memory: the band keys of the members
// and the kept pairs, whatever the size of a bucket.
std::vector<DocPair> banded_pairs(const std::vector<Signature>& signatures,
                                  const std::vector<std::uint32_t>& members, Banding banding,
                                  const PairCheck& check, std::size_t jobs, std::size_t& made);

// The linear mode's candidates: each bucket's members paired with its first
// member only, each pair once, checked and kept as above.
std::vector<DocPair> pivot_pairs(const std::vector<Signature>& signatures,
                                 const std::vector<std::uint32_t>& members, Banding banding,
                                 const PairCheck& check, std::size_t jobs, std::size_t& made);

// Every pair of `members`, checked and kept as above.
std::vector<DocPair> all_pairs(const std::vector<std::uint32_t>& members, const PairCheck& check,
                               std::size_t jobs, std::size_t& made);

}  // namespace vorn::cli
