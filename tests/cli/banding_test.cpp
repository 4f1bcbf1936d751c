// The banding choice and band keys must equal the written definition
// (docs/banding.md): tests/data/banding_vectors.txt, the table every
// implementation's tests read.
#include "banding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vorn::cli {
namespace {

Signature ramp() {
  Signature s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = i * 0x9E3779B97F4A7C15ULL;
  return s;
}

// One line of tests/data/banding_vectors.txt, split at spaces.
std::vector<std::vector<std::string>> vector_lines(const std::string& kind) {
  std::ifstream in(VORN_BANDING_VECTORS);
  EXPECT_TRUE(in) << "cannot read " << VORN_BANDING_VECTORS;
  std::vector<std::vector<std::string>> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string f; fields >> f;) row.push_back(f);
    if (!row.empty() && row[0] == kind) out.push_back(row);
  }
  return out;
}

TEST(CliBanding, ChoiceForThresholds) {
  const auto rows = vector_lines("choice");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 4u);
    const Banding b = choose_banding(std::stod(r[1]));
    EXPECT_EQ(std::make_pair(b.bands, b.rows),
              std::make_pair(static_cast<std::uint32_t>(std::stoul(r[2])),
                             static_cast<std::uint32_t>(std::stoul(r[3]))))
        << "threshold " << r[1];
  }
}

TEST(CliBanding, KeyVectors) {
  Signature empty;
  empty.fill(~std::uint64_t{0});
  const auto rows = vector_lines("key");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 6u);
    const auto rows_per_band = static_cast<std::uint32_t>(std::stoul(r[2]));
    const auto band = static_cast<std::uint32_t>(std::stoul(r[4]));
    EXPECT_EQ(band_key(r[3] == "empty" ? empty : ramp(), band, rows_per_band),
              std::stoull(r[5], nullptr, 16))
        << r[1] << " x " << r[2] << " " << r[3] << " band " << r[4];
  }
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
