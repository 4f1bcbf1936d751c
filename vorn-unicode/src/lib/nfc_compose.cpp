// Canonical composition of a sequence in canonical order.
#include "nfc.h"
#include "platform/fatal.h"
#include "ucd_hangul.h"
#include "ucd_index.h"

namespace vorn::unicode::nfc_detail {

std::optional<std::uint32_t> compose_pair(std::uint32_t starter, std::uint32_t cp) noexcept {
  using namespace hangul;
  if (cp - V_BASE < V_COUNT && starter - L_BASE < L_COUNT) {
    return S_BASE + ((starter - L_BASE) * V_COUNT + (cp - V_BASE)) * T_COUNT;
  }
  // U+11A7 (T_BASE itself) is not a trailing consonant.
  if (starter - S_BASE < S_COUNT && (starter - S_BASE) % T_COUNT == 0 &&
      cp - T_BASE - 1 < T_COUNT - 1) {
    return starter + (cp - T_BASE);
  }
  return indexed_primary_composite(starter, ucd_props(cp));
}

std::size_t compose_units(Unit* units, std::size_t n) noexcept {
  // Writing never overtakes reading, so the composed text can replace the
  // ordered one in place.
  std::size_t out = 0;
  bool starter_seen = false;
  std::size_t starter = 0;
  std::uint8_t last_class = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Unit u = units[i];
    const std::uint8_t cc = unit_class(u);
    const std::uint32_t cp = unit_cp(u);
    // In canonical order the last code point appended after the starter has
    // the highest class of those between, so it alone decides blocking. Only
    // a code point with quick check Maybe can be the second of a pair.
    if (starter_seen && (last_class == 0 || last_class < cc) && (u & UNIT_MAY_COMPOSE) != 0) {
      VORN_CHECK_MSG(starter < out, "the starter index lies inside the composed text");
      if (const std::optional<std::uint32_t> p = compose_pair(units[starter], cp)) {
        units[starter] = *p;
        continue;
      }
    }
    units[out] = cp;
    if (cc == 0) {
      starter_seen = true;
      starter = out;
      last_class = 0;
    } else {
      last_class = cc;
    }
    ++out;
  }
  return out;
}

Vec<std::uint32_t> compose_canonical(const std::uint32_t* cps, std::size_t n) noexcept {
  Vec<std::uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(make_unit(cps[i]));
  out.set_size(compose_units(out.data(), n));
  return out;
}

}  // namespace vorn::unicode::nfc_detail
