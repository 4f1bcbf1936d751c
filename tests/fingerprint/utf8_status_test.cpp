/*
 * Checks the status vorn_text_fingerprint reports against the reference well-formedness oracle,
 * first on fixed malformed and well-formed samples, then on argument errors, then on random byte
 * strings. The random run also checks the shape of each successful blob: its text is well-formed,
 * ends in a single line feed with no white space before it, and its word and shingle counts match
 * a count made here.
 */
#include <gtest/gtest.h>

#include <random>

#include "test_util.h"
#include "utf8_oracle.h"

namespace {

using vorn_test::oracle::well_formed;

TEST(Utf8Status, MalformedClasses) {
  // Each sample is run through the oracle first, so a sample that is in fact well-formed stops the
  // test instead of passing it.
  const std::string bad[] = {
      "\xFF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xE0\x80\xAF",
      "\xED\xA0\x80",
      "\xED\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xF0\x80\x80\x80",
      "\xE2\x82",
      "abc\xE2\x82",
      "\x80",
      "a\xBF"
      "b",
      "\xC3",
      "\xF0\x9F\x98",
  };
  for (const auto& s : bad) {
    ASSERT_FALSE(well_formed(s));
    EXPECT_EQ(vorn_test::fingerprint(s).status, VORN_TEXT_INVALID_UTF8)
        << testing::PrintToString(s);
  }
  // The lone NUL is built with std::string(1, '\0') because a string literal would end at that
  // byte and leave an empty string.
  const std::string good[] = {
      "\xEF\xBB\xBF"
      "bom",
      "\xED\x9F\xBF",
      "\xEE\x80\x80",
      "\xF4\x8F\xBF\xBF",
      "\xF0\x90\x80\x80",
      std::string(1, '\0')};
  for (const auto& s : good) {
    EXPECT_EQ(vorn_test::fingerprint(s).status, VORN_TEXT_OK) << testing::PrintToString(s);
  }
}

TEST(Utf8Status, ArgumentsAreCheckedFirstAndOutputsKeptOnFailure) {
  const std::uint8_t bad[] = {0xFF};
  // Sentinel values that no call would write, so the checks below can see that failing calls leave
  // both outputs unchanged.
  std::uint8_t* blob = reinterpret_cast<std::uint8_t*>(0x1234);
  std::size_t len = 77;
  // Each null pointer gives INVALID_ARGUMENT even though the byte 0xFF is also invalid, so
  // arguments are checked before the text.
  EXPECT_EQ(vorn_text_fingerprint(bad, 1, nullptr, &len), VORN_TEXT_INVALID_ARGUMENT);
  EXPECT_EQ(vorn_text_fingerprint(bad, 1, &blob, nullptr), VORN_TEXT_INVALID_ARGUMENT);
  EXPECT_EQ(vorn_text_fingerprint(nullptr, 5, &blob, &len), VORN_TEXT_INVALID_ARGUMENT);
  EXPECT_EQ(vorn_text_fingerprint(bad, 1, &blob, &len), VORN_TEXT_INVALID_UTF8);
  EXPECT_EQ(blob, reinterpret_cast<std::uint8_t*>(0x1234));
  EXPECT_EQ(len, 77u);
}

// Any byte string gets -2 exactly when it is not well-formed; otherwise a blob
// whose text is well-formed, ends in one line feed, and whose counts match.
TEST(Utf8Status, RandomBytesProperty) {
  // A fixed seed makes the 3000 inputs the same on every run, so a failure can be reproduced.
  std::mt19937_64 rng(20261215);
  const std::string pieces[] = {"a",
                                " ",
                                "\t",
                                "\xC3\xA9",
                                "\xCE\xA3",
                                "\xE2\x80\xA8",
                                "\xCC\x81",
                                "\xF0\x9F\x98\x80",
                                "\xED\xA0\x80",
                                "\xC0",
                                "\x80",
                                "\xE1\x84\x80",
                                "\xE1\x85\xA1",
                                "\xC4\xB0",
                                "\xFF",
                                "Z",
                                "\n"};
  for (int iter = 0; iter < 3000; ++iter) {
    std::string s;
    const int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) {
      // About one byte in four is fully random; the rest are pieces, which mix valid characters,
      // white space and malformed sequences.
      if (rng() % 4 == 0) {
        s += static_cast<char>(rng() & 0xFF);
      } else {
        s += pieces[rng() % std::size(pieces)];
      }
    }
    const auto f = vorn_test::fingerprint(s);
    if (!well_formed(s)) {
      ASSERT_EQ(f.status, VORN_TEXT_INVALID_UTF8) << testing::PrintToString(s);
      continue;
    }
    ASSERT_EQ(f.status, VORN_TEXT_OK) << testing::PrintToString(s);
    const std::string t = f.text();
    ASSERT_TRUE(well_formed(t));
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(t.back(), '\n');
    // Trailing white space must be trimmed before the final line feed, so the byte before it is
    // neither ASCII white space nor the end of U+2028.
    if (t.size() >= 2) {
      const auto last = static_cast<unsigned char>(t[t.size() - 2]);
      ASSERT_FALSE(last == ' ' || (last >= 9 && last <= 13) || t.ends_with("\xE2\x80\xA8\n"))
          << testing::PrintToString(s);
    }
    std::uint32_t words = 0;
    bool in_word = false;
    // Counts words over all but the final line feed: each non-space byte that follows a space or
    // the start begins a new word.
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      const auto c = static_cast<unsigned char>(t[i]);
      // Only ASCII white space and U+2028 occur among the pieces.
      const bool space =
          c == ' ' || (c >= 9 && c <= 13) || (c == 0xE2 && t.compare(i, 3, "\xE2\x80\xA8") == 0);
      if (space) {
        in_word = false;
        // Skips the two remaining bytes of U+2028 so that its continuation bytes are not counted
        // as a word.
        if (c == 0xE2) i += 2;
      } else if (!in_word) {
        in_word = true;
        ++words;
      }
    }
    ASSERT_EQ(f.words(), words) << testing::PrintToString(s);
    // No words give 0 shingles, one or two give 1, and more give words - 2; for example, 5 words
    // give 3.
    ASSERT_EQ(f.shingles(), words == 0 ? 0u : (words <= 2 ? 1u : words - 2));
  }
}

}  // namespace
