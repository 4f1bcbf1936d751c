// Where the answer comes from, best first:
//
// - glibc 2.33 and later: <sys/platform/x86.h>. The dynamic loader runs
//   CPUID and XGETBV once at process start, as part of the C runtime's own
//   start-up, and CPU_FEATURE_ACTIVE reads what it found, including whether
//   the OS saves the registers. A call costs a load, not a CPUID: under a
//   hypervisor every CPUID traps to it (12-15 us each on the machine the
//   benchmarks ran on), which would cost a 100-byte text more than its whole
//   fingerprint. It also honours GLIBC_TUNABLES=glibc.cpu.hwcaps, so a user
//   who turns a feature off for the process turns it off here too.
// - Windows: IsProcessorFeaturePresent reads the page the kernel shares with
//   every process, and reports AVX2 and AVX-512F only where the OS saves
//   their state. It has no flag for AVX-512 DQ or VL, and a CPU can have F
//   without them (the Xeon Phi generations; any hypervisor may mask them), so
//   once F is reported one CPUID leaf 7 confirms DQ and VL. That one question
//   can trap; it is asked only on machines that have AVX-512 at all.
// - Anything else: CPUID and XGETBV on every call.
#include "cpu_features.h"

#include <cstdint>

#if defined(__x86_64__)
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define VORN_CPU_FEATURES_WINDOWS 1
#elif defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define VORN_CPU_FEATURES_GLIBC 1
#endif
#include <cpuid.h>
#endif

namespace vorn::kernels {

bool cpu_runs_scalar() noexcept { return true; }

#if defined(__x86_64__)

namespace {

[[maybe_unused]] constexpr unsigned kLeaf7Avx2 = 1u << 5;
[[maybe_unused]] constexpr unsigned kLeaf7Avx512 = (1u << 16) | (1u << 17) | (1u << 31);  // F, DQ, VL

[[maybe_unused]] bool leaf7_has(unsigned bits) noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 7 exists on every CPU that has AVX at all, which the callers have
  // already established: no question for the highest leaf first.
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bits) == bits;
}

#if !defined(VORN_CPU_FEATURES_GLIBC) && !defined(VORN_CPU_FEATURES_WINDOWS)

std::uint64_t read_xcr0() noexcept {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

// The OS state bits of XCR0 that `wanted` needs, or 0 when XGETBV itself is
// not available (XSAVE not turned on by the OS) or the CPU has no AVX.
std::uint64_t os_saved_state() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  constexpr unsigned kOsxsave = 1u << 27;
  constexpr unsigned kAvx = 1u << 28;
  if ((c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return 0;
  return read_xcr0();
}

constexpr std::uint64_t kYmmState = 0x6;   // SSE and AVX state
constexpr std::uint64_t kZmmState = 0xE0;  // opmask, upper ZMM0-15, ZMM16-31

#endif

}  // namespace

bool cpu_runs_avx2() noexcept {
#if defined(VORN_CPU_FEATURES_GLIBC)
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(VORN_CPU_FEATURES_WINDOWS)
  return IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != 0;
#else
  return (os_saved_state() & kYmmState) == kYmmState && leaf7_has(kLeaf7Avx2);
#endif
}

bool cpu_runs_avx512() noexcept {
#if defined(VORN_CPU_FEATURES_GLIBC)
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512DQ) &&
         CPU_FEATURE_ACTIVE(AVX512VL);
#elif defined(VORN_CPU_FEATURES_WINDOWS)
  return IsProcessorFeaturePresent(PF_AVX512F_INSTRUCTIONS_AVAILABLE) != 0 &&
         leaf7_has(kLeaf7Avx512);
#else
  constexpr std::uint64_t kState = kYmmState | kZmmState;
  return (os_saved_state() & kState) == kState && leaf7_has(kLeaf7Avx512);
#endif
}

#endif

}  // namespace vorn::kernels
