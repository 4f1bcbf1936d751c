#include "components.h"

#include <vorn/neardup.h>

#include <algorithm>
#include <numeric>

namespace vorn::neardup {

UnionFind::UnionFind(std::size_t n) : parent_(n) {
  std::iota(parent_.begin(), parent_.end(), std::uint32_t{0});
}

void UnionFind::absorb(UnionFind& other) {
  for (std::uint32_t i = 0; i < other.parent_.size(); ++i) {
    const std::uint32_t root = other.find(i);
    if (root != i) unite(root, i);
  }
}

namespace {

bool one_component(UnionFind& components, const std::uint32_t* bucket, std::size_t size) {
  const std::uint32_t root = components.find(bucket[0]);
  for (std::size_t k = 1; k < size; ++k) {
    if (components.find(bucket[k]) != root) return false;
  }
  return true;
}

}  // namespace

ComponentCounts banded_components(std::span<const Signature> signatures,
                                  const std::vector<std::uint32_t>& members, Banding banding,
                                  double threshold, bool count, std::size_t jobs,
                                  UnionFind& components, std::span<const std::uint64_t> given,
                                  std::size_t* histogram) {
  std::vector<std::uint64_t> computed;
  const std::span<const std::uint64_t> keys =
      member_keys(signatures, members, banding, jobs, given, computed);
  // Each thread joins what it confirms in components of its own (of member
  // positions), which absorb one another at the end: no locks, and a
  // thread's own joins already spare it most estimates.
  const std::size_t lanes = std::max<std::size_t>(1, std::min<std::size_t>(jobs, banding.bands));
  std::vector<UnionFind> local;
  local.reserve(lanes);
  for (std::size_t t = 0; t < lanes; ++t) local.emplace_back(members.size());
  std::vector<ComponentCounts> counts(lanes);
  constexpr std::size_t BINS = VORN_TEXT_SIGNATURE_LEN + 1;
  std::vector<std::size_t> bins(histogram ? lanes * BINS : 0, 0);
  parallel_for(lanes, lanes, [&](std::size_t lane) {
    UnionFind& mine = local[lane];
    ComponentCounts& n = counts[lane];
    BandSorter sorter;
    for (std::size_t band = lane; band < banding.bands; band += lanes) {
      auto bucket = [&](const std::uint32_t* at, std::size_t size) {
        // Nothing to learn from a bucket inside one component, but the
        // histogram's pairs, which depend on the bucket alone.
        bool whole = !count && one_component(mine, at, size);
        if (whole && !histogram) return;
        const bool wide = size > HISTOGRAM_WINDOW + 1;
        for (std::size_t x = 0; x < size; ++x) {
          bool joined = false;
          const std::size_t end = whole ? std::min(size, x + 1 + HISTOGRAM_WINDOW) : size;
          for (std::size_t y = x + 1; y < end; ++y) {
            const bool binned =
                histogram != nullptr && (count || !wide || y - x <= HISTOGRAM_WINDOW);
            if (!count && !binned && mine.find(at[x]) == mine.find(at[y])) continue;
            if (!first_band(keys, members.size(), band, at[x], at[y])) continue;
            ++n.candidates;
            const double s =
                estimate_similarity(signatures[members[at[x]]], signatures[members[at[y]]]);
            if (binned) ++bins[lane * BINS + similarity_bin(s)];
            if (s >= threshold) {
              ++n.pairs;
              mine.unite(at[x], at[y]);
              joined = true;
            }
          }
          // A group of near duplicates is mostly joined by its first row;
          // the rest of the bucket's square then has nothing to add.
          if (!count && joined && !whole && one_component(mine, at, size)) {
            if (!histogram) return;
            whole = true;
          }
        }
      };
      sorter.for_each_bucket(keys, members.size(), static_cast<std::uint32_t>(band), bucket);
    }
  });
  ComponentCounts total;
  for (std::size_t t = 0; t < lanes; ++t) {
    if (t > 0) local[0].absorb(local[t]);
    total.candidates += counts[t].candidates;
    total.pairs += counts[t].pairs;
    for (std::size_t k = 0; k < bins.size() / lanes; ++k) histogram[k] += bins[t * BINS + k];
  }
  for (std::uint32_t m = 0; m < members.size(); ++m) {
    const std::uint32_t root = local[0].find(m);
    if (root != m) components.unite(members[root], members[m]);
  }
  if (!count) total = {};
  return total;
}

// Clusters are numbered in the order of their first document, which is
// each component's root. cluster_of holds first each root's size, then the
// numbers: a root comes before the rest of its component, so by the time a
// member is reached its root holds its number. No other array of the
// documents' size is needed at the run's peak.
void number_clusters(UnionFind& components, SearchResult& result, bool members) {
  const std::size_t n = components.size();
  std::vector<std::size_t>& cluster_of = result.cluster_of;
  cluster_of.assign(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) ++cluster_of[components.find(i)];
  std::size_t count = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t root = components.find(i);
    if (root != i) {
      cluster_of[i] = cluster_of[root];
    } else {
      cluster_of[i] = cluster_of[i] < 2 ? SIZE_MAX : count++;
    }
  }
  result.cluster_count = count;
  if (!members) return;
  // Each list made once at its size: grown a member at a time, the lists
  // would hold up to twice their bytes.
  std::vector<std::uint32_t> size(count, 0);
  for (const std::size_t c : cluster_of) {
    if (c != SIZE_MAX) ++size[c];
  }
  result.clusters.resize(count);
  for (std::size_t c = 0; c < count; ++c) result.clusters[c].reserve(size[c]);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (cluster_of[i] != SIZE_MAX) result.clusters[cluster_of[i]].push_back(i);
  }
}

}  // namespace vorn::neardup
