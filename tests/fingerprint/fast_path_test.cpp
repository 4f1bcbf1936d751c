// The fingerprint's shortcuts against the plain path on the same inputs: the
// all-ASCII test folded into UTF-8 validation, the ASCII blob built in place,
// lowercasing ASCII blocks, and the signature read straight from the
// canonical text. The plain path: a character-at-a-time lowercase, the word
// list, and the scalar pass over the list's shingle hashes. Stage
// 12-kernels.sh runs this once per kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "reference/blob.h"
#include "reference/canonical.h"
#include "reference/kernels/min_pass.h"
#include "reference/minhash.h"
#include "reference/split_words.h"
#include "reference/utf8.h"
#include "test_util.h"
#include "utf8_oracle.h"
#include "vorn_unicode.h"

namespace vorn {
namespace {

using vorn_test::utf8;

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// One character at a time (the texts below hold no U+03A3, the only
// character whose lowercase depends on its neighbours); ASCII text is in
// NFC, and the non-ASCII characters below are NFC starters.
std::string plain_canonical(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    unicode::decode_utf8(bytes(s), i);
    const Vec<std::uint8_t> one = lowercase_full(bytes(s) + at, i - at);
    out.append(reinterpret_cast<const char*>(one.data()), one.size());
  }
  out.resize(trim_trailing_white_space(bytes(out), out.size()));
  return out + '\n';
}

std::vector<std::uint8_t> plain_blob(const std::string& s) {
  const std::string text = plain_canonical(s);
  const Vec<Word> words = collect_words(bytes(text), text.size());
  std::vector<std::uint64_t> hashes(shingle_count(words.size()));
  shingle_hashes(words.data(), words.size(), hashes.data());
  std::uint64_t slots[SIGNATURE_LEN];
  for (auto& v : slots) v = EMPTY_SLOT;
  kernels::min_pass_scalar(hashes.data(), hashes.size(), minhash_seeds(), slots);
  std::vector<std::uint8_t> out;
  for (const std::uint64_t v : {words.size(), shingle_count(words.size())})
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  out.insert(out.end(), text.begin(), text.end());
  for (const std::uint64_t v : slots)
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  return out;
}

std::vector<std::uint8_t> blob(const std::string& s, bool ascii) {
  const Blob b = build_fingerprint_blob(bytes(s), s.size(), ascii);
  std::vector<std::uint8_t> out(b.data, b.data + b.len);
  platform::release(b.data, b.len, 1);
  return out;
}

// Both ways through the fingerprint, and what validation says of the text.
void expect_plain(const std::string& s) {
  const Utf8Text kind = classify_utf8(bytes(s), s.size());
  bool ascii = true;
  for (const char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  ASSERT_EQ(kind, ascii ? Utf8Text::ascii : Utf8Text::other) << testing::PrintToString(s);
  const std::vector<std::uint8_t> want = plain_blob(s);
  EXPECT_EQ(blob(s, false), want) << testing::PrintToString(s);
  if (ascii) {
    EXPECT_EQ(blob(s, true), want) << testing::PrintToString(s);
  }
}

// 80 bytes of mixed-case ASCII prose: five 16-byte blocks, with word ends
// and white-space runs on and across the block edges.
const std::string kProse =
    "The Quick BROWN fox\tJUMPS  over\n\nthe lazy DOG;   A-Z @[`{ and 0-9 end.  ZZ";

// NUL and other controls are word bytes, DEL too.
constexpr char kControls[] =
    "a\0B \x01"
    "C\x1F d\x7F";

TEST(FastPath, AsciiTextsShorterAndLongerThanABlock) {
  for (const std::string& s :
       {std::string(), std::string("A"), std::string("  "), std::string("A b"),
        std::string("A b C"), std::string(" \tX\n"), std::string("ONE TWO THREE FOUR"),
        std::string(kControls, sizeof kControls - 1), kProse, kProse + kProse + " \v\f\r "}) {
    expect_plain(s);
  }
  // Every length, so that every tail after the last whole block is seen.
  for (std::size_t n = 0; n <= kProse.size(); ++n) expect_plain(kProse.substr(0, n));
}

TEST(FastPath, NonAsciiAtEveryOffsetOfTheBlocks) {
  // A letter that lowercases to two bytes, letters that keep their length,
  // and white space that is not ASCII, each at every byte offset.
  for (const std::string& c : {utf8({0xC0}), utf8({0x391}), utf8({0xA0}), utf8({0x85}),
                               utf8({0x3000}), utf8({0x2029}), utf8({0x1F600})}) {
    for (std::size_t at = 0; at <= kProse.size(); ++at) {
      std::string s = kProse;
      s.insert(at, c);
      expect_plain(s);
    }
  }
}

TEST(FastPath, WhiteSpaceRunsAcrossBlocks) {
  for (std::size_t start = 0; start < 40; ++start) {
    for (const std::size_t run : {1, 15, 17, 33}) {
      std::string s(start, 'W');
      s += std::string(run, start % 2 ? ' ' : '\n');
      s += "Next Words Here";
      expect_plain(s);
      expect_plain(s + std::string(run, ' '));
    }
  }
}

TEST(FastPath, InvalidUtf8InTheAsciiRegionIsFoundAtEveryOffset) {
  for (const std::string& bad : {std::string("\xFF"), std::string("\x80"), std::string("\xC0\x80"),
                                 std::string("\xED\xA0\x80"), std::string("\xE2\x82")}) {
    for (std::size_t at = 0; at <= kProse.size(); ++at) {
      std::string s = kProse;
      s.insert(at, bad);
      ASSERT_FALSE(vorn_test::oracle::well_formed(s));
      EXPECT_EQ(classify_utf8(bytes(s), s.size()), Utf8Text::invalid) << at;
      EXPECT_FALSE(is_well_formed_utf8(bytes(s), s.size())) << at;
    }
  }
}

}  // namespace
}  // namespace vorn
