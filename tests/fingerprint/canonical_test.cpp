/*
 * Tests the reference canonicalizer and word helpers directly: which code points are white space,
 * canonical texts with their word and shingle counts, and the second canonicalization pass.
 * Shortcuts must agree with slower definitions: canonical_fingerprint against a pass plus
 * text_signature, split_words against a per-character splitter, and the keeps flag of
 * lowercase_full against the NFC quick check. Several loops sweep the whole code space, so these
 * tests are slow.
 */
#include "reference/canonical.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference/minhash.h"
#include "reference/split_words.h"
#include "reference/white_space.h"
#include "test_util.h"
#include "vorn_unicode.h"

namespace vorn {
namespace {

using vorn_test::utf8;

std::string str(const Vec<std::uint8_t>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size());
}
const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}
// Runs a single canonicalization pass and returns its text as a string.
std::string canon(const std::string& s) { return str(canonicalize_text(bytes(s), s.size())); }

// The list is ascending, so next advances in step with the sweep, and any code point it misses or
// adds fails at once.
TEST(WhiteSpace, ExactlyThe25CodePoints) {
  const char32_t listed[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                             0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                             0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::size_t next = 0, count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool want = next < std::size(listed) && listed[next] == c;
    if (want) ++next;
    ASSERT_EQ(is_white_space(c), want) << std::hex << static_cast<std::uint32_t>(c);
    count += want ? 1 : 0;
  }
  EXPECT_EQ(count, 25u);
}

// Trailing white space is trimmed and one "\n" appended, but inner white space is kept as is, not
// collapsed. U+200B, U+FEFF and 0x1F are not white space, so they stay inside words. U+2000 and
// U+2001 become U+2002 and U+2003. A word-final capital sigma becomes ς and any other becomes σ.
// U+0130 becomes i plus U+0307.
TEST(Canonical, Texts) {
  struct Case {
    std::string input, want;
    std::uint64_t words;
  } cases[] = {
      {"", "\n", 0},
      {" \t\r\n", "\n", 0},
      {utf8({' ', ' ', 'H', 'e', 'l', 'l', 'o', ',', '\t', 'W', 'O', 'R', 'L', 'D', ' ', 0xA0,
             '\n'}),
       "  hello,\tworld\n", 2},
      {"A b\tC  d ", "a b\tc  d\n", 4},
      {utf8({'a', 0x2028, 'b', 0x85, 'c', 0x3000}), utf8({'a', 0x2028, 'b', 0x85, 'c', '\n'}), 3},
      {utf8({'a', 0x200B}), utf8({'a', 0x200B, '\n'}), 1},
      {"x\x1Fy", "x\x1Fy\n", 1},
      {utf8({0xFEFF, 'A', ' ', 'b'}), utf8({0xFEFF, 'a', ' ', 'b', '\n'}), 2},
      {"a\r\nb", "a\r\nb\n", 2},
      {"a b\r\n", "a b\n", 2},
      {utf8({'a', 0x2000, 'b', 0x2001, 'c'}), utf8({'a', 0x2002, 'b', 0x2003, 'c', '\n'}), 3},
      {utf8({0x130}), utf8({'i', 0x307, '\n'}), 1},
      {utf8({0x1E9E, ' ', 0xDF}), utf8({0xDF, ' ', 0xDF, '\n'}), 2},
      {utf8({0x212A, 0x2126, 0x212B, 0x1FBC}), utf8({'k', 0x3C9, 0xE5, 0x1FB3, '\n'}), 1},
      {utf8({0x1C89, 0xA7CB, 0xA7CE, 0x16EA0, 0x10D50}),
       utf8({0x1C8A, 0x264, 0xA7CF, 0x16EBB, 0x10D70, '\n'}), 1},
      {utf8({0x23A}), utf8({0x2C65, '\n'}), 1},
      {utf8({0x39F, 0x394, 0x39F, 0x3A3, ' ', 0x3A3, 0x39F, 0x3A6, 0x39F, 0x3A3}),
       utf8({0x3BF, 0x3B4, 0x3BF, 0x3C2, ' ', 0x3C3, 0x3BF, 0x3C6, 0x3BF, 0x3C2, '\n'}), 2},
  };
  for (const auto& c : cases) {
    const auto r = canonical_text_with_counts(bytes(c.input), c.input.size());
    EXPECT_EQ(str(r.text), c.want) << testing::PrintToString(c.input);
    EXPECT_EQ(r.word_count, c.words) << testing::PrintToString(c.input);
    EXPECT_EQ(r.shingle_count, shingle_count(c.words));
  }
}

// Lowercasing a capital before a combining mark can expose a pair that NFC composes, so a second
// pass changes the text. In the last case the second pass reorders i, U+0307, U+0316 by combining
// class instead. The loop checks that a signature taken from the once text equals the min-hash of
// the twice text's words.
TEST(Canonical, SecondPassComposesWhatLowercasingExposed) {
  const struct {
    std::string in, once, twice;
  } cases[] = {
      {utf8({'J', 0x30C}), utf8({'j', 0x30C, '\n'}), utf8({0x1F0, '\n'})},
      {utf8({'H', 0x331}), utf8({'h', 0x331, '\n'}), utf8({0x1E96, '\n'})},
      {utf8({'T', 0x308}), utf8({'t', 0x308, '\n'}), utf8({0x1E97, '\n'})},
      {utf8({'W', 0x30A}), utf8({'w', 0x30A, '\n'}), utf8({0x1E98, '\n'})},
      {utf8({'Y', 0x30A}), utf8({'y', 0x30A, '\n'}), utf8({0x1E99, '\n'})},
      {utf8({0x3AA, 0x301}), utf8({0x3CA, 0x301, '\n'}), utf8({0x390, '\n'})},
      {utf8({0x399, 0x308, 0x301}), utf8({0x3CA, 0x301, '\n'}), utf8({0x390, '\n'})},
      {utf8({0x3AB, 0x301}), utf8({0x3CB, 0x301, '\n'}), utf8({0x3B0, '\n'})},
      {utf8({0x391, 0x342}), utf8({0x3B1, 0x342, '\n'}), utf8({0x1FB6, '\n'})},
      {utf8({0x386, 0x345}), utf8({0x3AC, 0x345, '\n'}), utf8({0x1FB4, '\n'})},
      {utf8({0x2126, 0x342}), utf8({0x3C9, 0x342, '\n'}), utf8({0x1FF6, '\n'})},
      {utf8({0x124, 0x331}), utf8({0x125, 0x331, '\n'}), utf8({0x1E96, 0x302, '\n'})},
      {utf8({0x130, 0x316}), utf8({'i', 0x307, 0x316, '\n'}), utf8({'i', 0x316, 0x307, '\n'})},
  };
  for (const auto& c : cases) {
    const std::string once = canon(c.in);
    EXPECT_EQ(once, c.once) << testing::PrintToString(c.in);
    EXPECT_EQ(canon(once), c.twice) << testing::PrintToString(c.in);
    // The signature belongs to the second pass.
    const auto sig = text_signature(bytes(once), once.size());
    const auto words = collect_words(bytes(c.twice), c.twice.size());
    const auto want = minhash_signature(words.data(), words.size());
    EXPECT_EQ(0, std::memcmp(sig.slot, want.slot, sizeof sig.slot));
  }
}

// The fingerprint path skips the second canonicalization when the canonical
// text passes the NFC quick check; that relies on lowercasing every code point
// being idempotent.
TEST(Canonical, LowercasingIsIdempotentOnEveryCodePoint) {
  // Surrogates are skipped. A mapping may give up to two code points, and each must lowercase to
  // exactly itself.
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::uint32_t once[2];
    const int n = unicode::lowercase_mapping(cp, once);
    for (int k = 0; k < n; ++k) {
      std::uint32_t twice[2];
      ASSERT_EQ(unicode::lowercase_mapping(once[k], twice), 1) << std::hex << cp;
      ASSERT_EQ(twice[0], once[k]) << std::hex << cp;
    }
  }
}

// The three inputs cover sigma, a pair the second pass composes, a pair it reorders, and plain
// ASCII.
TEST(Canonical, SignatureShortcutMatchesFullSecondPass) {
  for (const std::string& in :
       {utf8({'A', 'b', ' ', 0xC5, ' ', 0x3A3, 0x391, 0x3A3}),
        utf8({'J', 0x30C, ' ', 'x', ' ', 0x130, 0x316}), std::string("plain ascii words here")}) {
    const std::string once = canon(in);
    const auto fast = canonical_fingerprint(bytes(in), in.size());
    const auto full = text_signature(bytes(once), once.size());
    EXPECT_EQ(str(fast.text), once) << in;
    EXPECT_EQ(fast.word_count, count_words(bytes(once), once.size())) << in;
    EXPECT_EQ(0, std::memcmp(fast.signature.slot, full.slot, sizeof full.slot)) << in;
  }
}

// The block-wise ASCII path of split_words against a character-by-character
// splitter, on text mixing ASCII blocks, all the white space and other scripts
// at every alignment.
TEST(Canonical, SplitWordsMatchesCharacterByCharacter) {
  // The fixed seed makes each run repeat the same 2000 texts, each built from up to 79 pieces.
  std::mt19937_64 rng(7);
  const std::string pieces[] = {
      "a",          "bc",           " ",           "\t",           "\n",        "\r", "\v",
      "\f",         "\x1F",         "\x7F",        "\x08",         "\x0E",      "!",  utf8({0x85}),
      utf8({0xA0}), utf8({0x3000}), utf8({0x3B1}), utf8({0x200B}), "longerword"};
  for (int iter = 0; iter < 2000; ++iter) {
    std::string t;
    const int n = static_cast<int>(rng() % 80);
    for (int k = 0; k < n; ++k) t += pieces[rng() % std::size(pieces)];
    std::vector<std::string> want;
    std::string cur;
    // The reference splitter decodes one code point at a time, ends a word at white space and
    // appends the other bytes as they are.
    for (std::size_t i = 0; i < t.size();) {
      const std::size_t at = i;
      const std::uint32_t c = unicode::decode_utf8(bytes(t), i);
      if (is_white_space(c)) {
        if (!cur.empty()) want.push_back(cur);
        cur.clear();
      } else {
        cur.append(t, at, i - at);
      }
    }
    if (!cur.empty()) want.push_back(cur);
    std::vector<std::string> got;
    split_words(bytes(t), t.size(),
                [&](Word w) { got.emplace_back(reinterpret_cast<const char*>(w.data), w.len); });
    ASSERT_EQ(got, want) << testing::PrintToString(t);
    ASSERT_EQ(count_words(bytes(t), t.size()), want.size());
  }
}

// The fingerprint path trusts lowercase_full's report that text which passed
// the NFC quick check still passes it; check the report on every code point
// after a starter and after a mark.
TEST(Canonical, LowercaseReportsWhenItMayBreakTheQuickCheck) {
  // ASCII is skipped. Each code point is tried after a starter and between the marks U+0301 and
  // U+0316, but only texts that already pass the quick check count. Whenever keeps is set, the
  // lowered text must still pass.
  for (std::uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    for (const std::string& text : {utf8({'x', cp}), utf8({0x301, cp, 0x316})}) {
      if (!unicode::passes_nfc_quick_check(bytes(text), text.size())) continue;
      bool keeps = false;
      const auto lowered = lowercase_full(bytes(text), text.size(), keeps);
      if (keeps) {
        ASSERT_TRUE(unicode::passes_nfc_quick_check(lowered.data(), lowered.size()))
            << std::hex << cp;
      }
    }
  }
  // Lowering U+0130 before U+0316 gives i, U+0307, U+0316, which are out of canonical order, so
  // keeps must end false. It starts true so that the call must clear it.
  bool keeps = true;
  const std::string dotted = utf8({0x130, 0x316});
  lowercase_full(bytes(dotted), dotted.size(), keeps);
  EXPECT_FALSE(keeps);
}

TEST(Canonical, TrimAndWords) {
  const std::string s = utf8({' ', 'a', 0x3000, 'b', 0x85, ' ', 0x2029});
  // The result is the length up to the last non-white byte, which is just past "b". A text of only
  // white space trims to 0.
  EXPECT_EQ(trim_trailing_white_space(bytes(s), s.size()), s.find("b") + 1);
  EXPECT_EQ(trim_trailing_white_space(bytes(" \t"), 2), 0u);
  // U+3000 and U+0085 separate "a" from "b", and the leading space yields no empty word.
  const auto words = collect_words(bytes(s), s.size());
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].data, bytes(s) + 1);  // views, not copies
  EXPECT_EQ(words[1].len, 1u);
}

}  // namespace
}  // namespace vorn
