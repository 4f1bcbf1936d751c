// The banding choice and band keys must equal the written definition
// (docs/banding.md): tests/data/banding_vectors.txt, the table every
// implementation's tests read.
#include "banding.h"

#include <gtest/gtest.h>
#include <vorn/neardup.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "components.h"

namespace vorn::neardup {
namespace {

Signature ramp() {
  Signature s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = i * 0x9E3779B97F4A7C15ULL;
  return s;
}

// One line of tests/data/banding_vectors.txt, split at spaces.
std::vector<std::vector<std::string>> vector_lines(const std::string& kind) {
  std::ifstream in(VORN_BANDING_VECTORS);
  EXPECT_TRUE(in) << "cannot read " << VORN_BANDING_VECTORS;
  std::vector<std::vector<std::string>> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string f; fields >> f;) row.push_back(f);
    if (!row.empty() && row[0] == kind) out.push_back(row);
  }
  return out;
}

TEST(Banding, ChoiceForThresholds) {
  const auto rows = vector_lines("choice");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 4u);
    const Banding b = choose_banding(std::stod(r[1]));
    EXPECT_EQ(std::make_pair(b.bands, b.rows),
              std::make_pair(static_cast<std::uint32_t>(std::stoul(r[2])),
                             static_cast<std::uint32_t>(std::stoul(r[3]))))
        << "threshold " << r[1];
  }
}

TEST(Banding, KeyVectors) {
  Signature empty;
  empty.fill(~std::uint64_t{0});
  const auto rows = vector_lines("key");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 6u);
    const auto rows_per_band = static_cast<std::uint32_t>(std::stoul(r[2]));
    const auto band = static_cast<std::uint32_t>(std::stoul(r[4]));
    EXPECT_EQ(band_key(r[3] == "empty" ? empty : ramp(), band, rows_per_band),
              std::stoull(r[5], nullptr, 16))
        << r[1] << " x " << r[2] << " " << r[3] << " band " << r[4];
  }
}

TEST(Banding, CollisionCurveEnds) {
  EXPECT_EQ(band_collision_probability(0.0, {14, 9}), 0.0);
  EXPECT_EQ(band_collision_probability(1.0, {14, 9}), 1.0);
  EXPECT_NEAR(band_collision_probability(0.8, {14, 9}), 0.86704, 1e-5);
}

std::vector<std::uint32_t> everyone(std::size_t n) {
  std::vector<std::uint32_t> out(n);
  for (std::uint32_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

using IndexPairs = std::set<std::pair<std::uint32_t, std::uint32_t>>;

IndexPairs as_set(const std::vector<DocPair>& pairs) {
  IndexPairs got;
  for (const auto& p : pairs) got.emplace(p.first, p.second);
  return got;
}

// Documents that agree on one band only are candidates; with a band key per
// band index, equal slots in different bands are not.
TEST(Banding, CandidatesShareABand) {
  std::vector<Signature> sigs(4, ramp());
  for (std::size_t i = 9; i < 128; ++i) sigs[1][i] += 1;  // only band 0 (14 x 9) as doc 0
  for (std::size_t i = 0; i < 128; ++i) sigs[2][i] += 2;  // nothing in common with 0 and 1 ...
  for (std::size_t i = 0; i < 9; ++i) sigs[2][i] = sigs[0][9 + i];  // ... but band 1's values
  sigs[3] = sigs[2];
  std::size_t made = 0;
  const PairCheck all = [](DocPair&) { return true; };
  EXPECT_EQ(as_set(banded_pairs(sigs, everyone(4), {14, 9}, all, 2, made)),
            (IndexPairs{{0, 1}, {2, 3}}));
  EXPECT_EQ(made, 2u);  // 2 and 3 agree in every band, yet make one candidate
  std::size_t compared = 0;
  EXPECT_EQ(all_pairs(everyone(4), all, 3, compared).size(), 6u);
  EXPECT_EQ(compared, 6u);
}

// Copies collapse onto their first document, whatever order hashing sees and
// whichever digest groups them; a slot past the last band still tells two
// signatures apart.
TEST(Banding, CopiesCollapseOntoTheFirst) {
  Signature other = ramp(), tail = ramp();
  other[5] += 1;
  tail[127] += 1;
  const std::vector<Signature> sigs{other, ramp(), other, ramp(), tail, ramp(), Signature{}, tail};
  const std::vector<std::uint32_t> expected{0, 1, 0, 1, 4, 1, 6, 4};
  EXPECT_EQ(representatives(sigs, 2), expected);
  std::vector<std::uint64_t> plain, keyed;
  for (const auto& sig : sigs) {
    std::uint64_t keys[14];
    band_keys_of(sig, {14, 9}, keys);
    plain.push_back(signature_digest(sig));
    keyed.push_back(keyed_digest(sig, {14, 9}, keys));
  }
  EXPECT_EQ(representatives(sigs, 2, plain), expected);
  EXPECT_EQ(representatives(sigs, 2, keyed), expected);
  EXPECT_NE(keyed[1], keyed[4]);
}

// On signatures that share bands in many ways, the banded search makes each
// pair that shares a band exactly once, and the linear search makes a subset
// of them with at most one pair per member and band.
TEST(Banding, EachCandidateOnceAndPivotsASubset) {
  std::vector<Signature> sigs(60, ramp());
  std::uint64_t x = 12345;
  for (std::size_t d = 0; d < sigs.size(); ++d) {
    for (std::size_t band = 0; band < 14; ++band) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      const std::uint64_t variant = (x >> 60) % 3;  // three values per band
      for (std::size_t k = 0; k < 9; ++k) sigs[d][band * 9 + k] += variant;
    }
  }
  IndexPairs model;
  for (std::uint32_t a = 0; a < sigs.size(); ++a) {
    for (std::uint32_t b = a + 1; b < sigs.size(); ++b) {
      for (std::uint32_t band = 0; band < 14; ++band) {
        if (band_key(sigs[a], band, 9) == band_key(sigs[b], band, 9)) model.emplace(a, b);
      }
    }
  }
  std::vector<std::size_t> calls(1, 0);
  std::mutex mutex;
  const PairCheck count_calls = [&](DocPair&) {
    std::lock_guard lock(mutex);
    ++calls[0];
    return true;
  };
  std::size_t made = 0;
  const auto banded = banded_pairs(sigs, everyone(sigs.size()), {14, 9}, count_calls, 2, made);
  EXPECT_EQ(as_set(banded), model);
  EXPECT_EQ(banded.size(), model.size());
  EXPECT_EQ(made, model.size());
  EXPECT_EQ(calls[0], model.size());

  const auto pivots = pivot_pairs(sigs, everyone(sigs.size()), {14, 9}, count_calls, 2, made);
  const IndexPairs linear = as_set(pivots);
  EXPECT_EQ(linear.size(), pivots.size());
  EXPECT_LE(linear.size(), 14 * sigs.size());
  EXPECT_LT(linear.size(), model.size());
  for (const auto& p : linear) EXPECT_TRUE(model.count(p)) << p.first << " " << p.second;
}

// Thousands of members whose bands repeat (grouped past the quick path for a
// few repeats) among unique ones (left out before grouping): every pair that
// shares a band, each once.
TEST(Banding, ManyRepeatsAmongUniqueKeys) {
  std::vector<Signature> sigs(12000);
  std::uint64_t x = 99;
  auto next = [&x] { return x = x * 6364136223846793005ULL + 1442695040888963407ULL; };
  for (auto& sig : sigs) {
    for (std::size_t band = 0; band < 14; ++band) {
      // Half the bands take one of 2,000 shared values, the rest their own.
      const bool shared = next() >> 63;
      const std::uint64_t value = shared ? (next() >> 33) % 2000 : next();
      for (std::size_t k = 0; k < 9; ++k) sig[band * 9 + k] = value + k + (shared ? 0 : 1u << 31);
    }
  }
  IndexPairs model;
  for (std::uint32_t band = 0; band < 14; ++band) {
    std::map<std::uint64_t, std::vector<std::uint32_t>> buckets;
    for (std::uint32_t d = 0; d < sigs.size(); ++d)
      buckets[band_key(sigs[d], band, 9)].push_back(d);
    for (const auto& [key, docs] : buckets) {
      for (std::size_t a = 0; a < docs.size(); ++a) {
        for (std::size_t b = a + 1; b < docs.size(); ++b) model.emplace(docs[a], docs[b]);
      }
    }
  }
  const PairCheck all = [](DocPair&) { return true; };
  std::size_t made = 0;
  const auto banded = banded_pairs(sigs, everyone(sigs.size()), {14, 9}, all, 2, made);
  EXPECT_EQ(as_set(banded), model);
  EXPECT_EQ(banded.size(), model.size());
  EXPECT_EQ(made, model.size());
}

// All bands at once, one signature or four with vector instructions, give
// the keys one band at a time gives; the vectors take sixteen bands a pass,
// so counts around multiples of eight and sixteen are where a lane would go
// astray.
TEST(Banding, AllKeysOfASignatureAtOnce) {
  Signature s = ramp();
  s[7] = ~std::uint64_t{0};
  s[100] = 0x8000000000000001ULL;
  for (const Banding b : {Banding{14, 9}, Banding{1, 128}, Banding{32, 4}, Banding{75, 1},
                          Banding{8, 16}, Banding{16, 8}, Banding{17, 7}, Banding{128, 1}}) {
    std::vector<std::uint64_t> one(b.bands + 16, 7);
    band_keys_of(s, b, one.data());
    for (std::uint32_t band = 0; band < b.bands; ++band) {
      EXPECT_EQ(one[band], band_key(s, band, b.rows)) << b.bands << " x " << b.rows;
    }
    // Nothing written past the last band.
    for (std::size_t k = b.bands; k < one.size(); ++k) EXPECT_EQ(one[k], 7u);
    // Four signatures at once, each its own.
    Signature four[4] = {s, ramp(), s, ramp()};
    four[2][127] ^= 0xFF00;
    four[3][0] = 0;
    std::vector<std::uint64_t> out[4];
    const Signature* of[4];
    std::uint64_t* into[4];
    for (int d = 0; d < 4; ++d) {
      out[d].assign(b.bands + 16, 7);
      of[d] = &four[d];
      into[d] = out[d].data();
    }
    band_keys_of_4(of, b, into);
    for (int d = 0; d < 4; ++d) {
      for (std::uint32_t band = 0; band < b.bands; ++band) {
        EXPECT_EQ(out[d][band], band_key(four[d], band, b.rows)) << d << ": " << b.bands;
      }
      EXPECT_EQ(out[d][b.bands], 7u);
    }
    // Many signatures, four at a time with a short group at the end: the
    // index's (band, key, doc) entries, document after document.
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{6}, std::size_t{11}}) {
      std::vector<Signature> many(count, s);
      std::vector<const Signature*> of_many;
      for (std::size_t d = 0; d < count; ++d) {
        many[d][d % 128] ^= d + 1;
        of_many.push_back(&many[d]);
      }
      std::vector<BandKey> batch{{0, 1, 2}}, one_by_one{{0, 1, 2}};
      append_band_keys(of_many.data(), count, b, 40, batch);
      for (std::size_t d = 0; d < count; ++d) {
        append_band_keys(many[d], b, 40 + static_cast<std::int64_t>(d), one_by_one);
      }
      EXPECT_EQ(batch, one_by_one) << count << " of " << b.bands << " x " << b.rows;
    }
  }
}

// Clusters joined straight from the bands equal the components of the
// confirmed pairs, whether every candidate is counted or joined ones skipped.
TEST(Banding, ComponentsFromTheBandsEqualThoseOfThePairs) {
  std::vector<Signature> sigs(300, ramp());
  std::uint64_t x = 777;
  for (std::size_t d = 0; d < sigs.size(); ++d) {
    for (std::size_t slot = 0; slot < 128; ++slot) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      // A family of ten per 50 documents, each slot differing one time in eight.
      if ((x >> 61) == 0) sigs[d][slot] += x;
      sigs[d][slot] += (d % 50 < 10 ? 0 : d) * 0x51ED27u;
    }
  }
  const double threshold = 0.8;
  const PairCheck confirm = [&](DocPair& p) {
    p.similarity = estimate_similarity(sigs[p.first], sigs[p.second]);
    return p.similarity >= threshold;
  };
  std::size_t made = 0;
  const auto pairs = banded_pairs(sigs, everyone(sigs.size()), {14, 9}, confirm, 2, made);
  ASSERT_FALSE(pairs.empty());
  UnionFind model(sigs.size());
  for (const auto& p : pairs) model.unite(p.first, p.second);
  for (const bool count : {true, false}) {
    for (const std::size_t jobs : {1u, 3u}) {
      UnionFind got(sigs.size());
      const auto n =
          banded_components(sigs, everyone(sigs.size()), {14, 9}, threshold, count, jobs, got);
      for (std::uint32_t d = 0; d < sigs.size(); ++d) {
        ASSERT_EQ(got.find(d), model.find(d)) << d << (count ? " counted" : "");
      }
      EXPECT_EQ(n.candidates, count ? made : 0u);
      EXPECT_EQ(n.pairs, count ? pairs.size() : 0u);
    }
  }
}

// Many pairs take the radix sort, whose digits must add up to the order of
// (first, second) whatever the largest index.
TEST(Banding, PairsSortByFirstThenSecond) {
  for (const std::uint32_t top : {5000u, 70000u, 4000000000u}) {
    std::vector<DocPair> pairs;
    std::uint64_t x = top;
    for (int k = 0; k < 20000; ++k) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      const auto a = static_cast<std::uint32_t>((x >> 20) % top);
      const auto b = static_cast<std::uint32_t>((x >> 40) % top);
      if (a != b) pairs.push_back({std::min(a, b), std::max(a, b), static_cast<double>(k)});
    }
    auto expected = pairs;
    std::stable_sort(expected.begin(), expected.end(), [](const DocPair& p, const DocPair& q) {
      return std::make_pair(p.first, p.second) < std::make_pair(q.first, q.second);
    });
    sort_pairs(pairs);
    ASSERT_EQ(pairs.size(), expected.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      ASSERT_EQ(std::make_tuple(pairs[k].first, pairs[k].second, pairs[k].similarity),
                std::make_tuple(expected[k].first, expected[k].second, expected[k].similarity))
          << "top " << top << " at " << k;
    }
  }
}

TEST(Shingles, ExactJaccardOfTheWindowsTheLibraryHashes) {
  const struct {
    const char* a;
    const char* b;
    double jaccard;
  } cases[] = {
      {"a b c d", "a b c e", 1.0 / 3.0},            // {abc, bcd} and {abc, bce}
      {"One  TWO\tthree", "one two three\n", 1.0},  // the canonical form is compared
      {"a b c a b c a b c", "a b c a b c", 1.0},    // sets: repeated windows count once
      {"hello", "hello world", 0.0},                // one window each, different
      {"x\u3000y z", "x y z", 1.0},                 // every white space splits words
  };
  for (const auto& c : cases) {
    const auto a = shingle_set(c.a);
    const auto b = shingle_set(c.b);
    ASSERT_TRUE(a && b) << c.a;
    EXPECT_DOUBLE_EQ(exact_jaccard(*a, *b), c.jaccard) << c.a << " | " << c.b;
  }
  EXPECT_FALSE(shingle_set("\xff"));
  EXPECT_TRUE(shingle_set("")->empty());
}

}  // namespace
}  // namespace vorn::neardup
