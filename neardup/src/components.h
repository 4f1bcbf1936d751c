// Clusters straight from the bands, for runs that print no pairs: confirmed
// candidates join components as they are found, so nothing grows with the
// number of pairs and a bucket already inside one component costs one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "banding.h"

namespace vorn::neardup {

// Connected components over document indices.
class UnionFind {
 public:
  explicit UnionFind(std::size_t n);
  std::size_t size() const { return parent_.size(); }
  std::uint32_t find(std::uint32_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  // The smaller root wins, so a component's root is its first document.
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a < b) {
      parent_[b] = a;
    } else if (b < a) {
      parent_[a] = b;
    }
  }
  // Every component of `other` joins this one's.
  void absorb(UnionFind& other);

 private:
  std::vector<std::uint32_t> parent_;
};

struct ComponentCounts {
  std::size_t candidates = 0;  // with `count`: as banded_pairs makes them
  std::size_t pairs = 0;       // with `count`: those at or above the threshold
};

// Joins in `components` every pair of `members` that banded_pairs would make
// and confirm at `threshold` by the estimate. Without `count` a candidate
// whose documents are already joined is not estimated, and the counts stay 0.
// `keys`, when given, holds the members' keys as all_band_keys makes them.
// `histogram`, when given, gets candidates' estimates added to their bins
// (similarity_bin), 129 of them: every candidate with `count`; without it,
// in a bucket of more than HISTOGRAM_WINDOW + 1 members only each member's
// pairs with the next HISTOGRAM_WINDOW (a group of thousands of near
// duplicates would otherwise cost millions of estimates), whatever the
// threads.
inline constexpr std::size_t HISTOGRAM_WINDOW = 64;
ComponentCounts banded_components(std::span<const Signature> signatures,
                                  const std::vector<std::uint32_t>& members, Banding banding,
                                  double threshold, bool count, std::size_t jobs,
                                  UnionFind& components, std::span<const std::uint64_t> keys = {},
                                  std::size_t* histogram = nullptr);

// Numbers the components of two or more documents, in the order of their
// first document, into result.cluster_of (SIZE_MAX for a document in none)
// and result.cluster_count; with `members`, into result.clusters too.
void number_clusters(UnionFind& components, SearchResult& result, bool members);

}  // namespace vorn::neardup
