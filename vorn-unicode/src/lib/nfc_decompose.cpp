// Full canonical decomposition into units.
#include "nfc.h"
#include "platform/fatal.h"
#include "ucd_hangul.h"
#include "ucd_index.h"
#include "ucd_tables.h"

namespace vorn::unicode::nfc_detail {
namespace {

Unit unit_from_props(std::uint32_t cp, std::uint32_t props) noexcept {
  Unit u = cp | static_cast<Unit>(props & UCD_PROPS_CLASS_MASK) << UNIT_CLASS_SHIFT;
  if ((props & UCD_PROPS_QC_MASK) == UCD_PROPS_QC_MAYBE) u |= UNIT_MAY_COMPOSE;
  return u;
}

// In 15.1.0 no chain of mappings is deeper than three; the bound only keeps a
// damaged image from recursing without end.
constexpr int kMaxDepth = 8;

void decompose_at(std::uint32_t cp, Vec<Unit>& out, int depth) noexcept {
  using namespace hangul;
  if (cp - S_BASE < S_COUNT) {
    // An LVT syllable yields its three jamo at once.
    const std::uint32_t s = cp - S_BASE;
    out.push_back(make_unit(L_BASE + s / N_COUNT));
    out.push_back(make_unit(V_BASE + (s % N_COUNT) / T_COUNT));
    const std::uint32_t t = s % T_COUNT;
    if (t != 0) out.push_back(make_unit(T_BASE + t));
    return;
  }
  const std::uint32_t props = ucd_props(cp);
  if ((props & UCD_PROPS_DECOMPOSES) == 0) {
    out.push_back(unit_from_props(cp, props));
    return;
  }
  const std::optional<DecompositionMapping> m = decomposition_mapping(cp);
  VORN_CHECK_MSG(m.has_value(), "the index and the decomposition table agree");
  VORN_CHECK_MSG(depth < kMaxDepth, "canonical decompositions are at most three levels deep");
  for (std::size_t i = 0; i < m->len; ++i) decompose_at(m->cps[i], out, depth + 1);
}

}  // namespace

Unit make_unit(std::uint32_t cp) noexcept { return unit_from_props(cp, ucd_props(cp)); }

void decompose_units(std::uint32_t cp, Vec<Unit>& out) noexcept {
  if (cp < 0x80) {
    out.push_back(cp);  // class 0, quick check Yes, no mapping
    return;
  }
  decompose_at(cp, out, 0);
}

void decompose_canonical(std::uint32_t cp, Vec<std::uint32_t>& out) noexcept {
  const std::size_t from = out.size();
  decompose_units(cp, out);
  for (std::size_t i = from; i < out.size(); ++i) out[i] = unit_cp(out[i]);
}

}  // namespace vorn::unicode::nfc_detail
