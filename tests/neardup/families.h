// Test collections for the engine: variant families around a few random
// templates, each member changing up to `max_changed` slots of its template
// (so similarities spread across any threshold and components chain), one
// document in `copy_every` an exact copy of an earlier one.
#pragma once

#include <vorn/neardup.h>

#include <random>
#include <vector>

namespace vorn::neardup::test_data {

inline std::vector<Signature> families(unsigned seed, std::size_t n, std::size_t templates,
                                       unsigned max_changed, unsigned copy_every) {
  std::mt19937_64 rng(seed);
  std::vector<Signature> bases(templates);
  for (auto& t : bases)
    for (auto& v : t) v = rng() >> 8;
  std::vector<Signature> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (!out.empty() && rng() % copy_every == 0) {
      out.push_back(out[rng() % out.size()]);
      continue;
    }
    Signature s = bases[rng() % bases.size()];
    const unsigned changed = static_cast<unsigned>(rng() % max_changed);
    for (unsigned k = 0; k < changed; ++k) s[rng() % s.size()] = rng() >> 8;
    out.push_back(s);
  }
  return out;
}

}  // namespace vorn::neardup::test_data
