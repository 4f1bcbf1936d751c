// Whether this CPU and OS run a kernel's instructions. Asked on every call:
// the library keeps no state between calls and runs nothing at load time.
#pragma once

namespace vorn::kernels {

bool cpu_runs_scalar() noexcept;
#if defined(__x86_64__)
bool cpu_runs_avx2() noexcept;
// AVX-512 F, DQ and VL, with the OS saving the opmask and ZMM state.
bool cpu_runs_avx512() noexcept;

// The same questions put to the CPU itself with CPUID and XGETBV: the answer
// where the platform keeps none, and what tests hold the platform's answer
// against. Under a hypervisor every call traps.
bool cpuid_runs_avx2() noexcept;
bool cpuid_runs_avx512() noexcept;
#endif

}  // namespace vorn::kernels
