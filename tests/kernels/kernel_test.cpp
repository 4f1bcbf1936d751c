// Every kernel in the table against the scalar one, bit for bit, on the same
// inputs; and dispatch against the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "reference/kernels/min_pass.h"
#include "reference/minhash.h"
#include "reference/split_words.h"

namespace vorn::kernels {

// Found by GoogleTest through the struct's namespace.
void PrintTo(const Kernel& k, std::ostream* os);
void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name; }

namespace {

using Slots = std::vector<std::uint64_t>;

constexpr std::uint64_t kTop = 0x8000000000000000ull;

// Random values with the ones that break a signed or truncated compare mixed
// in: 0, all ones, and values on both sides of the top bit.
std::uint64_t edgy(std::mt19937_64& rng) {
  switch (rng() % 8) {
    case 0:
      return 0;
    case 1:
      return ~0ull;
    case 2:
      return kTop;
    case 3:
      return kTop - 1;
    default:
      return rng();
  }
}

Slots run(const Kernel& k, const Slots& hashes, Slots slots) {
  k.min_pass(hashes.data(), hashes.size(), minhash_seeds(), slots.data());
  return slots;
}

Slots run_scalar(const Slots& hashes, Slots slots) {
  min_pass_scalar(hashes.data(), hashes.size(), minhash_seeds(), slots.data());
  return slots;
}

class EveryKernel : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!GetParam().on_cpu())
      GTEST_SKIP() << "this CPU or OS does not run the " << GetParam().name << " kernel";
  }
};

TEST_P(EveryKernel, MatchesScalarOnRandomInputs) {
  std::mt19937_64 rng(20240611);
  for (std::size_t n : {0, 1, 2, 7, 64, 1000}) {
    for (int start = 0; start < 4; ++start) {
      Slots hashes(n);
      for (auto& h : hashes) h = edgy(rng);
      // Empty slots, slots nothing can beat, and random ones.
      Slots slots(SIGNATURE_LEN, start == 0 ? ~0ull : 0);
      if (start >= 2)
        for (auto& s : slots) s = edgy(rng);
      EXPECT_EQ(run(GetParam(), hashes, slots), run_scalar(hashes, slots))
          << n << " hashes, start pattern " << start;
    }
  }
}

TEST_P(EveryKernel, CompareIsUnsignedAndStrict) {
  // Start every slot one below, at, one above and a top bit away from the
  // value the hash gives it: only the slots above may move, and only to it.
  const std::uint64_t h = 0x69CF480885AD45AFull;
  const Slots hashes{h};
  const std::uint64_t* seeds = minhash_seeds();
  for (std::uint64_t delta : {~0ull, 0ull, 1ull, 0x8000000000000000ull}) {
    Slots slots(SIGNATURE_LEN);
    for (std::size_t i = 0; i < SIGNATURE_LEN; ++i) slots[i] = mix64(h ^ seeds[i]) + delta;
    Slots want(slots);
    for (std::size_t i = 0; i < SIGNATURE_LEN; ++i)
      want[i] = std::min(want[i], mix64(h ^ seeds[i]));
    EXPECT_EQ(run(GetParam(), hashes, slots), want) << "delta " << delta;
  }
}

TEST_P(EveryKernel, HashingOnTheWayMatchesAListOfHashes) {
  std::mt19937_64 rng(5);
  // Three words make one window; 258 and 259 words sit on either side of a
  // chunk of 256 windows.
  for (std::size_t n : {3, 4, 10, 258, 259, 1000}) {
    std::vector<std::string> text(n);
    for (auto& w : text) {
      w.resize(1 + rng() % 12);
      for (auto& c : w) c = static_cast<char>(0x21 + rng() % 0xDF);
    }
    std::vector<Word> words;
    for (const auto& w : text)
      words.push_back({reinterpret_cast<const std::uint8_t*>(w.data()), w.size()});
    Slots hashes(shingle_count(n));
    shingle_hashes(words.data(), n, hashes.data());
    Slots slots(SIGNATURE_LEN);
    for (auto& s : slots) s = edgy(rng);
    const Slots want = run_scalar(hashes, slots);
    GetParam().min_pass_words(words.data(), n, minhash_seeds(), slots.data());
    EXPECT_EQ(slots, want) << n << " words";
  }
}

TEST_P(EveryKernel, ReadingWordsFromTextMatchesAListOfWords) {
  // Word bytes, every kind of white space, and non-white-space characters
  // that share a first byte with white space (C2, E1, E2, E3).
  const std::string pieces[] = {"a",
                                "Zq",
                                "longerword",
                                std::string(1, '\0'),
                                "\x01\x1F",
                                "\x7F",
                                " ",
                                "\t",
                                "\n",
                                "\v\f\r",
                                "\xC2\x85",
                                "\xC2\xA0",
                                "\xE1\x9A\x80",
                                "\xE2\x80\x80",
                                "\xE2\x80\x8A",
                                "\xE2\x80\xA8",
                                "\xE2\x80\xA9",
                                "\xE2\x80\xAF",
                                "\xE2\x81\x9F",
                                "\xE3\x80\x80",
                                "\xC2\xA9",
                                "\xE1\x9A\x81",
                                "\xE2\x80\x8B",
                                "\xE2\x81\xA0",
                                "\xE3\x80\x81",
                                "\xCE\xB1",
                                "\xF0\x9F\x98\x80"};
  std::mt19937_64 rng(11);
  // Up to 700 pieces: about 0 to 350 words, on both sides of the chunks of
  // 256 windows that some kernels hash at a time.
  for (int iter = 0; iter < 300; ++iter) {
    std::string text;
    const std::size_t n = iter < 20 ? static_cast<std::size_t>(iter) : rng() % 700;
    for (std::size_t k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    text += '\n';  // as a canonical text ends
    const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
    const Vec<Word> words = collect_words(t, text.size());
    Slots hashes(shingle_count(words.size()));
    shingle_hashes(words.data(), words.size(), hashes.data());
    Slots slots(SIGNATURE_LEN);
    for (auto& s : slots) s = edgy(rng);
    const Slots want = run_scalar(hashes, slots);
    const std::uint64_t count =
        GetParam().min_pass_text(t, text.size(), minhash_seeds(), slots.data());
    ASSERT_EQ(count, words.size()) << testing::PrintToString(text);
    ASSERT_EQ(slots, want) << testing::PrintToString(text);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryKernel, ::testing::ValuesIn(KERNELS),
                         [](const ::testing::TestParamInfo<Kernel>& p) {
                           return std::string(p.param.name);
                         });

TEST(Dispatch, RunsTheFirstSupportedKernelOfTheTable) {
  // Set by the per-kernel CI stage, which builds with VORN_FORCE_KERNEL.
  const char* forced = std::getenv("VORN_EXPECT_KERNEL");
  const Kernel* want = nullptr;
  if (forced != nullptr) {
    want = find_kernel(forced);
    ASSERT_NE(want, nullptr) << forced;
  } else {
    for (const Kernel& k : KERNELS)
      if (want == nullptr && k.supported()) want = &k;
  }
  ASSERT_NE(want, nullptr) << "the scalar kernel runs everywhere";
  EXPECT_EQ(&chosen_kernel(), want) << chosen_kernel().name << " instead of " << want->name;
}

TEST(Dispatch, PlatformAnswerAgreesWithTheCpu) {
  // The platform may hide a feature (Wine hides AVX-512, GLIBC_TUNABLES can
  // turn one off), never claim one the CPU lacks; plain glibc tells all.
  const bool may_hide = std::getenv("GLIBC_TUNABLES") != nullptr;
  for (const Kernel& k : KERNELS) {
    EXPECT_TRUE(!k.supported() || k.on_cpu()) << k.name;
#if defined(__GLIBC__)
    if (!may_hide) {
      EXPECT_EQ(k.supported(), k.on_cpu()) << k.name;
    }
#else
    static_cast<void>(may_hide);
#endif
  }
}

TEST(Dispatch, TableNamesAreUniqueAndFound) {
  for (const Kernel& k : KERNELS) EXPECT_EQ(find_kernel(k.name), &k) << k.name;
  EXPECT_EQ(find_kernel("avx"), nullptr);
  EXPECT_TRUE(find_kernel("scalar")->supported());
}

}  // namespace
}  // namespace vorn::kernels
