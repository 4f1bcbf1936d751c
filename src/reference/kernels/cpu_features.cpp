// Where the answer comes from, best first:
//
// - glibc 2.33 and later: <sys/platform/x86.h>. The dynamic loader runs
//   CPUID and XGETBV once at process start, as part of the C runtime's own
//   start-up, and CPU_FEATURE_ACTIVE reads what it found, including whether
//   the OS saves the registers. A call costs a load, not a CPUID: under a
//   hypervisor every CPUID traps to it (12-18 us each on the machines the
//   benchmarks ran on), which would cost a 100-byte text more than its whole
//   fingerprint. It also honours GLIBC_TUNABLES=glibc.cpu.hwcaps, so a user
//   who turns a feature off for the process turns it off here too.
// - Windows: IsProcessorFeaturePresent reads the page the kernel shares with
//   every process, and reports AVX2 and AVX-512F only where the OS saves
//   their state. It has no flag for AVX-512 DQ or VL, and a CPU can have F
//   without them (the Xeon Phi generations; a hypervisor may mask them), so
//   once F is reported one CPUID leaf 7 confirms DQ and VL. That question can
//   trap; it is asked only on machines whose OS reports AVX-512 at all. (Wine
//   8 reports no AVX-512F even on CPUs that have it, so there the AVX2 kernel
//   runs and nothing traps.)
// - Anything else: CPUID and XGETBV on every call.
#include "cpu_features.h"

#include <cstdint>

#if defined(__x86_64__)
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define VORN_CPU_FEATURES_WINDOWS 1
#elif defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
// A C header: it spells bool as _Bool, which GCC's C++ accepts and Clang's
// does not.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define VORN_CPU_FEATURES_GLIBC 1
#endif
#include <cpuid.h>
#endif

namespace vorn::kernels {

bool cpu_runs_scalar() noexcept { return true; }

#if defined(__x86_64__)

namespace {

constexpr unsigned kLeaf7Avx2 = 1u << 5;
constexpr unsigned kLeaf7Avx512 = (1u << 16) | (1u << 17) | (1u << 31);  // F, DQ, VL

constexpr std::uint64_t kYmmState = 0x6;   // SSE and AVX state
constexpr std::uint64_t kZmmState = 0xE0;  // opmask, upper ZMM0-15, ZMM16-31

bool leaf7_has(unsigned bits) noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 7 exists on every CPU that has AVX at all, which the callers have
  // already established: no question for the highest leaf first.
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bits) == bits;
}

std::uint64_t read_xcr0() noexcept {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

// Whether the CPU has AVX and the OS saves every state in `state`.
bool os_saves(std::uint64_t state) noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  constexpr unsigned kOsxsave = 1u << 27;
  constexpr unsigned kAvx = 1u << 28;
  // XGETBV is only defined once the OS has turned XSAVE on.
  if ((c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
  return (read_xcr0() & state) == state;
}

}  // namespace

bool cpuid_runs_avx2() noexcept { return os_saves(kYmmState) && leaf7_has(kLeaf7Avx2); }

bool cpuid_runs_avx512() noexcept {
  return os_saves(kYmmState | kZmmState) && leaf7_has(kLeaf7Avx512);
}

bool cpu_runs_avx2() noexcept {
#if defined(VORN_CPU_FEATURES_GLIBC)
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(VORN_CPU_FEATURES_WINDOWS)
  return IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != 0;
#else
  return cpuid_runs_avx2();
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
  return cpuid_runs_avx512();
#endif
}

#endif

}  // namespace vorn::kernels
