#include "survivors.h"

#include <vorn/neardup.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vorn::neardup {

using cleaning::better;
using cleaning::NONE;
using cleaning::ranks;

std::vector<std::uint32_t> survivor_order(SurvivorRule rule, std::span<const double> values,
                                          std::size_t n) {
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  if (rule.kind == SurvivorRule::first) return order;
  const bool descending = rule.kind != SurvivorRule::smallest;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const double x = values[a], y = values[b];
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return descending ? x > y : x < y;
  });
  return order;
}

std::vector<Removal> removals_by_estimate(
    std::span<const Signature> signatures, std::span<const std::uint32_t> representative,
    const std::vector<std::uint32_t>& members, std::span<const std::uint64_t> keys, Banding banding,
    Reach reach, double threshold, std::span<const std::uint32_t> order, std::size_t budget) {
  const std::size_t n = signatures.size();
  const std::size_t count = members.size();
  // Dense bucket numbers per band; a member alone under its key has none,
  // so most documents of a collection never look anything up.
  const std::size_t bands = reach == Reach::exhaustive ? 0 : banding.bands;
  std::vector<std::uint32_t> member_of(n, NONE);
  for (std::uint32_t m = 0; m < count; ++m) member_of[members[m]] = m;
  std::vector<std::uint32_t> bucket_of(bands * count, NONE);
  std::uint32_t buckets = 0;
  {
    BandSorter sorter;
    for (std::uint32_t band = 0; band < bands; ++band) {
      sorter.for_each_bucket(keys, count, band, [&](const std::uint32_t* at, std::size_t size) {
        for (std::size_t k = 0; k < size; ++k) bucket_of[band * count + at[k]] = buckets;
        ++buckets;
      });
    }
  }
  struct InMemory {
    std::span<const Signature> all;
    const Signature& pin(std::uint32_t d) const { return all[d]; }
    const Signature& get(std::uint32_t d) const { return all[d]; }
  } in_memory{signatures};
  const auto buckets_of = [&](std::uint32_t r, const auto& visit) {
    const std::uint32_t m = member_of[r];
    for (std::size_t band = 0; band < bands; ++band) {
      const std::uint32_t b = bucket_of[band * count + m];
      if (b != NONE) visit(b);
    }
  };
  return cleaning::removals_over_buckets(n, representative, in_memory, buckets_of, buckets,
                                         reach == Reach::exhaustive, threshold, order, budget);
}

std::vector<Removal> removals_from_pairs(std::size_t n, std::span<const DocPair> pairs,
                                         double threshold, std::span<const std::uint32_t> order,
                                         std::span<const std::uint32_t> representative) {
  const bool grouped = !representative.empty();
  auto group = [&](std::uint32_t d) { return grouped ? representative[d] : d; };
  auto counted = [&](const DocPair& p) {
    return p.similarity >= threshold && group(p.first) != group(p.second);
  };
  // Each group's confirmed neighbours, both ways.
  std::vector<std::uint32_t> start(n + 1, 0);
  for (const DocPair& p : pairs) {
    if (!counted(p)) continue;
    ++start[group(p.first) + 1];
    ++start[group(p.second) + 1];
  }
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  std::vector<std::pair<std::uint32_t, double>> near(start[n]);
  for (const DocPair& p : pairs) {
    if (!counted(p)) continue;
    const std::uint32_t a = group(p.first), b = group(p.second);
    near[fill[a]++] = {b, p.similarity};
    near[fill[b]++] = {a, p.similarity};
  }
  const std::vector<std::uint32_t> rank = ranks(order);
  std::vector<Removal> fate(n);
  std::vector<std::uint32_t> group_kept(n, NONE);
  for (const std::uint32_t d : order) {
    const std::uint32_t g = group(d);
    if (group_kept[g] != NONE) {
      fate[d] = {group_kept[g], 1.0};
      continue;
    }
    std::uint32_t best = NONE;
    double best_s = 0.0;
    for (std::uint32_t e = start[g]; e < start[g + 1]; ++e) {
      const auto [other, s] = near[e];
      const std::uint32_t k = group_kept[other];
      if (k != NONE && better(s, k, best_s, best, rank)) {
        best = k;
        best_s = s;
      }
    }
    if (best != NONE) {
      fate[d] = {best, best_s};
    } else {
      fate[d] = {d, 1.0};
      group_kept[g] = d;
    }
  }
  return fate;
}

}  // namespace vorn::neardup
