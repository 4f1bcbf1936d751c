// What each kernel's instruction mix allows per 8 slots on the core the
// figures of docs/performance.md come from (Sapphire Rapids class: 512-bit vector work on
// ports 0 and 5, 256-bit on ports 0, 1 and 5, six micro-ops renamed per
// cycle). Counted from the compiled inner loops; llvm-mca's resource pressure
// for -mcpu=sapphirerapids agrees but for the AVX2 blend, which the
// blend_with_adds benchmark measures (core_clock.cpp).
#pragma once

#include <string_view>

namespace bench {

struct PortBound {
  const char* kernel;
  double cycles_per_8_slots;
  const char* why;
};

inline constexpr PortBound PORT_BOUNDS[] = {
    // Per 8 slots and hash: xor with the seed half (a micro-fused load),
    // vpmullq (3 micro-ops), shift, xor, vpmullq, shift, xor, vpminuq = 12
    // micro-ops on two ports; the hash half is broadcast from memory, a load.
    {"avx512", 12 / 2.0, "12 uops on p0/p5 per 8 slots"},
    // Per 4 slots and hash: xor, two 64-bit multiplies of 7 micro-ops each
    // (shuffle, three vpmuludq, two adds, a shift), two xor-shifts of 2, the
    // sign flip, the compare and a blend of 3 = 24 micro-ops on three ports.
    // vpblendvb ymm is 3 micro-ops on this core (Golden Cove): alone it runs
    // one per cycle, and 4 of them with 4 independent adds take 5.33 cycles,
    // (4 x 3 + 4) / 3; llvm-mca-14 has no model of this core (its
    // sapphirerapids is the Skylake-server model, with a 2-micro-op blend).
    {"avx2", 2 * 24 / 3.0, "2 x 24 uops on p0/p1/p5 per 8 slots"},
    // Per slot and hash: 16 fused micro-ops (load, mix64's 11, compare with
    // its branch, the loop's add with its branch) through a six-wide rename.
    {"scalar", 8 * 16 / 6.0, "8 x 16 fused uops at 6 per cycle"},
};

inline const PortBound* port_bound(std::string_view kernel) {
  for (const PortBound& b : PORT_BOUNDS)
    if (kernel == b.kernel) return &b;
  return nullptr;
}

}  // namespace bench
