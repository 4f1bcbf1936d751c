#include "ucd_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "sha256.h"
#include "ucd_index.h"

namespace vorn::unicode {
namespace {

using T = UcdTables;

std::uint32_t u32le(std::size_t o) {
  return UCD_IMAGE[o] | UCD_IMAGE[o + 1] << 8 | UCD_IMAGE[o + 2] << 16 |
         static_cast<std::uint32_t>(UCD_IMAGE[o + 3]) << 24;
}
std::uint16_t u16le(std::size_t o) { return UCD_IMAGE[o] | UCD_IMAGE[o + 1] << 8; }

TEST(UcdImage, IsTheGeneratedImageOfUnicode15_1) {
  EXPECT_EQ(vorn_test::sha256_hex(UCD_IMAGE, UCD_IMAGE_LEN),
            "6e16d53ffb9e55ca583b14e1d1cfaf520a85826ef5d4dd52ba14d55be6df50e6");
  // The lookups never read the header, so check here that it agrees with
  // the constants they use.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(UCD_IMAGE), 4), "UCD1");
  EXPECT_EQ(u16le(4), 15);
  EXPECT_EQ(u16le(6), 1);
  EXPECT_EQ(u16le(8), 0);
  EXPECT_EQ(u16le(10), 3);
  EXPECT_EQ(u32le(12), T::CLASS_TABLE_COUNT);
  EXPECT_EQ(u32le(16), T::DECOMPOSITION_TABLE_COUNT);
  EXPECT_EQ(u32le(20), T::COMPOSITION_TABLE_COUNT);
}

// Every record of every table is found by its key and gives back its fields:
// a search that mishandles an end, a midpoint or the two-part key of the
// composition table misses some of them.
TEST(UcdImage, EveryRecordIsFoundByItsKey) {
  for (std::size_t i = 0; i < T::CLASS_TABLE_COUNT; ++i) {
    const std::size_t o = T::CLASS_TABLE_OFFSET + i * T::CLASS_RECORD_LEN;
    const std::uint32_t cp = u32le(o);
    ASSERT_EQ(canonical_combining_class(cp), UCD_IMAGE[o + 4]) << std::hex << cp;
    ASSERT_EQ(nfc_quick_check(cp), UCD_IMAGE[o + 5]) << std::hex << cp;
  }
  for (std::size_t i = 0; i < T::DECOMPOSITION_TABLE_COUNT; ++i) {
    const std::size_t o = T::DECOMPOSITION_TABLE_OFFSET + i * T::DECOMPOSITION_RECORD_LEN;
    const std::uint32_t cp = u32le(o);
    const std::optional<DecompositionMapping> m = decomposition_mapping(cp);
    ASSERT_TRUE(m.has_value()) << std::hex << cp;
    ASSERT_EQ(m->len, UCD_IMAGE[o + 4]);
    for (std::size_t k = 0; k < m->len; ++k) ASSERT_EQ(m->cps[k], u32le(o + 5 + 4 * k));
  }
  for (std::size_t i = 0; i < T::COMPOSITION_TABLE_COUNT; ++i) {
    const std::size_t o = T::COMPOSITION_TABLE_OFFSET + i * T::COMPOSITION_RECORD_LEN;
    const std::uint32_t first = u32le(o);
    const std::uint32_t second = u32le(o + 4);
    ASSERT_EQ(primary_composite(first, second), u32le(o + 8)) << std::hex << first << " " << second;
    // The normalizer tries to compose only code points with quick check
    // Maybe; that is sound because every second code point is one.
    ASSERT_EQ(nfc_quick_check(second), NFC_QC_MAYBE) << std::hex << second;
  }
}

struct LookupCase {
  std::uint32_t cp;
  std::uint8_t ccc;
  std::uint8_t qc;
  std::vector<std::uint32_t> mapping;  // empty: none
};

TEST(UcdLookups, ClassQuickCheckAndMapping) {
  constexpr std::uint8_t Y = NFC_QC_YES, N = NFC_QC_NO, M = NFC_QC_MAYBE;
  const LookupCase cases[] = {
      {0x0000, 0, Y, {}},
      {0x0041, 0, Y, {}},
      {0x00C0, 0, Y, {0x0041, 0x0300}},  // first decomposition record
      {0x0300, 230, M, {}},              // first class record
      {0x0305, 230, Y, {}},
      {0x0345, 240, M, {}},
      {0x0344, 230, N, {0x0308, 0x0301}},
      {0x0958, 0, N, {0x0915, 0x093C}},
      {0x212B, 0, N, {0x00C5}},
      {0x2126, 0, N, {0x03A9}},
      {0x1F82, 0, Y, {0x1F02, 0x0345}},  // single level: U+1F02 has its own
      {0x1F02, 0, Y, {0x1F00, 0x0300}},
      {0xAC00, 0, Y, {}},  // Hangul syllables are in no table
      {0xAC01, 0, Y, {}},
      {0xD7A3, 0, Y, {}},
      {0x1161, 0, M, {}},
      {0x11A8, 0, M, {}},
      {0x11A7, 0, Y, {}},
      {0x11C3, 0, Y, {}},
      {0x2FA1D, 0, N, {0x2A600}},  // last record of both tables
      {0x10FFFF, 0, Y, {}},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.cp);
    EXPECT_EQ(canonical_combining_class(c.cp), c.ccc);
    EXPECT_EQ(nfc_quick_check(c.cp), c.qc);
    const std::optional<DecompositionMapping> m = decomposition_mapping(c.cp);
    if (c.mapping.empty()) {
      EXPECT_FALSE(m.has_value());
    } else {
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(std::vector<std::uint32_t>(m->cps, m->cps + m->len), c.mapping);
    }
  }
}

TEST(UcdLookups, PrimaryComposite) {
  struct Case {
    std::uint32_t first, second;
    std::optional<std::uint32_t> composite;
  };
  const Case cases[] = {
      {0x0041, 0x030A, 0x00C5},       {0x0041, 0x0300, 0x00C0},
      {0x00C4, 0x0304, 0x01DE},       {0x0B47, 0x0B3E, 0x0B4B},        // two starters
      {0x003C, 0x0338, 0x226E},                                        // first record
      {0x11935, 0x11930, 0x11938},                                     // last record
      {0x0041, 0x0041, std::nullopt}, {0x0300, 0x0041, std::nullopt},  // a pair is ordered
      {0x0308, 0x0301, std::nullopt},  // non-starter decomposition of U+0344
      {0x0915, 0x093C, std::nullopt},  // exclusion U+0958
      {0x1100, 0x1161, std::nullopt},  // Hangul is arithmetic
      {0x0000, 0x0000, std::nullopt}, {0x10FFFF, 0x10FFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(primary_composite(c.first, c.second), c.composite)
        << std::hex << c.first << " " << c.second;
  }
}

struct CompositionRecord {
  std::uint32_t first, second, composite;
};

std::vector<CompositionRecord> composition_records() {
  std::vector<CompositionRecord> records;
  for (std::size_t i = 0; i < T::COMPOSITION_TABLE_COUNT; ++i) {
    const std::size_t o = T::COMPOSITION_TABLE_OFFSET + i * T::COMPOSITION_RECORD_LEN;
    records.push_back({u32le(o), u32le(o + 4), u32le(o + 8)});
  }
  return records;
}

// The normalizer's index must say what the image says, everywhere.
TEST(UcdIndex, AgreesWithTheImageForEveryCodePoint) {
  std::set<std::uint32_t> seconds;
  for (const CompositionRecord& r : composition_records()) seconds.insert(r.second);
  for (std::uint32_t cp = 0; cp < 0x110000; ++cp) {
    const std::uint32_t want = canonical_combining_class(cp) |
                               nfc_quick_check(cp) << UCD_PROPS_QC_SHIFT |
                               (decomposition_mapping(cp).has_value() ? UCD_PROPS_DECOMPOSES : 0);
    const std::uint32_t props = ucd_props(cp);
    ASSERT_EQ(props & ~UCD_PROPS_LIST_MASK, want) << "U+" << std::hex << cp;
    ASSERT_EQ((props & UCD_PROPS_LIST_MASK) != 0, seconds.count(cp) == 1) << "U+" << std::hex << cp;
  }
  EXPECT_EQ(ucd_props(0x110000), 0u);
  EXPECT_EQ(ucd_props(0xFFFFFFFF), 0u);
}

// Every second code point against every first code point of the table and
// its neighbours, and a few code points that are no second at all.
TEST(UcdIndex, CompositionListsAgreeWithTheImage) {
  std::set<std::uint32_t> firsts;
  std::set<std::uint32_t> seconds = {0x0041, 0x0305, 0x1161, 0x11A8, 0x10FFFF};
  for (const CompositionRecord& r : composition_records()) {
    ASSERT_EQ(indexed_primary_composite(r.first, ucd_props(r.second)), r.composite);
    firsts.insert({r.first - 1, r.first, r.first + 1});
    seconds.insert(r.second);
  }
  for (const std::uint32_t second : seconds) {
    for (const std::uint32_t first : firsts) {
      ASSERT_EQ(indexed_primary_composite(first, ucd_props(second)),
                primary_composite(first, second))
          << std::hex << first << " " << second;
    }
  }
}

TEST(UcdLookupsDeathTest, ReadsBeyondTheImageEndTheProcess) {
  // A view shorter than the constants assume: the first probe of the class
  // table (record 1055) already lies beyond it.
  const UcdTables short_view(UCD_IMAGE, 100);
  EXPECT_DEATH(short_view.canonical_combining_class(0x0301),
               "UCD image index out of range: the length is 100 but the offset is 6354");
  const UcdTables no_last_byte(UCD_IMAGE, UCD_IMAGE_LEN - 1);
  EXPECT_DEATH(no_last_byte.primary_composite(0x11935, 0x11930),
               "the length is 59012 but the offset is 59012");
}

TEST(UcdLookupsDeathTest, MappingLongerThanThreeEndsTheProcess) {
  std::vector<std::uint8_t> damaged(UCD_IMAGE, UCD_IMAGE + UCD_IMAGE_LEN);
  damaged[T::DECOMPOSITION_TABLE_OFFSET + 4] = 4;  // U+00C0, the first record
  const UcdTables view(damaged.data(), damaged.size());
  EXPECT_DEATH(view.decomposition_mapping(0x00C0),
               "decomposition length out of range: the largest is 3 but the record says 4");
  EXPECT_TRUE(view.decomposition_mapping(0x00C1).has_value());
}

}  // namespace
}  // namespace vorn::unicode
