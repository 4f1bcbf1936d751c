// The banding choice and band keys must equal the written definition
// (docs/banding.md): the same table and vectors pin the Java implementation.
#include "banding.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vorn::cli {
namespace {

Signature ramp() {
  Signature s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = i * 0x9E3779B97F4A7C15ULL;
  return s;
}

TEST(CliBanding, ChoiceForThresholds) {
  const struct {
    double threshold;
    std::uint32_t bands, rows;
  } cases[] = {
      {0.0, 128, 1}, {0.05, 75, 1},  {0.1, 36, 1}, {0.2, 64, 2},  {0.3, 32, 2},
      {0.4, 42, 3},  {0.5, 32, 4},   {0.6, 25, 5}, {0.7, 20, 6},  {0.75, 16, 8},
      {0.8, 14, 9},  {0.85, 11, 11}, {0.9, 8, 16}, {0.95, 5, 25}, {1.0, 1, 128},
  };
  for (const auto& c : cases) {
    const Banding b = choose_banding(c.threshold);
    EXPECT_EQ(std::make_pair(b.bands, b.rows), std::make_pair(c.bands, c.rows))
        << "threshold " << c.threshold;
  }
}

TEST(CliBanding, KeyVectors) {
  Signature empty;
  empty.fill(~std::uint64_t{0});
  EXPECT_EQ(band_key(empty, 0, 9), 0x5d61f1b2ccc0e3cdULL);
  EXPECT_EQ(band_key(ramp(), 13, 9), 0x8e97f5039116d729ULL);
  EXPECT_EQ(band_key(ramp(), 0, 128), 0xfc3df50f17439632ULL);
  EXPECT_EQ(band_key(ramp(), 127, 1), 0x01eb7fe59d69a3d2ULL);
}

TEST(CliBanding, CollisionCurveEnds) {
  EXPECT_EQ(band_collision_probability(0.0, {14, 9}), 0.0);
  EXPECT_EQ(band_collision_probability(1.0, {14, 9}), 1.0);
  EXPECT_NEAR(band_collision_probability(0.8, {14, 9}), 0.86704, 1e-5);
}

// Documents that agree on one band only are candidates; with a band key per
// band index, equal slots in different bands are not.
TEST(CliBanding, CandidatesShareABand) {
  std::vector<Signature> sigs(4, ramp());
  for (std::size_t i = 9; i < 128; ++i) sigs[1][i] += 1;  // only band 0 (14 x 9) as doc 0
  for (std::size_t i = 0; i < 128; ++i) sigs[2][i] += 2;  // nothing in common with 0 and 1 ...
  for (std::size_t i = 0; i < 9; ++i) sigs[2][i] = sigs[0][9 + i];  // ... but band 1's values
  sigs[3] = sigs[2];
  const auto pairs = candidate_pairs(sigs, {14, 9}, 2);
  std::set<std::pair<std::uint32_t, std::uint32_t>> got;
  for (const auto& p : pairs) got.emplace(p.first, p.second);
  EXPECT_EQ(got, (std::set<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {2, 3}}));

  const auto kept = confirm_pairs(pairs, sigs, 0.5, false, 1);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].first, 2u);
  EXPECT_EQ(kept[0].similarity, 1.0);
  EXPECT_EQ(confirm_pairs(pairs, sigs, 0.5, true, 1).size(), 2u);
  EXPECT_EQ(exhaustive_pairs(sigs, 0.5, 3).size(), 1u);
}

}  // namespace
}  // namespace vorn::cli
