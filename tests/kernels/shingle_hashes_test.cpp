// The interleaved shingle hashing against FNV-1a over each window's text,
// built the plain way.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "minhash_oracle.h"
#include "reference/minhash.h"

namespace vorn {
namespace {

TEST(ShingleHashes, MatchWindowByWindowHashing) {
  std::mt19937_64 rng(99);
  // Word counts around the one- and two-word cases and longer lists; bytes
  // above 0x7F catch a sign-extended load, long words a lost chain.
  for (std::size_t n : {0, 1, 2, 3, 4, 5, 17, 500}) {
    std::vector<std::string> text;
    for (std::size_t i = 0; i < n; ++i) {
      std::string w(1 + rng() % (i % 50 == 7 ? 300 : 12), ' ');
      for (auto& c : w) c = static_cast<char>(0x21 + rng() % 0xDF);
      text.push_back(w);
    }
    std::vector<Word> words;
    for (const auto& w : text)
      words.push_back({reinterpret_cast<const std::uint8_t*>(w.data()), w.size()});
    const std::vector<std::uint64_t> want = vorn_test::oracle::shingle_hashes(text);
    ASSERT_EQ(shingle_count(n), want.size()) << n;
    std::vector<std::uint64_t> got(want.size());
    shingle_hashes(words.data(), words.size(), got.data());
    EXPECT_EQ(got, want) << n << " words";
  }
}

}  // namespace
}  // namespace vorn
