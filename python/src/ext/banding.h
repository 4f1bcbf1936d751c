// Bands, rows and band keys exactly as docs/banding.md defines them, so that
// an index built here agrees with every other implementation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn_py {

struct Banding {
  std::uint32_t bands = 0;
  std::uint32_t rows = 0;
};

// The (bands, rows) with the smallest weighted error around `threshold`
// (0 <= threshold <= 1), the first in the documented order on a tie.
Banding choose_banding(double threshold);

// FNV-1a 64 over the band index (4 bytes) and the band's slots (8 bytes
// each), all little-endian; band i covers slots i*rows .. i*rows+rows-1.
std::uint64_t band_key(const std::uint64_t* signature, std::uint32_t band, std::uint32_t rows);

}  // namespace vorn_py
