// Every wide kernel against the scalar one, bit for bit, on the same inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "reference/kernels/min_pass.h"
#include "reference/minhash.h"

namespace vorn::kernels {

// Found by GoogleTest through the enum's namespace.
void PrintTo(Kernel k, std::ostream* os);
void PrintTo(Kernel k, std::ostream* os) { *os << kernel_name(k); }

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

Slots run(Kernel k, const Slots& hashes, Slots slots) {
  min_pass_with(k, hashes.data(), hashes.size(), minhash_seeds(), slots.data());
  return slots;
}

Slots run_scalar(const Slots& hashes, Slots slots) {
  min_pass_scalar(hashes.data(), hashes.size(), minhash_seeds(), slots.data());
  return slots;
}

class KernelTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!kernel_supported(GetParam()))
      GTEST_SKIP() << "this CPU or OS does not support the " << kernel_name(GetParam())
                   << " kernel";
  }
};

// The wide kernels against the scalar one; every kernel, the scalar one's
// chunking included, when it hashes words on the way.
class WideKernel : public KernelTest {};
class AnyKernel : public KernelTest {};

TEST_P(WideKernel, MatchesScalarOnRandomInputs) {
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

TEST_P(WideKernel, CompareIsUnsignedAndStrict) {
  // Start every slot one below, at, one above and a top bit away from the
  // value the hash gives it: only the slots above may move, and only to it.
  const std::uint64_t h = 0x69CF480885AD45AFull;
  const Slots hashes{h};
  const std::uint64_t* seeds = minhash_seeds();
  for (std::uint64_t delta : {~0ull, 0ull, 1ull, 0x8000000000000000ull}) {
    Slots slots(SIGNATURE_LEN);
    for (std::size_t i = 0; i < SIGNATURE_LEN; ++i) slots[i] = mix64(h ^ seeds[i]) + delta;
    EXPECT_EQ(run(GetParam(), hashes, slots), run_scalar(hashes, slots)) << "delta " << delta;
  }
}

TEST_P(AnyKernel, HashingOnTheWayMatchesAListOfHashes) {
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
    min_pass_words_with(GetParam(), words.data(), n, minhash_seeds(), slots.data());
    EXPECT_EQ(slots, want) << n << " words";
  }
}

const auto kernel_name_of = [](const ::testing::TestParamInfo<Kernel>& p) {
  return std::string(kernel_name(p.param));
};
INSTANTIATE_TEST_SUITE_P(Kernels, WideKernel, ::testing::Values(Kernel::Avx2, Kernel::Avx512),
                         kernel_name_of);
INSTANTIATE_TEST_SUITE_P(Kernels, AnyKernel,
                         ::testing::Values(Kernel::Scalar, Kernel::Avx2, Kernel::Avx512),
                         kernel_name_of);

TEST(Dispatch, PicksASupportedKernelAndAgreesWithScalar) {
  EXPECT_TRUE(kernel_supported(Kernel::Scalar));
  std::mt19937_64 rng(7);
  // Lengths on both sides of where dispatch stops using the scalar kernel.
  for (std::size_t n : {0, 1, 31, 32, 33, 300}) {
    EXPECT_TRUE(kernel_supported(kernel_for(n))) << n;
    Slots hashes(n);
    for (auto& h : hashes) h = rng();
    Slots slots(SIGNATURE_LEN, ~0ull);
    const Slots want = run_scalar(hashes, slots);
    min_pass(hashes.data(), n, minhash_seeds(), slots.data());
    EXPECT_EQ(slots, want) << n;
  }
}

TEST(Dispatch, ForcedKernelIsTheOneThatRuns) {
  // Set by the per-kernel CI stage, which builds with VORN_FORCE_KERNEL.
  const char* want = std::getenv("VORN_EXPECT_KERNEL");
  if (want == nullptr) GTEST_SKIP() << "VORN_EXPECT_KERNEL not set";
  for (std::size_t n : {1, 1000}) EXPECT_STREQ(kernel_name(kernel_for(n)), want) << n;
}

}  // namespace
}  // namespace vorn::kernels
