// A collection past its memory budget against the same collection in
// memory: every answer of the search, for budgets that send it to files at
// once, part way through, and with band keys in many runs.
#include <gtest/gtest.h>
#include <vorn/neardup.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "families.h"
#include "spill_search.h"

namespace vorn::neardup {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  bool pairs, candidates, clusters, removals, count;
  SurvivorRule::Kind keep;
  std::size_t jobs;
};

constexpr Case CASES[] = {
    {"everything", true, false, true, true, true, SurvivorRule::first, 2},
    {"removals alone", false, false, false, true, false, SurvivorRule::longest, 1},
    {"clusters alone", false, false, true, false, false, SurvivorRule::first, 2},
    {"clusters counted", false, false, true, false, true, SurvivorRule::smallest, 1},
    {"candidates", false, true, false, false, false, SurvivorRule::first, 1},
    {"pairs and removals by value", true, false, true, true, false, SurvivorRule::largest, 2},
};

// Families of near duplicates with copies, put out of order and with gaps
// (numbers never put), each with a value that has ties and NaNs.
struct Input {
  std::vector<Signature> signatures;
  std::vector<std::size_t> index;
  std::vector<double> value;
};

Input input(unsigned seed, std::size_t n) {
  Input in;
  in.signatures = test_data::families(seed, n, 40, 40, 6);
  std::mt19937_64 rng(seed);
  for (std::size_t i = 0; i < n; ++i) {
    in.index.push_back(i * 2 + rng() % 2);
    in.value.push_back(rng() % 13 == 0 ? NAN : static_cast<double>(rng() % 50));
  }
  // In the second half neighbours swap places: documents arrive out of
  // order, as from threads. Runs of the first half come in order, which
  // the sorting of runs takes a shorter way for.
  for (std::size_t i = n / 2; i + 1 < n; i += 3) {
    std::swap(in.signatures[i], in.signatures[i + 1]);
    std::swap(in.index[i], in.index[i + 1]);
    std::swap(in.value[i], in.value[i + 1]);
  }
  return in;
}

SearchResult run(const Input& in, const SearchOptions& o, std::size_t budget,
                 const std::string& folder, bool& spilled) {
  Collection c(o.banding);
  c.set_memory_budget(budget, folder);
  for (std::size_t i = 0; i < in.signatures.size(); ++i)
    c.put(in.index[i], in.signatures[i], in.value[i]);
  SearchResult r = search(c, o);
  spilled = c.spilled();
  return r;
}

void expect_same(const SearchResult& got, const SearchResult& want) {
  EXPECT_EQ(got.copies, want.copies);
  EXPECT_EQ(got.candidates, want.candidates);
  EXPECT_EQ(got.confirmed, want.confirmed);
  ASSERT_EQ(got.pairs.size(), want.pairs.size());
  for (std::size_t k = 0; k < got.pairs.size(); ++k) {
    EXPECT_EQ(got.pairs[k].first, want.pairs[k].first) << k;
    EXPECT_EQ(got.pairs[k].second, want.pairs[k].second) << k;
    EXPECT_EQ(got.pairs[k].similarity, want.pairs[k].similarity) << k;
  }
  EXPECT_EQ(got.cluster_of, want.cluster_of);
  EXPECT_EQ(got.cluster_count, want.cluster_count);
  EXPECT_EQ(got.clusters, want.clusters);
  ASSERT_EQ(got.removals.size(), want.removals.size());
  for (std::size_t d = 0; d < got.removals.size(); ++d) {
    EXPECT_EQ(got.removals[d].kept, want.removals[d].kept) << d;
    EXPECT_EQ(got.removals[d].similarity, want.removals[d].similarity) << d;
  }
  EXPECT_EQ(got.removed, want.removed);
}

class Spill : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("vorn-spill-test-" + std::to_string(std::random_device{}()));
    fs::create_directory(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// Removals bring every document's cluster number without the lists of
// members; the numbers are the ones the lists would give.
TEST_F(Spill, ClusterNumbersWithoutTheLists) {
  const Input in = input(5, 2000);
  SearchOptions o;
  o.banding = choose_banding(0.8);
  o.removals = true;
  for (const std::size_t budget : {std::size_t{1}, SIZE_MAX}) {
    SCOPED_TRACE(budget);
    bool spilled = false;
    o.clusters = true;
    const SearchResult lists = run(in, o, budget, folder_.string(), spilled);
    o.clusters = false;
    const SearchResult numbers = run(in, o, budget, folder_.string(), spilled);
    ASSERT_GT(lists.clusters.size(), 1u);
    EXPECT_EQ(lists.cluster_count, lists.clusters.size());
    for (std::size_t c = 0; c < lists.clusters.size(); ++c) {
      for (const std::uint32_t d : lists.clusters[c]) EXPECT_EQ(lists.cluster_of[d], c);
    }
    EXPECT_TRUE(numbers.clusters.empty());
    EXPECT_EQ(numbers.cluster_count, lists.cluster_count);
    EXPECT_EQ(numbers.cluster_of, lists.cluster_of);
  }
}

TEST_F(Spill, SameAnswersWhateverTheBudget) {
  const Input in = input(11, 3000);
  const Banding banding = choose_banding(0.8);
  const std::size_t per_document = in_memory_bytes_per_document(banding);
  // At once with keys in many runs; part way through (what memory held
  // moves to files); never.
  const std::size_t budgets[] = {1, per_document * 1200, SIZE_MAX};
  for (const Case& k : CASES) {
    SCOPED_TRACE(k.name);
    SearchOptions o;
    o.banding = banding;
    o.threshold = 0.8;
    o.pairs = k.pairs;
    o.candidates = k.candidates;
    o.clusters = k.clusters;
    o.removals = k.removals;
    o.count = k.count;
    o.keep.kind = k.keep;
    o.jobs = k.jobs;
    bool spilled = false;
    const SearchResult want = run(in, o, SIZE_MAX, folder_.string(), spilled);
    ASSERT_FALSE(spilled);
    ASSERT_GT(want.copies, 0u);
    if (k.count) {
      ASSERT_GT(want.confirmed, want.copies);
    }
    for (const std::size_t budget : budgets) {
      SCOPED_TRACE(budget);
      const SearchResult got = run(in, o, budget, folder_.string(), spilled);
      EXPECT_EQ(spilled, budget != SIZE_MAX);
      expect_same(got, want);
    }
  }
  // The files have no names: nothing is ever seen in the folder.
  EXPECT_TRUE(fs::is_empty(folder_));
}

// The search past the budget gives back memory it can make again; a
// second search of the same collection must not miss it.
TEST_F(Spill, ASecondSearchGivesTheSameAnswers) {
  const Input in = input(13, 800);
  SearchOptions o;
  o.banding = choose_banding(0.8);
  o.pairs = o.clusters = o.removals = true;
  Collection c(o.banding);
  c.set_memory_budget(1, folder_.string());
  for (std::size_t i = 0; i < in.signatures.size(); ++i)
    c.put(in.index[i], in.signatures[i], in.value[i]);
  const SearchResult first = search(c, o);
  ASSERT_TRUE(c.spilled());
  ASSERT_GT(first.copies, 0u);
  expect_same(search(c, o), first);
}

TEST_F(Spill, ProgressNamesThePhases) {
  const Input in = input(3, 500);
  SearchOptions o;
  o.banding = choose_banding(0.8);
  o.clusters = o.removals = true;
  std::vector<std::string> phases;
  o.progress = [&](std::string_view phase, std::size_t done, std::size_t total) {
    EXPECT_LE(done, total == 0 ? done : total);
    if (phases.empty() || phases.back() != phase) phases.emplace_back(phase);
  };
  bool spilled = false;
  run(in, o, 1, folder_.string(), spilled);
  const std::vector<std::string> want = {"copies", "merging bands", "clusters", "removals"};
  EXPECT_EQ(phases, want);
}

TEST_F(Spill, RefusesWhatOnlyMemoryAnswers) {
  const Input in = input(5, 200);
  SearchOptions o;
  o.banding = choose_banding(0.8);
  o.reach = Reach::linear;
  bool spilled = false;
  EXPECT_THROW(run(in, o, 1, folder_.string(), spilled), std::invalid_argument);
}

TEST_F(Spill, AFolderThatCannotTakeFilesIsNamed) {
  const Input in = input(5, 50);
  SearchOptions o;
  o.banding = choose_banding(0.8);
  const std::string missing = (folder_ / "not-there").string();
  bool spilled = false;
  try {
    run(in, o, 1, missing, spilled);
    FAIL() << "no error";
  } catch (const SpillError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

TEST(MemorySize, ReadsSizesAndRefusesTheRest) {
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {"1048576", 1048576},
      {"64K", 64 << 10},
      {"64k", 64 << 10},
      {"256M", 256u << 20},
      {"1G", std::size_t{1} << 30},
      {"2T", std::size_t{2} << 40},
      {"", std::nullopt},
      {"G", std::nullopt},
      {"1.5G", std::nullopt},
      {"-1", std::nullopt},
      {"1GB", std::nullopt},
      {" 1G", std::nullopt},
      {"99999999999T", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_memory_size(text), want) << text;
  EXPECT_GT(default_memory_budget(), std::size_t{0});
}

}  // namespace
}  // namespace vorn::neardup
