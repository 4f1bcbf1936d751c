// A deliberately plain normalizer, the oracle for differential tests: the textbook
// steps over the image lookups, without the library's index, packed units,
// counting sort or in-place composition.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "ucd_tables.h"

namespace vorn::unicode::test {

using Cps = std::vector<std::uint32_t>;

// Appends the full canonical decomposition of cp to out. Hangul syllables split by arithmetic, and
// any other mapping recurses until no code point has one. For 0xAC01, s is 1, giving 0x1100,
// 0x1161 and, since 1 % 28 is not 0, 0x11A8.
inline void oracle_decompose(std::uint32_t cp, Cps& out) {
  if (cp >= 0xAC00 && cp <= 0xD7A3) {
    const std::uint32_t s = cp - 0xAC00;
    out.push_back(0x1100 + s / 588);
    out.push_back(0x1161 + s % 588 / 28);
    if (s % 28 != 0) out.push_back(0x11A7 + s % 28);
  } else if (const auto m = decomposition_mapping(cp)) {
    for (int i = 0; i < m->len; ++i) oracle_decompose(m->cps[i], out);
  } else {
    out.push_back(cp);
  }
}

enum class Sort { kInsertion, kStable };

// Both sorts put each run of non-zero classes between starters into stable class order. The
// insertion sort stops at a starter because class 0 is never greater than cc, and its strict >
// keeps equal classes in place.
inline void oracle_order(Cps& a, Sort sort) {
  if (sort == Sort::kInsertion) {
    for (std::size_t i = 1; i < a.size(); ++i) {
      const std::uint32_t c = a[i];
      const std::uint8_t cc = canonical_combining_class(c);
      if (cc == 0) continue;
      for (std::size_t j = i; j > 0 && canonical_combining_class(a[j - 1]) > cc; --j) {
        a[j] = a[j - 1];
        a[j - 1] = c;
      }
    }
    return;
  }
  for (std::size_t i = 0; i < a.size();) {
    std::size_t end = i;
    while (end < a.size() && canonical_combining_class(a[end]) != 0) ++end;
    std::stable_sort(a.begin() + i, a.begin() + end, [](std::uint32_t x, std::uint32_t y) {
      return canonical_combining_class(x) < canonical_combining_class(y);
    });
    // A starter gives an empty run, so step one past it.
    i = end == i ? i + 1 : end;
  }
}

inline std::optional<std::uint32_t> oracle_pair(std::uint32_t s, std::uint32_t c) {
  // Hangul LV, for example 0x1112 with 0x1175: 0xAC00 + (18 * 21 + 20) * 28 = 0xD788.
  if (s >= 0x1100 && s <= 0x1112 && c >= 0x1161 && c <= 0x1175) {
    return 0xAC00 + ((s - 0x1100) * 21 + (c - 0x1161)) * 28;
  }
  // LVT only from an LV syllable, one whose index is a multiple of 28.
  if (s >= 0xAC00 && s <= 0xD7A3 && (s - 0xAC00) % 28 == 0 && c >= 0x11A8 && c <= 0x11C2) {
    return s + (c - 0x11A7);
  }
  return primary_composite(s, c);
}

inline Cps oracle_compose(const Cps& a) {
  Cps out;
  bool starter_seen = false;
  std::size_t starter = 0;
  std::uint8_t last = 0;
  for (const std::uint32_t c : a) {
    const std::uint8_t cc = canonical_combining_class(c);
    // c reaches the starter only if nothing was kept since it (last is 0) or the last kept mark
    // has a lower class. A composite replaces the starter and leaves last unchanged.
    if (starter_seen && (last == 0 || last < cc)) {
      if (const auto p = oracle_pair(out[starter], c)) {
        out[starter] = *p;
        continue;
      }
    }
    out.push_back(c);
    if (cc == 0) {
      starter_seen = true;
      starter = out.size() - 1;
      last = 0;
    } else {
      last = cc;
    }
  }
  return out;
}

inline Cps oracle_nfc(const Cps& in, Sort sort = Sort::kInsertion) {
  Cps d;
  for (const std::uint32_t cp : in) oracle_decompose(cp, d);
  oracle_order(d, sort);
  return oracle_compose(d);
}

}  // namespace vorn::unicode::test
