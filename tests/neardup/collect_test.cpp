// What a search collects for a report: the histogram of the candidates'
// similarities and the removals other thresholds would give, checked
// against searches run at those thresholds with the same bands.
#include <gtest/gtest.h>
#include <vorn/neardup.h>

#include <numeric>
#include <random>
#include <vector>

#include "families.h"

namespace vorn::neardup {
namespace {

std::vector<Signature> families(unsigned seed, std::size_t n) {
  return test_data::families(seed, n, 8, 70, 6);
}

SearchResult run(const std::vector<Signature>& sigs, SearchOptions o) {
  Collection c(o.reach == Reach::exhaustive ? Banding{} : o.banding);
  for (std::size_t i = 0; i < sigs.size(); ++i)
    c.add(sigs[i], static_cast<double>((i * 7919) % 101));
  return search(c, o);
}

TEST(Collect, WhatIfMatchesRunsAtEachThresholdWithTheSameBands) {
  const std::vector<double> thresholds{0.5, 0.6, 0.7, 0.8, 0.9, 0.95};
  for (const Reach reach : {Reach::bands, Reach::linear, Reach::exhaustive}) {
    for (const auto kind : {SurvivorRule::first, SurvivorRule::largest}) {
      const auto sigs = families(11 + static_cast<unsigned>(reach), 300);
      SearchOptions o;
      o.threshold = 0.8;
      o.banding = choose_banding(0.8);
      o.reach = reach;
      o.keep.kind = kind;
      o.removals = o.clusters = true;
      o.jobs = 2;
      const SearchResult plain = run(sigs, o);
      SearchOptions collecting = o;
      collecting.histogram = true;
      collecting.count = true;  // every candidate binned and counted
      collecting.what_if = thresholds;
      const SearchResult found = run(sigs, collecting);
      // Collecting changes nothing of the run itself, and keeps no pairs.
      EXPECT_EQ(found.removed, plain.removed);
      EXPECT_EQ(found.clusters, plain.clusters);
      EXPECT_TRUE(found.pairs.empty());
      ASSERT_EQ(found.removed_at.size(), thresholds.size());
      EXPECT_GT(found.removed_at.front(), found.removed_at.back());  // the data spreads
      for (std::size_t k = 0; k < thresholds.size(); ++k) {
        SearchOptions at = o;
        at.threshold = thresholds[k];
        EXPECT_EQ(found.removed_at[k], run(sigs, at).removed)
            << "reach " << static_cast<int>(reach) << " threshold " << thresholds[k];
      }
      // Every candidate, and every copy, is in one bin.
      const std::size_t binned =
          std::accumulate(found.similarities.begin(), found.similarities.end(), std::size_t{0});
      EXPECT_EQ(binned, found.candidates + found.copies);
    }
  }
}

TEST(Collect, HistogramBinsAreTheCandidatesEstimates) {
  const auto sigs = families(5, 200);
  SearchOptions o;
  o.threshold = 0.7;
  o.banding = choose_banding(0.7);
  o.candidates = true;  // every candidate listed, with its estimate
  const SearchResult listed = run(sigs, o);
  o.candidates = false;
  o.histogram = true;
  const SearchResult found = run(sigs, o);
  std::array<std::size_t, VORN_TEXT_SIGNATURE_LEN + 1> expected{};
  for (const auto& p : listed.pairs) ++expected[similarity_bin(p.similarity)];
  EXPECT_EQ(found.similarities, expected);
  EXPECT_GT(found.similarities[VORN_TEXT_SIGNATURE_LEN], 0u);  // the copies
  // k/128 lands in bin k, a ratio just under it in the bin below.
  for (std::size_t k = 0; k <= VORN_TEXT_SIGNATURE_LEN; ++k) {
    EXPECT_EQ(similarity_bin(static_cast<double>(k) / 128.0), k);
  }
  EXPECT_EQ(similarity_bin(0.3), 38u);
  EXPECT_EQ(similarity_bin(0.29), 37u);
}

}  // namespace
}  // namespace vorn::neardup
