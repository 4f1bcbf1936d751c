#include "nfc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nfc_oracle.h"
#include "text_util.h"

namespace vorn::unicode {
namespace {

using test::Cps;
using test::hex;
using test::nfc;

enum class Path { kFast, kFull };

struct Case {
  Cps in;
  Cps out;
  Path path;  // whether the quick check passes
};

TEST(NfcNormalize, EmptyInputAllocatesNothing) {
  const Vec<std::uint8_t> r = nfc_normalize(nullptr, 0);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.capacity(), 0u);
}

TEST(NfcNormalize, Cases) {
  constexpr Path F = Path::kFast, S = Path::kFull;
  const Case cases[] = {
      {{0x61, 0x62, 0x63}, {0x61, 0x62, 0x63}, F},
      {{0x65, 0x301}, {0xE9}, S},
      {{0x301, 0x61}, {0x301, 0x61}, S},  // no starter to combine with
      {{0x305, 0x61}, {0x305, 0x61}, F},  // leading mark with quick check Yes
      {{0x301, 0x301, 0x61, 0x301}, {0x301, 0x301, 0xE1}, S},
      // Reordering and blocking.
      {{0x61, 0x301, 0x323}, {0x1EA1, 0x301}, S},
      {{0x61, 0x323, 0x301}, {0x1EA1, 0x301}, S},
      {{0x61, 0x316, 0x301}, {0xE1, 0x316}, S},         // 220 does not block 230
      {{0x61, 0x305, 0x301}, {0x61, 0x305, 0x301}, S},  // same class blocks
      {{0x61, 0x301, 0x300}, {0xE1, 0x300}, S},
      {{0x65, 0x301, 0x301}, {0xE9, 0x301}, S},
      {{0x41, 0x308, 0x304}, {0x1DE}, S},  // a composite stays the starter
      {{0xC5, 0x301}, {0x1FA}, S},
      {{0x3B1, 0x345, 0x313, 0x300}, {0x1F82}, S},
      // Marks with quick check Yes out of order fail the check on order alone.
      {{0x61, 0x305, 0x316}, {0x61, 0x316, 0x305}, S},
      {{0x61, 0x305, 0x1D165}, {0x61, 0x1D165, 0x305}, S},
      {{0x61, 0x1D165, 0x305}, {0x61, 0x1D165, 0x305}, F},
      // A starter ends the run, also one that is skipped as ASCII or Latin-1.
      {{0x305, 0x61, 0x316}, {0x305, 0x61, 0x316}, F},
      {{0x305, 0xE9, 0x316}, {0x305, 0xE9, 0x316}, F},
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0x301},
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0x1E31},
       S},
      // Exclusions, singletons and non-starter decompositions.
      {{0x958}, {0x915, 0x93C}, S},
      {{0x1D15E}, {0x1D157, 0x1D165}, S},
      {{0x212B}, {0xC5}, S},
      {{0x2126}, {0x3A9}, S},
      {{0x344}, {0x308, 0x301}, S},
      {{0xF73}, {0xF71, 0xF72}, S},
      {{0xF71, 0xF72}, {0xF71, 0xF72}, F},
      {{0x212B, 0x323}, {0x1EA0, 0x30A}, S},
      {{0x1F82}, {0x1F82}, F},
      // Two starters combine unless a mark stands between them.
      {{0xB47, 0xB3E}, {0xB4B}, S},
      {{0xB47, 0x301, 0xB3E}, {0xB47, 0x301, 0xB3E}, S},
      // Hangul.
      {{0x1100, 0x1161}, {0xAC00}, S},
      {{0x1100, 0x1161, 0x11A8}, {0xAC01}, S},
      {{0xAC00, 0x11A8}, {0xAC01}, S},
      {{0x1112, 0x1175, 0x11C2}, {0xD7A3}, S},
      {{0xAC01, 0x11A8}, {0xAC01, 0x11A8}, S},
      {{0x1100, 0x1161, 0x11A8, 0x11A8}, {0xAC01, 0x11A8}, S},
      {{0xAC00, 0x11A7}, {0xAC00, 0x11A7}, F},
      {{0x1113, 0x1161}, {0x1113, 0x1161}, S},
      {{0x1100, 0x1176}, {0x1100, 0x1176}, F},
      {{0x1100, 0x301, 0x1161}, {0x1100, 0x301, 0x1161}, S},
      {{0x1100, 0x1161, 0x301, 0x11A8}, {0xAC00, 0x301, 0x11A8}, S},
      // Several stretches need the full path, with copied text between them.
      {{0x61, 0x65, 0x301, 0x62, 0x212B, 0x63}, {0x61, 0xE9, 0x62, 0xC5, 0x63}, S},
      {{0x4E00, 0x1100, 0x1161, 0x4E01, 0xC5, 0x301, 0x345, 0x313},
       {0x4E00, 0xAC00, 0x4E01, 0x1FA, 0x313, 0x345},
       S},
      // Unassigned in 15.1.0 (U+1F8FF): a starter that nothing crosses.
      {{0x61, 0x1F8FF, 0x301}, {0x61, 0x1F8FF, 0x301}, S},
      {{0x10FFFF, 0x300}, {0x10FFFF, 0x300}, S},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(nfc(c.in)), hex(c.out));
    EXPECT_EQ(test::passes_quick_check(c.in), c.path == Path::kFast);
    // The result is in NFC: normalizing it again changes nothing.
    EXPECT_EQ(hex(nfc(c.out)), hex(c.out));
  }
}

TEST(NfcNormalize, FastPathReturnsTheSameBytes) {
  const std::string s =
      "plain ASCII, Latin-1 \xC3\xA9, Cyrillic \xD0\x96, CJK \xE4\xB8\x80, \xF0\x9F\x98\x80";
  EXPECT_EQ(test::nfc_bytes(s), s);
}

// Code points that exercise every branch: marks of many classes (some that
// compose), Hangul jamo and syllables at their range ends, decomposing and
// excluded characters, two-starter pairs, and any scalar value at all.
Cps random_text(std::mt19937& rng) {
  static const std::uint32_t pool[] = {
      0x41,    0x61,    0x65,   0x6B,   0xC5,   0xE9,   0x3B1,   0x300,   0x301,   0x305,
      0x308,   0x30A,   0x313,  0x316,  0x323,  0x327,  0x338,   0x344,   0x345,   0x5B0,
      0x5B9,   0x64B,   0x94D,  0x93C,  0x915,  0x958,  0xB47,   0xB3E,   0xB56,   0xB57,
      0xF71,   0xF72,   0xF73,  0xF80,  0xF81,  0x1100, 0x1112,  0x1113,  0x1161,  0x1175,
      0x1176,  0x11A7,  0x11A8, 0x11C2, 0x11C3, 0xAC00, 0xAC01,  0xD788,  0xD7A3,  0x1E0A,
      0x1F02,  0x1F82,  0x212B, 0x2126, 0x3099, 0x304B, 0x1D157, 0x1D15E, 0x1D165, 0x1D16E,
      0x11935, 0x11930, 0x226E, 0x3C,   0x20D2, 0x1DFA, 0x10FFFF};
  std::uniform_int_distribution<int> len_dist(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  std::uniform_int_distribution<std::uint32_t> any(0, 0x10FFFF - 0x800);
  Cps cps(len_dist(rng));
  for (std::uint32_t& cp : cps) {
    if (rng() % 8 == 0) {
      cp = any(rng);
      if (cp >= 0xD800) cp += 0x800;  // skip the surrogates
    } else {
      cp = pool[pick(rng)];
    }
  }
  // Now and then a burst of marks long enough for the counting sort.
  if (rng() % 4 == 0) {
    const std::uint32_t marks[] = {0x300, 0x301, 0x305, 0x316, 0x323, 0x345, 0x5B0, 0xF71, 0x1D165};
    const std::size_t at = cps.empty() ? 0 : rng() % cps.size();
    Cps burst(20 + rng() % 60);
    for (std::uint32_t& m : burst) m = marks[rng() % std::size(marks)];
    cps.insert(cps.begin() + static_cast<std::ptrdiff_t>(at), burst.begin(), burst.end());
  }
  return cps;
}

TEST(NfcNormalize, RandomTextMatchesTheOracleAndIsStable) {
  std::mt19937 rng(20260515);
  for (int i = 0; i < 5000; ++i) {
    const Cps in = random_text(rng);
    SCOPED_TRACE(hex(in));
    const std::string once = test::nfc_bytes(test::to_utf8(in));
    ASSERT_EQ(hex(test::from_utf8(once)), hex(test::oracle_nfc(in)));
    ASSERT_EQ(test::nfc_bytes(once), once);
  }
}

// A hostile text: one starter and a megabyte of marks in one run. The run
// is sorted whole, and the result equals a plain stable sort.
TEST(NfcNormalize, MegabyteRunOfMarks) {
  const std::uint32_t marks[] = {0x301, 0x316, 0x345, 0x5B0, 0x305, 0x323, 0x1D165, 0x300};
  std::mt19937 rng(7);
  Cps in = {0x61};
  std::size_t bytes = 1;
  while (bytes < (1u << 20)) {
    in.push_back(marks[rng() % std::size(marks)]);
    bytes += in.back() < 0x800 ? 2 : 4;
  }
  const Cps got = nfc(in);
  const Cps want = test::oracle_nfc(in, test::Sort::kStable);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

}  // namespace
}  // namespace vorn::unicode
