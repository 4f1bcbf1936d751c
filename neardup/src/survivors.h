// Which documents a cleaning run removes, and for which kept document: the
// documents are taken in survivor order, and each one is removed for the
// most similar document already kept that it is confirmed against, or else
// kept. A removal therefore always names a kept document at or above the
// threshold, however the components of the pair graph chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "banding.h"

namespace vorn::neardup {

namespace cleaning {

inline constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

// Whether `s` from kept document `k` beats the best found so far: higher
// similarity, then earlier in survivor order.
inline bool better(double s, std::uint32_t k, double best_s, std::uint32_t best,
                   const std::vector<std::uint32_t>& rank) {
  if (best == NONE || s > best_s) return true;
  return s == best_s && rank[k] < rank[best];
}

inline std::vector<std::uint32_t> ranks(std::span<const std::uint32_t> order) {
  std::vector<std::uint32_t> rank(order.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  return rank;
}

// The rule by the estimate over buckets, wherever the signatures and the
// buckets live. `signatures.pin(r)` gives a signature that stays valid while
// `signatures.get(k)` gives others; `buckets(r, visit)` calls visit(b) for
// each bucket (below `bucket_count`) that representative r shares with
// another member; `exhaustive` compares with every kept document instead.
template <typename Signatures, typename Buckets>
std::vector<Removal> removals_over_buckets(std::size_t n,
                                           std::span<const std::uint32_t> representative,
                                           Signatures& signatures, const Buckets& buckets,
                                           std::size_t bucket_count, bool exhaustive,
                                           double threshold, std::span<const std::uint32_t> order,
                                           std::size_t budget) {
  const std::vector<std::uint32_t> rank = ranks(order);
  std::vector<Removal> fate(n);
  // The kept documents of each bucket, as singly linked lists (newest first).
  std::vector<std::uint32_t> head(bucket_count, NONE), next, entry_doc;
  std::vector<std::uint32_t> all_kept;  // exhaustive
  std::vector<std::uint32_t> group_kept(n, NONE);
  std::vector<std::uint32_t> seen(n, NONE);  // the document that last estimated it

  for (const std::uint32_t d : order) {
    const std::uint32_t r = representative[d];
    if (group_kept[r] != NONE) {
      fate[d] = {group_kept[r], 1.0};
      continue;
    }
    // Read at the first estimate: most documents share no bucket with a
    // kept one, and from files a signature is a read.
    const Signature* mine = nullptr;
    std::uint32_t best = NONE;
    double best_s = 0.0;
    auto consider = [&](std::uint32_t k) {
      if (seen[k] == d) return;
      seen[k] = d;
      if (budget > 0) --budget;
      if (mine == nullptr) mine = &signatures.pin(r);
      const double s = estimate_similarity(*mine, signatures.get(k));
      if (s >= threshold && better(s, k, best_s, best, rank)) {
        best = k;
        best_s = s;
      }
    };
    if (exhaustive) {
      for (const std::uint32_t k : all_kept) consider(k);
    } else {
      buckets(r, [&](std::uint32_t b) {
        for (std::uint32_t e = head[b]; e != NONE; e = next[e]) consider(entry_doc[e]);
      });
    }
    if (budget == 0) return {};
    if (best != NONE) {
      fate[d] = {best, best_s};
      continue;
    }
    fate[d] = {d, 1.0};
    group_kept[r] = d;
    if (exhaustive) {
      all_kept.push_back(d);
      continue;
    }
    buckets(r, [&](std::uint32_t b) {
      next.push_back(head[b]);
      entry_doc.push_back(d);
      head[b] = static_cast<std::uint32_t>(entry_doc.size() - 1);
    });
  }
  return fate;
}

}  // namespace cleaning

// The removals by the estimate. `representative[d]` is the first document
// with d's signature (copies stay or go together: the first of them to come
// in survivor order decides, the others go for it at similarity 1).
// `members` are the representatives in ascending order and `keys` their
// band keys, band after band (keys[band * members.size() + m]), unused with
// Reach::exhaustive. Reach::bands or Reach::exhaustive: the linear mode's
// pairs go through removals_from_pairs.
//
// The buckets are numbered once, when made: a run that reads the removals
// at several thresholds (the run's own and a report's others) sorts each
// band once, not once per threshold. Reading is const and may run on
// several threads at once.
class EstimateRemovals {
 public:
  EstimateRemovals(std::span<const Signature> signatures,
                   std::span<const std::uint32_t> representative,
                   const std::vector<std::uint32_t>& members, std::span<const std::uint64_t> keys,
                   Banding banding, Reach reach, std::span<const std::uint32_t> order);

  // One per document; nothing once `budget` estimates were not enough.
  std::vector<Removal> at(double threshold, std::size_t budget = SIZE_MAX) const;

  // Several thresholds in one pass over the survivor order, each exactly as
  // at() would decide it: a document estimates its similarity to a kept
  // document once, for every threshold that looks at that one. `budget`
  // counts the estimates at() would make at that threshold alone.
  struct Asked {
    double threshold = 0.8;
    std::size_t budget = SIZE_MAX;
    bool fates = false;  // keep every document's Removal, not just the count
  };
  struct Outcome {
    std::size_t removed = 0;
    bool over_budget = false;
    std::vector<Removal> fates;  // with Asked::fates, unless over budget
  };
  std::vector<Outcome> at_each(std::span<const Asked> asked) const;

 private:
  std::span<const Signature> signatures_;
  std::span<const std::uint32_t> representative_, order_;
  Reach reach_;
  std::size_t bands_ = 0, count_ = 0;
  std::vector<std::uint32_t> rank_;
  // Dense bucket numbers, a member's bands side by side
  // (bucket_of_[m * bands + band]): one cache line per document looked up.
  // A member alone under its key has none.
  std::vector<std::uint32_t> member_of_, bucket_of_;
  std::uint32_t buckets_ = 0;
};

// The same at one threshold.
std::vector<Removal> removals_by_estimate(std::span<const Signature> signatures,
                                          std::span<const std::uint32_t> representative,
                                          const std::vector<std::uint32_t>& members,
                                          std::span<const std::uint64_t> keys, Banding banding,
                                          Reach reach, double threshold,
                                          std::span<const std::uint32_t> order,
                                          std::size_t budget = SIZE_MAX);

// The removals over confirmed pairs (each at or above the threshold, with
// its similarity). With `representative` (as above), pairs between copies
// are left aside and copies go together as above, each group taking the
// pairs of its representative; without it, every document stands alone.
std::vector<Removal> removals_from_pairs(std::size_t n, std::span<const DocPair> pairs,
                                         double threshold, std::span<const std::uint32_t> order,
                                         std::span<const std::uint32_t> representative = {});

}  // namespace vorn::neardup
