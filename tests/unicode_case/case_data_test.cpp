// The case tables on their own, and lowercase_full over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_test_util.h"
#include "vorn_unicode.h"

namespace {

using vorn_case_test::lower;
using vorn_case_test::utf8;

std::vector<std::uint32_t> mapping(std::uint32_t cp) {
  std::uint32_t out[2] = {0xDEAD, 0xDEAD};
  const int n = vorn::unicode::lowercase_mapping(cp, out);
  if (n < 1 || n > 2) return {};
  return std::vector<std::uint32_t>(out, out + n);
}

TEST(CaseData, LowercaseMapping) {
  const struct {
    std::uint32_t cp;
    std::vector<std::uint32_t> want;
  } cases[] = {
      // ASCII: only A to Z change; the neighbours of the range stay.
      {'@', {'@'}},
      {'A', {'a'}},
      {'Z', {'z'}},
      {'[', {'['}},
      {'a', {'a'}},
      // No Turkish or Lithuanian tailoring.
      {'I', {'i'}},
      {0xCC, {0xEC}},
      {0x130, {'i', 0x307}},
      // Sigma maps to the plain small form; Final_Sigma is the caller's.
      {0x3A3, {0x3C3}},
      {0x3C2, {0x3C2}},
      {0x1E9E, {0xDF}},
      {0xDF, {0xDF}},
      {0x212A, {'k'}},
      {0x2126, {0x3C9}},
      {0x212B, {0xE5}},
      {0x1FBC, {0x1FB3}},
      {0x1F88, {0x1F80}},
      {0x23A, {0x2C65}},
      {0x2C6F, {0x250}},
      {0x1C5, {0x1C6}},
      // Added in Unicode 16.0 and 17.0.
      {0x1C89, {0x1C8A}},
      {0xA7CB, {0x264}},
      {0xA7CE, {0xA7CF}},
      {0x16EA0, {0x16EBB}},
      {0x10D50, {0x10D70}},
      // Supplementary planes, the last mapping, and the ends of the range.
      {0x10400, {0x10428}},
      {0x1E921, {0x1E943}},
      {0x1E922, {0x1E922}},
      {0xD800, {0xD800}},
      {0x10FFFF, {0x10FFFF}},
      {0x110000, {0x110000}},
      {0xFFFFFFFF, {0xFFFFFFFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(mapping(c.cp), c.want) << std::hex << c.cp;
}

TEST(CaseData, AsciiProperties) {
  const std::string ignorable = "'.:^`";
  for (std::uint32_t cp = 0; cp < 0x80; ++cp) {
    const bool letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    EXPECT_EQ(vorn::unicode::is_cased(cp), letter) << cp;
    EXPECT_EQ(vorn::unicode::is_case_ignorable(cp),
              ignorable.find(static_cast<char>(cp)) != std::string::npos)
        << cp;
  }
}

TEST(CaseData, Properties) {
  const struct {
    std::uint32_t cp;
    bool cased, ignorable;
  } cases[] = {
      {0xAA, true, false},       // Other_Lowercase
      {0x1C5, true, false},      // titlecase letter
      {0x2160, true, false},     // Other_Uppercase number
      {0x24B6, true, false},     // Other_Uppercase symbol
      {0x3A3, true, false},      // capital sigma itself
      {0x10400, true, false},    // supplementary plane
      {0xAD, false, true},       // Cf
      {0xB7, false, true},       // MidLetter
      {0x2019, false, true},     // MidNumLet
      {0x301, false, true},      // Mn
      {0x2B9, false, true},      // Lm, not cased
      {0x1F3FB, false, true},    // Sk
      {0xE0001, false, true},    // Cf in plane 14
      {0xE01EF, false, true},    // last variation selector
      {0x2B0, true, true},       // Lm with Other_Lowercase
      {0x345, true, true},       // Mn with Other_Lowercase
      {0x1E06D, true, true},     // the last one that is both
      {0x20, false, false},      // space
      {0x3000, false, false},    // ideographic space
      {0x4E00, false, false},    // ideograph
      {0xD800, false, false},    // surrogate
      {0xE01F0, false, false},   // unassigned, after the selectors
      {0x10FFFF, false, false},  // last code point
      {0x110000, false, false},  // beyond the range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vorn::unicode::is_cased(c.cp), c.cased) << std::hex << c.cp;
    EXPECT_EQ(vorn::unicode::is_case_ignorable(c.cp), c.ignorable) << std::hex << c.cp;
  }
}

TEST(LowercaseFull, FinalSigma) {
  for (const auto& c : vorn_case_test::sigma_cases()) {
    EXPECT_EQ(lower(c.in), c.want) << testing::PrintToString(c.in);
  }
}

// Mappings that lengthen or shorten the text, mixed with ASCII runs long
// enough for the block-wise path, so the output buffer has to grow and
// shrink its share mid-way.
TEST(LowercaseFull, LengthChangingMappings) {
  std::string in, want;
  for (int i = 0; i < 300; ++i) {
    in += "ABCDEFGHIJKLMNOPQRSTU";
    want += "abcdefghijklmnopqrstu";
    in += utf8({0x130, 0x23A, 0x2C6F, 0x3A3});
    want += utf8({'i', 0x307, 0x2C65, 0x250, 0x3C3});  // a letter follows
  }
  for (int i = 0; i < 1000; ++i) {
    in += utf8({0x130});
    want += utf8({'i', 0x307});
  }
  const std::string got = lower(in);
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "first difference at byte " << (diff.first - got.begin());
  EXPECT_EQ(lower(""), "");
}

}  // namespace
