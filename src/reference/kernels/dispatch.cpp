// Picks a minimum-pass kernel on every call. The library keeps no state
// between calls, so there is no cached choice and nothing runs at load time:
// each call asks CPUID and XGETBV again. Short inputs skip the question, since
// under a hypervisor each CPUID traps and can cost more than the scalar kernel
// spends on dozens of hashes.
#include "../signature.h"
#include "min_pass.h"
#include "platform/fatal.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vorn::kernels {

namespace {

// Below this many hashes min_pass runs the scalar kernel without asking the
// CPU anything. The question is two CPUIDs: a few hundred cycles on bare
// metal, but under a hypervisor each one traps, and on the one measured (the
// kernel_for and short_min_pass benchmarks) the pair took 12 us, while AVX-512
// saves about 90 ns per hash over scalar. 32 keeps 100-byte texts clear of the
// question; above it the wide kernels win wherever CPUID is cheap, and where
// it is not the loss is bounded by one question per call.
constexpr std::size_t kDispatchMinHashes = 32;

#if defined(VORN_FORCED_KERNEL)
// Test builds only: every call runs this kernel, whatever its length.
constexpr Kernel kForced = Kernel::VORN_FORCED_KERNEL;
#endif

struct Features {
  bool avx2 = false;
  bool avx512 = false;
};

#if defined(__x86_64__)

std::uint64_t read_xcr0() noexcept {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

Features detect() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  constexpr unsigned kOsxsave = 1u << 27;
  constexpr unsigned kAvx = 1u << 28;
  // XGETBV is only defined once the OS has turned XSAVE on.
  if ((c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return {};
  const std::uint64_t xcr0 = read_xcr0();
  constexpr std::uint64_t kYmmState = 0x6;   // SSE and AVX state
  constexpr std::uint64_t kZmmState = 0xE0;  // opmask, upper ZMM0-15, ZMM16-31
  if ((xcr0 & kYmmState) != kYmmState) return {};
  // A CPU with XSAVE enumerates leaf 0xD, so leaf 7 is in range without
  // asking for the highest leaf first (one trapping CPUID fewer).
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kAvx2 = 1u << 5;
  constexpr unsigned kAvx512 = (1u << 16) | (1u << 17) | (1u << 31);  // F, DQ, VL
  Features f;
  f.avx2 = (b & kAvx2) != 0;
  f.avx512 = (b & kAvx512) == kAvx512 && (xcr0 & kZmmState) == kZmmState;
  return f;
}

#else

Features detect() noexcept { return {}; }

#endif

bool supported(Kernel k, const Features& f) noexcept {
  switch (k) {
    case Kernel::Scalar:
      return true;
    case Kernel::Avx2:
      return f.avx2;
    case Kernel::Avx512:
      return f.avx512;
  }
  return false;
}

[[maybe_unused]] Kernel best(const Features& f) noexcept {
  if (f.avx512) return Kernel::Avx512;
  if (f.avx2) return Kernel::Avx2;
  return Kernel::Scalar;
}

void run(Kernel k, const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
         std::uint64_t* slots) noexcept {
  switch (k) {
#if defined(__x86_64__)
    case Kernel::Avx512:
      avx512::min_pass(hashes, n, seeds, slots);
      return;
    case Kernel::Avx2:
      avx2::min_pass(hashes, n, seeds, slots);
      return;
#endif
    default:
      min_pass_scalar(hashes, n, seeds, slots);
      return;
  }
}

void run_words(Kernel k, const Word* words, std::size_t n, const std::uint64_t* seeds,
               std::uint64_t* slots) noexcept {
  switch (k) {
#if defined(__x86_64__)
    case Kernel::Avx512:
      avx512::min_pass_words(words, n, seeds, slots);
      return;
    case Kernel::Avx2:
      avx2::min_pass_words(words, n, seeds, slots);
      return;
#endif
    default:
      min_pass_words_scalar(words, n, seeds, slots);
      return;
  }
}

}  // namespace

bool kernel_supported(Kernel k) noexcept { return k == Kernel::Scalar || supported(k, detect()); }

const char* kernel_name(Kernel k) noexcept {
  switch (k) {
    case Kernel::Scalar:
      return "scalar";
    case Kernel::Avx2:
      return "avx2";
    case Kernel::Avx512:
      return "avx512";
  }
  return "?";
}

Kernel kernel_for(std::size_t n) noexcept {
#if defined(VORN_FORCED_KERNEL)
  static_cast<void>(n);
  VORN_CHECK_MSG(kernel_supported(kForced), "the forced kernel runs on this CPU");
  return kForced;
#else
  return n < kDispatchMinHashes ? Kernel::Scalar : best(detect());
#endif
}

void min_pass_with(Kernel k, const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                   std::uint64_t* slots) noexcept {
  VORN_CHECK(kernel_supported(k));
  run(k, hashes, n, seeds, slots);
}

void min_pass(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
              std::uint64_t* slots) noexcept {
  run(kernel_for(n), hashes, n, seeds, slots);
}

void min_pass_words_with(Kernel k, const Word* words, std::size_t n, const std::uint64_t* seeds,
                         std::uint64_t* slots) noexcept {
  VORN_CHECK(n >= SHINGLE_WORDS);
  VORN_CHECK(kernel_supported(k));
  run_words(k, words, n, seeds, slots);
}

void min_pass_words_chosen(Kernel chosen, const Word* words, std::size_t n,
                           const std::uint64_t* seeds, std::uint64_t* slots) noexcept {
  VORN_CHECK(n >= SHINGLE_WORDS);
  run_words(chosen, words, n, seeds, slots);
}

void min_pass_words(const Word* words, std::size_t n, const std::uint64_t* seeds,
                    std::uint64_t* slots) noexcept {
  VORN_CHECK(n >= SHINGLE_WORDS);
  run_words(kernel_for(n - 2), words, n, seeds, slots);
}

}  // namespace vorn::kernels
