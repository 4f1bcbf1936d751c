// The engine counts equal slots itself; its answer must be the library's,
// bit for bit, or every removal and report figure would drift.
#include <gtest/gtest.h>
#include <vorn/neardup.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "vorn_text.h"

namespace {

using vorn::neardup::Signature;

double library_estimate(const Signature& a, const Signature& b) {
  double s = -1.0;
  EXPECT_EQ(vorn_text_jaccard(a.data(), a.size(), b.data(), b.size(), &s), VORN_TEXT_OK);
  return s;
}

TEST(Estimate, EqualsTheLibraryForEveryCountOfEqualSlots) {
  std::mt19937_64 random(7);
  Signature a{};
  for (auto& v : a) v = random();
  // Every possible count of equal slots, placed at random, plus the empty
  // signature (all slots at the largest value) against itself and another.
  for (std::size_t equal = 0; equal <= a.size(); ++equal) {
    Signature b = a;
    std::vector<std::size_t> order(a.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t k = equal; k < order.size(); ++k) b[order[k]] = a[order[k]] ^ (random() | 1);
    const double mine = vorn::neardup::estimate_similarity(a, b);
    EXPECT_EQ(mine, library_estimate(a, b)) << equal;
    EXPECT_EQ(mine, vorn::neardup::estimate_similarity(b, a));
  }
  Signature empty;
  empty.fill(~std::uint64_t{0});
  EXPECT_EQ(vorn::neardup::estimate_similarity(empty, empty), 1.0);
  EXPECT_EQ(vorn::neardup::estimate_similarity(empty, a), library_estimate(empty, a));
}

}  // namespace
