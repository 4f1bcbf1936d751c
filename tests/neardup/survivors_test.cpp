// The cleaning rule against a plain model of it: every document in survivor
// order looks at every kept document it could be confirmed against.
#include "survivors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "families.h"

namespace vorn::neardup {
namespace {

// Six templates, up to 59 changed slots per member, and about one document in five an exact copy
// of an earlier one.
std::vector<Signature> families(unsigned seed, std::size_t n) {
  return test_data::families(seed, n, 6, 60, 5);
}

// Documents grouped by exact copies: `representative` maps each document to the one standing for
// its copies, and `members` lists the documents that stand for themselves.
struct Collapsed {
  std::vector<std::uint32_t> representative, members;
  std::vector<std::uint64_t> keys;  // band after band
};

Collapsed collapse(const std::vector<Signature>& sigs, Banding banding) {
  Collapsed c;
  c.representative = representatives(sigs, 1);
  for (std::uint32_t i = 0; i < sigs.size(); ++i)
    if (c.representative[i] == i) c.members.push_back(i);
  // With zero bands no keys are built and `keys` stays empty.
  if (banding.bands > 0) c.keys = all_band_keys(sigs, c.members, banding, 1);
  return c;
}

// Stops at the first band whose keys match; with zero bands it is false.
bool share_band(const Signature& a, const Signature& b, Banding banding) {
  for (std::uint32_t band = 0; band < banding.bands; ++band)
    if (band_key(a, band, banding.rows) == band_key(b, band, banding.rows)) return true;
  return false;
}

// The rule as stated, quadratic: copies follow the first of them to come;
// others go for the most similar kept document they share a band with (any
// kept one when `every`), the earliest in survivor order on a tie.
std::vector<Removal> model(const std::vector<Signature>& sigs,
                           const std::vector<std::uint32_t>& representative, Banding banding,
                           bool every, double t, const std::vector<std::uint32_t>& order) {
  // Position of each document in survivor order, used below to break similarity ties toward the
  // earlier kept document.
  std::vector<std::uint32_t> rank(sigs.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  std::vector<Removal> fate(sigs.size());
  std::vector<std::uint32_t> kept;
  // Each document is weighed only against documents kept before it in survivor order.
  for (const std::uint32_t d : order) {
    bool done = false;
    // At most one kept document can share a representative, since any later copy follows it here,
    // so the unbroken loop finds one match or none.
    for (const std::uint32_t k : kept) {
      if (representative[k] == representative[d]) {
        fate[d] = {k, 1.0};
        done = true;
      }
    }
    if (done) continue;
    std::optional<Removal> best;
    for (const std::uint32_t k : kept) {
      // Without `every`, only kept documents sharing a band are candidates; with it, all kept
      // documents are.
      if (!every && !share_band(sigs[d], sigs[k], banding)) continue;
      const double s = estimate_similarity(sigs[d], sigs[k]);
      if (s < t) continue;
      // The highest estimate at or above `t` wins; an equal estimate replaces it only if its kept
      // document comes earlier in survivor order.
      if (!best || s > best->similarity || (s == best->similarity && rank[k] < rank[best->kept]))
        best = Removal{k, s};
    }
    // With no match the document keeps itself at 1.0 and becomes a candidate for those after it.
    if (best) {
      fate[d] = *best;
    } else {
      fate[d] = {d, 1.0};
      kept.push_back(d);
    }
  }
  return fate;
}

// Compares exactly: both sides compute similarities with `estimate_similarity`, so equal doubles
// are expected.
void expect_same(const std::vector<Removal>& got, const std::vector<Removal>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t d = 0; d < got.size(); ++d) {
    EXPECT_EQ(got[d].kept, want[d].kept) << "document " << d;
    EXPECT_EQ(got[d].similarity, want[d].similarity) << "document " << d;
  }
}

TEST(Survivors, MatchThePlainRuleInEveryOrder) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const auto sigs = families(seed, 300);
    std::vector<double> lengths(sigs.size());
    std::mt19937_64 rng(seed);
    for (auto& l : lengths) l = static_cast<double>(rng() % 7);  // many ties
    // One NaN length, so `survivor_order` must also place a document whose length is NaN.
    lengths[5] = std::nan("");
    for (const double t : {0.5, 0.8}) {
      const Banding banding = choose_banding(t);
      const Collapsed c = collapse(sigs, banding);
      for (const auto kind : {SurvivorRule::first, SurvivorRule::longest, SurvivorRule::smallest}) {
        const auto order = survivor_order({kind}, lengths, sigs.size());
        SCOPED_TRACE(testing::Message() << "seed " << seed << " t " << t << " rule " << kind);
        // Both sides get the same order, so only the removal rule itself is compared; the banded
        // engine is matched against the model restricted to shared bands.
        expect_same(removals_by_estimate(sigs, c.representative, c.members, c.keys, banding,
                                         Reach::bands, t, order),
                    model(sigs, c.representative, banding, false, t, order));
        // The exhaustive reach gets no keys and a default banding; its model ignores bands
        // altogether.
        expect_same(removals_by_estimate(sigs, c.representative, c.members, {}, {},
                                         Reach::exhaustive, t, order),
                    model(sigs, c.representative, banding, true, t, order));
      }
    }
  }
}

// Every threshold of one pass decides as a pass of its own would, its
// estimate budget included, whatever the other thresholds beside it.
TEST(Survivors, ThresholdsInOnePassDecideAsEachAlone) {
  const auto sigs = families(4, 300);
  const Banding banding = choose_banding(0.8);
  const Collapsed c = collapse(sigs, banding);
  const auto order =
      survivor_order({SurvivorRule::largest}, std::vector<double>(sigs.size(), 1.0), sigs.size());
  bool over = false, under = false;
  for (const Reach reach : {Reach::bands, Reach::exhaustive}) {
    const EstimateRemovals removals(sigs, c.representative, c.members, c.keys, banding, reach,
                                    order);
    for (const std::size_t budget : {std::size_t{20}, std::size_t{400}, SIZE_MAX}) {
      std::vector<EstimateRemovals::Asked> asked;
      // Unsorted thresholds with 0.8 twice, so duplicates and order within one pass are covered.
      for (const double t : {0.95, 0.5, 0.8, 0.65, 0.8}) asked.push_back({t, budget, true});
      const auto outcomes = removals.at_each(asked);
      ASSERT_EQ(outcomes.size(), asked.size());
      for (std::size_t j = 0; j < asked.size(); ++j) {
        SCOPED_TRACE(testing::Message() << "reach " << static_cast<int>(reach) << " budget "
                                        << budget << " t " << asked[j].threshold);
        const auto alone = removals.at(asked[j].threshold, budget);
        // An empty answer from `at` is taken as over budget, and the pass must report the same.
        EXPECT_EQ(outcomes[j].over_budget, alone.empty());
        (alone.empty() ? over : under) = true;
        if (alone.empty()) continue;
        expect_same(outcomes[j].fates, alone);
        std::size_t removed = 0;
        // A document counts as removed when it is not its own kept document.
        for (std::uint32_t d = 0; d < alone.size(); ++d) removed += alone[d].kept != d;
        EXPECT_EQ(outcomes[j].removed, removed);
      }
    }
  }
  EXPECT_TRUE(over && under);  // both sides of the budget were tried
}

// Over the listed pairs, with copies grouped, the rule gives what the bands
// give; the linear mode's pairs give removals that hold up all the same.
TEST(Survivors, ListedPairsGiveTheSameRemovals) {
  const auto sigs = families(7, 400);
  const double t = 0.7;
  const Banding banding = choose_banding(t);
  const Collapsed c = collapse(sigs, banding);
  const auto order = survivor_order({}, {}, sigs.size());
  // Copy pairs (representative, copy, 1.0) are added by hand, since the pair lists are built over
  // `members` only.
  std::vector<DocPair> copies;
  for (std::uint32_t d = 0; d < sigs.size(); ++d)
    if (c.representative[d] != d) copies.push_back({c.representative[d], d, 1.0});
  // Fills in each pair's estimate and accepts it at or above `t`.
  auto estimate = [&](DocPair& p) {
    p.similarity = estimate_similarity(sigs[p.first], sigs[p.second]);
    return p.similarity >= t;
  };
  std::size_t made = 0;
  auto banded = banded_pairs(sigs, c.members, banding, estimate, 1, made, c.keys);
  banded.insert(banded.end(), copies.begin(), copies.end());
  // Banded pairs plus copies must give exactly what the banded estimate pass gives.
  expect_same(removals_from_pairs(sigs.size(), banded, t, order, c.representative),
              removals_by_estimate(sigs, c.representative, c.members, c.keys, banding, Reach::bands,
                                   t, order));

  // The linear mode's pairs may differ, so only properties are checked: the target is itself kept,
  // and the similarity is at least `t` and equals a direct estimate.
  auto linear = pivot_pairs(sigs, c.members, banding, estimate, 1, made, c.keys);
  linear.insert(linear.end(), copies.begin(), copies.end());
  const auto fate = removals_from_pairs(sigs.size(), linear, t, order, c.representative);
  std::size_t removed = 0;
  for (std::uint32_t d = 0; d < fate.size(); ++d) {
    if (fate[d].kept == d) continue;
    ++removed;
    EXPECT_EQ(fate[fate[d].kept].kept, fate[d].kept);
    EXPECT_GE(fate[d].similarity, t);
    EXPECT_EQ(fate[d].similarity, estimate_similarity(sigs[d], sigs[fate[d].kept]));
  }
  EXPECT_GT(removed, 0u);
}

// A chain a-b-c where a and c are not alike: c stays, although the three are
// one component.
TEST(Survivors, ChainsDoNotRemoveUnlikeDocuments) {
  Signature a{}, b{}, c{};
  // Of the 128 slots, a and b differ in the first 40 and b and c in slots 40 to 79, while a and c
  // share only the last 48; at 0.6 b goes to a, and c, alike only to the removed b, must stay.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = c[i] = i + 1;
  for (std::size_t i = 0; i < 40; ++i) b[i] = 1000 + i;
  for (std::size_t i = 0; i < 80; ++i) c[i] = 1000 + i;
  const std::vector<DocPair> pairs = {{0, 1, estimate_similarity(a, b)},
                                      {1, 2, estimate_similarity(b, c)},
                                      {0, 2, estimate_similarity(a, c)}};
  const auto order = survivor_order({}, {}, 3);
  const auto fate = removals_from_pairs(3, pairs, 0.6, order);
  EXPECT_EQ(fate[1].kept, 0u);
  EXPECT_EQ(fate[2].kept, 2u);
  const std::vector<Signature> sigs = {a, b, c};
  // Every document is its own representative: no copies.
  const auto by_estimate = removals_by_estimate(sigs, std::vector<std::uint32_t>{0, 1, 2},
                                                {0, 1, 2}, {}, {}, Reach::exhaustive, 0.6, order);
  expect_same(by_estimate, fate);
}

}  // namespace
}  // namespace vorn::neardup
