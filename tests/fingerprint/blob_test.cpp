/*
 * Checks the bytes of fingerprint blobs, read through the vorn_test::fingerprint helper and its
 * words, shingles, text and slot accessors. A blob is an 8-byte header, then the canonical text
 * ending in a newline, then 128 little-endian 64-bit slots, 1024 bytes in all. Worked inputs fix
 * exact lengths, counts and slot values. Equivalent spellings must give identical blobs, and
 * inputs needing a second canonicalization keep first-pass text with a second-pass signature.
 */
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using vorn_test::fingerprint;
using vorn_test::utf8;

// Writes two lowercase digits per byte, high nibble first, so byte runs can be compared against
// literal strings.
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// White space alone, U+3000 and U+2028 included, canonicalizes to a single "\n". The header is
// zero and every signature byte is 0xFF: 8 + 1 + 1024 = 1033.
TEST(Blob, EmptyTextAndWhiteSpaceOnly) {
  for (const std::string& input : {std::string(), std::string("  \t\n"), utf8({0x3000, 0x2028})}) {
    const auto f = fingerprint(input);
    ASSERT_EQ(f.status, VORN_TEXT_OK);
    ASSERT_EQ(f.blob.size(), 1033u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.blob[static_cast<std::size_t>(i)], 0);
    EXPECT_EQ(f.blob[8], 0x0A);
    for (std::size_t i = 9; i < f.blob.size(); ++i) ASSERT_EQ(f.blob[i], 0xFF);
  }
  // A null pointer with length 0 is the empty text too.
  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  ASSERT_EQ(vorn_text_fingerprint(nullptr, 0, &blob, &len), VORN_TEXT_OK);
  EXPECT_EQ(len, 1033u);
  vorn_text_free(blob, len);
}

// blob_len is 8 + text bytes + 1024. The first case has a 20-byte text (40 hex digits), giving
// 1052; the J-caron case has 4 bytes, giving 1036.
TEST(Blob, WorkedExamples) {
  struct Case {
    std::string input;
    std::size_t blob_len;
    std::uint32_t words, shingles;
    std::string text_hex;
    std::vector<std::pair<int, std::uint64_t>> slots;
  } cases[] = {
      {"The quick brown fox",
       1052,
       4,
       2,
       "74686520717569636b2062726f776e20666f780a",
       {{0, 0xD4004A692A122D3Cull}, {1, 0xABF7423C84882ABDull}, {127, 0x560D7BC06028E699ull}}},
      {"  Hello   World \t\n ",
       1048,
       2,
       1,
       "202068656c6c6f202020776f726c640a",
       {{0, 0x874ABFA79ECB4289ull}}},
      {"A b\tC  d ", 1041, 4, 2, "61206209632020640a", {{0, 0x0473D7FA0555F3E0ull}}},
      // J + combining caron has no precomposed form; the second canonicalization
      // composes j + caron, so the signature is that of U+01F0.
      {"J\xCC\x8C", 1036, 1, 1, "6acc8c0a", {{0, 0x09253D72EC13E6B7ull}}},
  };
  for (const auto& c : cases) {
    const auto f = fingerprint(c.input);
    ASSERT_EQ(f.status, VORN_TEXT_OK) << c.input;
    EXPECT_EQ(f.blob.size(), c.blob_len) << c.input;
    EXPECT_EQ(f.words(), c.words) << c.input;
    EXPECT_EQ(f.shingles(), c.shingles) << c.input;
    EXPECT_EQ(hex(f.text()), c.text_hex) << c.input;
    for (auto [i, v] : c.slots) EXPECT_EQ(f.slot(i), v) << c.input << " slot " << i;
  }
  // Slot 0 is stored little-endian right after the text.
  const auto f = fingerprint("The quick brown fox");
  // Slot 0 begins after the 8-byte header and the 20-byte text, at offset 28, least significant
  // byte first.
  EXPECT_EQ(hex(std::string(f.blob.begin() + 28, f.blob.begin() + 36)), "3c2d122a694a00d4");
}

// Whole blobs are compared, text included, so case, trailing white space and precomposed versus
// decomposed forms must already be folded in the stored text.
TEST(Blob, EquivalentInputsGiveIdenticalBlobs) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Hello World foo", "hELLO wORLD FOO"},
      {"Hello World foo", "Hello World foo \t\r\n\xC2\xA0"},
      {utf8({0xE9, 't', 0xE9, ' ', 'c', 'a', 'f', 0xE9}),
       utf8({'e', 0x301, 't', 'e', 0x301, ' ', 'c', 'a', 'f', 'e', 0x301})},
      {utf8({0x1EA0, ' ', 0x1F82}), utf8({'A', 0x323, ' ', 0x3B1, 0x313, 0x300, 0x345})},
  };
  for (const auto& [a, b] : pairs) {
    const auto fa = fingerprint(a), fb = fingerprint(b);
    ASSERT_EQ(fa.status, VORN_TEXT_OK);
    EXPECT_EQ(fa.blob, fb.blob) << a << " vs " << b;
  }
}

TEST(Blob, TwoPassInputsKeepOnePassTextAndTwoPassSignature) {
  // Blob for J+caron holds j+caron but the signature of U+01F0.
  const auto decomposed = fingerprint("J\xCC\x8C");
  const auto composed = fingerprint(utf8({0x1F0}));
  EXPECT_EQ(decomposed.text(), "j\xCC\x8C\n");
  EXPECT_EQ(composed.text(), utf8({0x1F0, '\n'}));
  EXPECT_EQ(decomposed.signature(), composed.signature());
}

// NUL is not white space, so "a\0b" is one word and is kept in the text.
TEST(Blob, NulByteIsAnOrdinaryCharacter) {
  const auto f = fingerprint(std::string("a\0b c", 5));
  ASSERT_EQ(f.status, VORN_TEXT_OK);
  EXPECT_EQ(f.words(), 2u);
  EXPECT_EQ(f.text(), std::string("a\0b c\n", 6));
}

}  // namespace
