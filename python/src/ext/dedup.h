// vorn_text.dedup's way into the near-duplicate engine.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorn_py {

using SignaturesIn = nanobind::ndarray<const std::uint64_t, nanobind::ndim<2>, nanobind::c_contig,
                                       nanobind::device::cpu>;

struct DedupRequest {
  double threshold = 0.8;
  std::uint32_t bands = 0, rows = 0;
  int reach = 0;  // the engine's Reach: bands, linear, exhaustive
  int keep = 0;   // the engine's SurvivorRule::Kind
  std::optional<std::vector<double>> values;
  bool pairs = true;
  unsigned threads = 1;
};

// Searches the rows of an (n, 128) signature array; rows without words take
// no part. With `texts` (a sequence of the n texts), candidates are confirmed
// by the exact similarity of their shingle sets. Returns a dict of numpy
// arrays indexed by row (cluster, kept_for, similarity), the confirmed pairs
// (pair_a, pair_b, pair_similarity) and the run's counts.
nanobind::dict dedup_search(SignaturesIn signatures, const DedupRequest& request,
                            nanobind::object texts);

}  // namespace vorn_py
