// The interleaved shingle hashing against FNV-1a over each window's text,
// built the plain way.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference/minhash.h"

namespace vorn {
namespace {

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

std::vector<std::uint64_t> oracle(const std::vector<std::string>& words) {
  std::vector<std::uint64_t> out;
  const std::size_t k = words.size() < 3 ? words.size() : 3;
  for (std::size_t j = 0; k > 0 && j + k <= words.size(); ++j) {
    std::string text = words[j];
    for (std::size_t w = 1; w < k; ++w) text += ' ' + words[j + w];
    out.push_back(fnv1a(text));
  }
  return out;
}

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
    const std::vector<std::uint64_t> want = oracle(text);
    ASSERT_EQ(shingle_count(n), want.size()) << n;
    std::vector<std::uint64_t> got(want.size());
    shingle_hashes(words.data(), words.size(), got.data());
    EXPECT_EQ(got, want) << n << " words";
  }
}

}  // namespace
}  // namespace vorn
