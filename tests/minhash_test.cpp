/*
 * Checks the reference MinHash against a plain oracle and against fixed values. words_of wraps
 * strings as Word views and sig_of hashes them into a signature. The tests cover the seed table,
 * every slot on random lists, single window hashes, pinned slots, window-set behaviour and shingle
 * counts.
 */
#include "reference/minhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "minhash_oracle.h"
#include "reference/similarity.h"

namespace vorn {
namespace {

// Each Word points into its string's bytes, so ws must outlive the result.
std::vector<Word> words_of(const std::vector<std::string>& ws) {
  std::vector<Word> out;
  for (const auto& w : ws)
    out.push_back({reinterpret_cast<const std::uint8_t*>(w.data()), w.size()});
  return out;
}

Signature sig_of(const std::vector<std::string>& ws) {
  const auto w = words_of(ws);
  return minhash_signature(w.data(), w.size());
}

// Every seed and every slot against the plain oracle, on word lists short
// and long, with bytes above 0x7F and repeated windows.
TEST(MinHash, SeedsAndSignaturesMatchThePlainOracle) {
  namespace oracle = vorn_test::oracle;
  EXPECT_EQ(std::vector<std::uint64_t>(minhash_seeds(), minhash_seeds() + SIGNATURE_LEN),
            oracle::seeds());
  std::mt19937_64 rng(314);
  for (std::size_t n : {0, 1, 2, 3, 4, 7, 100, 257, 1000}) {
    std::vector<std::string> text;
    for (std::size_t i = 0; i < n; ++i) {
      std::string w(1 + rng() % 9, ' ');
      // Every third word draws from only four byte values so windows repeat; the others span 0x21
      // up to 0xFF.
      for (auto& c : w) c = static_cast<char>(0x21 + rng() % (i % 3 == 0 ? 4 : 0xDF));
      text.push_back(w);
    }
    const Signature got = sig_of(text);
    EXPECT_EQ(std::vector<std::uint64_t>(got.slot, got.slot + SIGNATURE_LEN),
              oracle::signature(text))
        << n << " words";
  }
}

TEST(MinHash, ShingleHashes) {
  const std::vector<std::string> abcd = {"a", "b", "c", "d"};
  const auto w = words_of(abcd);
  // Three-word windows from a b c d: offset 0 is abc and offset 1 is bcd.
  EXPECT_EQ(shingle_hash(w.data(), 3), 0x69CF480885AD45AFull);
  EXPECT_EQ(shingle_hash(w.data() + 1, 3), 0x3B8305711DA52428ull);
  const std::vector<std::string> hw = {"hello", "world"};
  const auto h = words_of(hw);
  EXPECT_EQ(shingle_hash(h.data(), 1), 0xA430D84680AABD0Bull);
  EXPECT_EQ(shingle_hash(h.data(), 2), 0x779A65E7023CD2E7ull);
}

TEST(MinHash, WorkedExamples) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::pair<int, std::uint64_t>> slots;
  } cases[] = {
      {{"a", "b", "c", "d"},
       {{0, 0x0473D7FA0555F3E0ull},
        {1, 0x0A4C3F3462C0E7F3ull},
        {2, 0x4DC295958376177Eull},
        {3, 0x49B2F88226F6C700ull},
        {127, 0x2AB3465AF022EF43ull}}},
      {{"hello"},
       {{0, 0x4CD2B9DAF01E849Eull},
        {1, 0x1640820F28F38CAEull},
        {2, 0x24C2AFA547E0A003ull},
        {3, 0x1CF65D23C58B40F7ull},
        {127, 0x271AB7089F738CB7ull}}},
      {{"hello", "world"}, {{0, 0x874ABFA79ECB4289ull}, {127, 0x74A0D94C5F904CFFull}}},
  };
  for (const auto& c : cases) {
    const Signature s = sig_of(c.words);
    for (auto [i, v] : c.slots) EXPECT_EQ(s.slot[i], v) << c.words[0] << " slot " << i;
  }
  // With no window to lower any minimum, every slot stays at the largest 64-bit value.
  const Signature none = minhash_signature(nullptr, 0);
  for (auto v : none.slot) EXPECT_EQ(v, 0xFFFFFFFFFFFFFFFFull);
}

// Compares every slot at once as raw bytes.
bool same(const Signature& a, const Signature& b) {
  return std::memcmp(a.slot, b.slot, sizeof a.slot) == 0;
}

TEST(MinHash, WindowsAreSetsInOrder) {
  // abc bca cab abc has the same window set as abc bca cab.
  EXPECT_TRUE(same(sig_of({"a", "b", "c", "a", "b", "c"}), sig_of({"a", "b", "c", "a", "b"})));
  // Word order inside a window changes the hash, and so do word boundaries on the next line.
  EXPECT_FALSE(same(sig_of({"a", "b", "c"}), sig_of({"c", "b", "a"})));
  EXPECT_FALSE(same(sig_of({"ab", "c"}), sig_of({"a", "bc"})));
  // Precomposed and combining forms are different bytes, hence different words.
  EXPECT_FALSE(same(sig_of({"\xC3\xA9"}), sig_of({"e\xCC\x81"})));
}

TEST(MinHash, ShingleCounts) {
  // Three words give one window and each extra word one more; one or two words still give a single
  // window.
  const std::uint64_t want[] = {0, 1, 1, 1, 2, 3};
  for (std::uint64_t n = 0; n < 6; ++n) EXPECT_EQ(shingle_count(n), want[n]) << n;
}

}  // namespace
}  // namespace vorn
