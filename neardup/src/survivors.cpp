/*
 * Decides which documents a cleaning run removes and for which kept one. survivor_order fixes the
 * order in which documents are taken. EstimateRemovals numbers the band buckets of the
 * representatives once; at_each then walks that order for one or several thresholds, comparing
 * each document only with kept documents that share a bucket with it, or with all of them.
 * removals_from_pairs walks the same order over confirmed pairs instead. In every walk a group of
 * identical signatures is decided by its first document, and a document is kept only when no kept
 * one qualifies.
 */
#include "survivors.h"

#include <vorn/neardup.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vorn::neardup {

using cleaning::better;
using cleaning::NONE;
using cleaning::ranks;

// Any rule but first sorts by value, descending unless the rule is smallest. NaN values go last,
// and the stable sort leaves equal values in index order: with values {2, NaN, 5} and a descending
// rule the order is {2, 0, 1}.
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

EstimateRemovals::EstimateRemovals(std::span<const Signature> signatures,
                                   std::span<const std::uint32_t> representative,
                                   const std::vector<std::uint32_t>& members,
                                   std::span<const std::uint64_t> keys, Banding banding,
                                   Reach reach, std::span<const std::uint32_t> order)
    : signatures_(signatures),
      representative_(representative),
      order_(order),
      reach_(reach),
      bands_(reach == Reach::exhaustive ? 0 : banding.bands),
      count_(members.size()),
      rank_(ranks(order)),
      member_of_(signatures.size(), NONE),
      bucket_of_(bands_ * count_, NONE) {
  // Only representatives get a member position; other documents keep NONE and are never looked up,
  // since at_each reaches member_of_ only through representative_.
  for (std::uint32_t m = 0; m < count_; ++m) member_of_[members[m]] = m;
  BandSorter sorter;
  // Bucket numbers run on from band to band, so one number names one bucket of one band and a
  // single head array serves every band. With Reach::exhaustive bands_ is 0, nothing is sorted and
  // bucket_of_ stays empty.
  for (std::uint32_t band = 0; band < bands_; ++band) {
    sorter.for_each_bucket(keys, count_, band, [&](const std::uint32_t* at, std::size_t size) {
      for (std::size_t k = 0; k < size; ++k) bucket_of_[at[k] * bands_ + band] = buckets_;
      ++buckets_;
    });
  }
}

std::vector<Removal> EstimateRemovals::at(double threshold, std::size_t budget) const {
  const Asked asked{threshold, budget, true};
  // One pass with fates kept; an over-budget outcome comes back as an empty vector, which is how
  // at() reports that the budget ran out.
  Outcome outcome = std::move(at_each(std::span<const Asked>(&asked, 1)).front());
  return outcome.over_budget ? std::vector<Removal>{} : std::move(outcome.fates);
}

std::vector<EstimateRemovals::Outcome> EstimateRemovals::at_each(
    std::span<const Asked> asked) const {
  const std::size_t n = signatures_.size();
  const std::size_t bands = bands_;
  const std::vector<std::uint32_t>& rank = rank_;

  // Per threshold: the kept documents of each bucket, as singly linked
  // lists (newest first), and the kept document of each group of copies.
  struct Pass {
    double threshold;
    std::size_t budget;
    bool fates;
    std::vector<std::uint32_t> head, next, entry_doc, all_kept, group_kept;
  };
  std::vector<Pass> passes;
  std::vector<Outcome> out(asked.size());
  for (const Asked& a : asked) {
    passes.push_back({a.threshold,
                      a.budget,
                      a.fates,
                      std::vector<std::uint32_t>(buckets_, NONE),
                      {},
                      {},
                      {},
                      std::vector<std::uint32_t>(n, NONE)});
  }
  for (std::size_t j = 0; j < asked.size(); ++j) {
    if (asked[j].fates) out[j].fates.resize(n);
  }
  // The estimates of the document at hand, made once for every threshold;
  // `looked[k]` tells which (document, threshold) last counted k.
  std::vector<std::uint32_t> estimated_by(n, NONE);
  std::vector<double> estimate(n, 0.0);
  std::vector<std::uint64_t> looked(n, UINT64_MAX);
  // A stamp d * width + j is distinct for each (document, threshold) pair, so looked never needs
  // clearing: a kept document met through several shared buckets is counted once per pass.
  const std::uint64_t width = asked.size();

  for (const std::uint32_t d : order_) {
    const std::uint32_t r = representative_[d];
    const Signature& mine = signatures_[r];
    const std::uint32_t m = member_of_[r];
    // bucket_of_ holds bands entries per member, so m must be a valid member position, which holds
    // while every representative is in members.
    const std::uint32_t* my_buckets = bands ? &bucket_of_[std::size_t{m} * bands] : nullptr;
    for (std::size_t j = 0; j < passes.size(); ++j) {
      Pass& p = passes[j];
      Outcome& o = out[j];
      if (o.over_budget) continue;
      // A copy of an already kept signature goes at similarity 1 without any estimate and without
      // spending budget.
      if (p.group_kept[r] != NONE) {
        if (!o.fates.empty()) o.fates[d] = {p.group_kept[r], 1.0};
        ++o.removed;
        continue;
      }
      const std::uint64_t stamp = std::uint64_t{d} * width + j;
      std::uint32_t best = NONE;
      double best_s = 0.0;
      auto consider = [&](std::uint32_t k) {
        if (looked[k] == stamp) return;
        looked[k] = stamp;
        // Each distinct kept document looked at spends one unit, estimated or not, and the budget
        // runs across all documents of the pass; the pass is over budget once it reaches 0, so a
        // budget of 3 allows at most two looks in all.
        if (p.budget > 0) --p.budget;
        // A count alone needs one kept document at or above the threshold:
        // once found, the others are still counted against the budget, as
        // at() counts them, but not estimated.
        if (!p.fates && best != NONE) return;
        // The estimate depends only on the two signatures, so passes at other thresholds reuse it
        // for the same document.
        if (estimated_by[k] != d) {
          estimated_by[k] = d;
          estimate[k] = estimate_similarity(mine, signatures_[k]);
        }
        const double s = estimate[k];
        // Equal similarities go to the kept document earlier in survivor order, as in
        // removals_from_pairs, so the choice never depends on which bucket was walked first.
        if (s >= p.threshold && better(s, k, best_s, best, rank)) {
          best = k;
          best_s = s;
        }
      };
      if (reach_ == Reach::exhaustive) {
        for (const std::uint32_t k : p.all_kept) consider(k);
      } else {
        for (std::size_t band = 0; band < bands; ++band) {
          const std::uint32_t b = my_buckets[band];
          if (b == NONE) continue;
          // Lists are prepended to, so a bucket's newest kept document is met first; looked skips
          // one already seen through another band.
          for (std::uint32_t e = p.head[b]; e != NONE; e = p.next[e]) consider(p.entry_doc[e]);
        }
      }
      if (p.budget == 0) {
        o.over_budget = true;
        // The pass is skipped for every later document; removed keeps the count reached so far.
        o.fates = {};
        continue;
      }
      if (best != NONE) {
        if (!o.fates.empty()) o.fates[d] = {best, best_s};
        ++o.removed;
        continue;
      }
      if (!o.fates.empty()) o.fates[d] = {d, 1.0};
      // Recording the kept document under the representative lets every later copy of this
      // signature go for it directly.
      p.group_kept[r] = d;
      if (reach_ == Reach::exhaustive) {
        p.all_kept.push_back(d);
        continue;
      }
      // The new kept document joins the list of each of its buckets; bands where it has NONE are
      // skipped.
      for (std::size_t band = 0; band < bands; ++band) {
        const std::uint32_t b = my_buckets[band];
        if (b == NONE) continue;
        p.next.push_back(p.head[b]);
        p.entry_doc.push_back(d);
        p.head[b] = static_cast<std::uint32_t>(p.entry_doc.size() - 1);
      }
    }
  }
  return out;
}

std::vector<Removal> removals_by_estimate(
    std::span<const Signature> signatures, std::span<const std::uint32_t> representative,
    const std::vector<std::uint32_t>& members, std::span<const std::uint64_t> keys, Banding banding,
    Reach reach, double threshold, std::span<const std::uint32_t> order, std::size_t budget) {
  // A one-off call still sorts every band in the constructor; a caller reading several thresholds
  // builds one EstimateRemovals and calls at_each.
  return EstimateRemovals(signatures, representative, members, keys, banding, reach, order)
      .at(threshold, budget);
}

std::vector<Removal> removals_from_pairs(std::size_t n, std::span<const DocPair> pairs,
                                         double threshold, std::span<const std::uint32_t> order,
                                         std::span<const std::uint32_t> representative) {
  const bool grouped = !representative.empty();
  auto group = [&](std::uint32_t d) { return grouped ? representative[d] : d; };
  // Pairs below the threshold and pairs within one group of copies take no part; without
  // representative each document is its own group.
  auto counted = [&](const DocPair& p) {
    return p.similarity >= threshold && group(p.first) != group(p.second);
  };
  // Each group's confirmed neighbours, both ways.
  std::vector<std::uint32_t> start(n + 1, 0);
  for (const DocPair& p : pairs) {
    if (!counted(p)) continue;
    // Counts each group's neighbours at start[g + 1]; the prefix sum turns counts into offsets, so
    // group g's neighbours lie from start[g] to start[g + 1]. Pairs (0,1) and (1,2) without groups
    // give counts {0,1,2,1}, then {0,1,3,4}.
    ++start[group(p.first) + 1];
    ++start[group(p.second) + 1];
  }
  std::partial_sum(start.begin(), start.end(), start.begin());
  // One write cursor per group, starting at its offset; each counted pair writes once on each
  // side.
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
    // A later copy of a decided group goes for the group's kept document at similarity 1.
    if (group_kept[g] != NONE) {
      fate[d] = {group_kept[g], 1.0};
      continue;
    }
    std::uint32_t best = NONE;
    double best_s = 0.0;
    for (std::uint32_t e = start[g]; e < start[g + 1]; ++e) {
      const auto [other, s] = near[e];
      // A neighbour group counts only once it has a kept document, so only documents earlier in
      // order can be chosen; the pair's own similarity is the one compared.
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
      // The kept document now stands for its whole group, also for later groups that list this one
      // as a neighbour.
      group_kept[g] = d;
    }
  }
  return fate;
}

}  // namespace vorn::neardup
