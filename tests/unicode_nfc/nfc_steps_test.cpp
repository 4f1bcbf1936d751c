// The lower operations of the normalizer, where their boundaries are easier
// to reach than through whole texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "nfc.h"
#include "text_util.h"
#include "ucd_tables.h"

namespace vorn::unicode::nfc_detail {
namespace {

using test::Cps;
using test::hex;

TEST(ComposePair, HangulRangeEndsAndTables) {
  struct Case {
    std::uint32_t s, c;
    std::optional<std::uint32_t> p;
  };
  const Case cases[] = {
      {0x1100, 0x1161, 0xAC00},  // LV at the low ends
      {0x1112, 0x1175, 0xD788},  // LV at the high ends
      {0x10FF, 0x1161, std::nullopt}, {0x1113, 0x1161, std::nullopt},
      {0x1100, 0x1160, std::nullopt}, {0x1100, 0x1176, std::nullopt},
      {0xAC00, 0x11A8, 0xAC01},  // LVT at the low ends
      {0xD788, 0x11C2, 0xD7A3},  // LVT at the high ends
      {0xAC00, 0x11A7, std::nullopt}, {0xAC00, 0x11C3, std::nullopt},
      {0xAC01, 0x11A8, std::nullopt},  // already LVT
      {0xABFF, 0x11A8, std::nullopt}, {0xD7A4, 0x11A8, std::nullopt},
      {0xAC00, 0x1161, std::nullopt}, {0x0041, 0x030A, 0x00C5},
      {0x0B47, 0x0B3E, 0x0B4B},       {0x0041, 0x0041, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compose_pair(c.s, c.c), c.p) << std::hex << c.s << " " << c.c;
  }
}

TEST(DecomposeCanonical, FullAndArithmetic) {
  const std::pair<std::uint32_t, Cps> cases[] = {
      {0x0041, {0x0041}},
      {0x1F82, {0x03B1, 0x0313, 0x0300, 0x0345}},  // three levels
      {0x1D160, {0x1D158, 0x1D165, 0x1D16E}},
      {0x212B, {0x0041, 0x030A}},
      {0x0958, {0x0915, 0x093C}},
      {0x0344, {0x0308, 0x0301}},
      {0xAC00, {0x1100, 0x1161}},
      {0xAC01, {0x1100, 0x1161, 0x11A8}},  // LVT at once, not LV + T
      {0xD7A3, {0x1112, 0x1175, 0x11C2}},
      {0xABFF, {0xABFF}},
      {0xD7A4, {0xD7A4}},
      {0x10FFFF, {0x10FFFF}},
  };
  for (const auto& [cp, want] : cases) {
    Vec<std::uint32_t> out;
    out.push_back(0x2A);  // appends after what is there
    decompose_canonical(cp, out);
    Cps got(out.begin(), out.end());
    Cps expected = {0x2A};
    expected.insert(expected.end(), want.begin(), want.end());
    EXPECT_EQ(hex(got), hex(expected)) << std::hex << cp;
  }
}

// The normalizer works stretch by stretch between code points of class 0 and
// quick check Yes. That is sound only if such a code point also begins its
// decomposition with one, so that nothing before it can combine with it.
TEST(DecomposeCanonical, StableCodePointsStartStable) {
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;
    if (canonical_combining_class(cp) != 0 || nfc_quick_check(cp) != NFC_QC_YES) continue;
    Vec<std::uint32_t> d;
    decompose_canonical(cp, d);
    ASSERT_EQ(canonical_combining_class(d[0]), 0) << std::hex << cp;
    ASSERT_EQ(nfc_quick_check(d[0]), NFC_QC_YES) << std::hex << cp;
  }
}

TEST(CanonicalOrder, StableByClassWithinRuns) {
  const std::pair<Cps, Cps> cases[] = {
      {{}, {}},
      {{0x0301}, {0x0301}},
      {{0x61, 0x301, 0x323}, {0x61, 0x323, 0x301}},
      {{0x61, 0x301, 0x300, 0x305}, {0x61, 0x301, 0x300, 0x305}},  // equal classes keep order
      {{0x61, 0x345, 0x301, 0x316, 0x5B0}, {0x61, 0x5B0, 0x316, 0x301, 0x345}},
      {{0x301, 0x61, 0x316}, {0x301, 0x61, 0x316}},  // nothing crosses a starter
      {{0x345, 0x316, 0x61, 0x301, 0x323}, {0x316, 0x345, 0x61, 0x323, 0x301}},
  };
  for (const auto& [in, want] : cases) {
    Cps a = in;
    canonical_order(a.data(), a.size());
    EXPECT_EQ(hex(a), hex(want)) << hex(in);
  }
}

// Runs on both sides of the switch from insertion sort to counting sort,
// with starters between them, against std::stable_sort run by run.
TEST(CanonicalOrder, LongRunsEqualAStableSort) {
  const std::uint32_t marks[] = {0x300, 0x301, 0x305, 0x316, 0x323, 0x345, 0x5B0, 0x20D2, 0x1D165};
  std::mt19937 rng(3);
  for (const std::size_t run : {2u, 31u, 32u, 33u, 100u, 5000u}) {
    Cps a;
    for (int k = 0; k < 3; ++k) {
      a.push_back(0x61 + k);
      for (std::size_t i = 0; i < run; ++i) a.push_back(marks[rng() % std::size(marks)]);
    }
    Cps want = a;
    const auto by_class = [](std::uint32_t x, std::uint32_t y) {
      return canonical_combining_class(x) < canonical_combining_class(y);
    };
    for (std::size_t k = 0; k < 3; ++k) {
      auto first = want.begin() + static_cast<std::ptrdiff_t>(k * (run + 1) + 1);
      std::stable_sort(first, first + static_cast<std::ptrdiff_t>(run), by_class);
    }
    canonical_order(a.data(), a.size());
    EXPECT_TRUE(a == want) << "run of " << run;
  }
}

TEST(ComposeCanonical, StartersAndBlocking) {
  const std::pair<Cps, Cps> cases[] = {
      {{}, {}},
      {{0x301, 0x301}, {0x301, 0x301}},  // nothing before the first starter combines
      {{0x41, 0x308, 0x304}, {0x1DE}},
      {{0x61, 0x316, 0x301}, {0xE1, 0x316}},
      {{0x61, 0x305, 0x301}, {0x61, 0x305, 0x301}},
      {{0x1100, 0x1161, 0x11A8}, {0xAC01}},
      {{0x1100, 0x301, 0x1161}, {0x1100, 0x301, 0x1161}},
  };
  for (const auto& [in, want] : cases) {
    const Vec<std::uint32_t> got = compose_canonical(in.data(), in.size());
    EXPECT_EQ(hex(Cps(got.begin(), got.end())), hex(want)) << hex(in);
  }
}

}  // namespace
}  // namespace vorn::unicode::nfc_detail
