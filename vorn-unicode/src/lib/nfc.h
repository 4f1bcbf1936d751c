// The steps of nfc_normalize (vorn_unicode.h), for its own files and for
// tests; nothing outside vorn-unicode calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/vec.h"
#include "vorn_unicode.h"

namespace vorn::unicode {
namespace nfc_detail {

// Appends the full canonical decomposition of `cp` to `out`.
void decompose_canonical(std::uint32_t cp, Vec<std::uint32_t>& out) noexcept;
// Stable sort of every run of non-starters by canonical combining class.
void canonical_order(std::uint32_t* cps, std::size_t n) noexcept;
// Canonical composition of a sequence in canonical order.
Vec<std::uint32_t> compose_canonical(const std::uint32_t* cps, std::size_t n) noexcept;
// The composite that replaces `starter` followed by `cp`, if any.
std::optional<std::uint32_t> compose_pair(std::uint32_t starter, std::uint32_t cp) noexcept;

// The full path works on units: a code point (bits 0-20) with its canonical
// combining class in bits 24-31 and bit 21 set when its quick check is Maybe,
// the only code points that can be the second of a composed pair. Carrying
// them along saves looking the class up again at every comparison.
using Unit = std::uint32_t;
inline constexpr Unit UNIT_CP_MASK = 0x1FFFFF;
inline constexpr Unit UNIT_MAY_COMPOSE = 1u << 21;
inline constexpr unsigned UNIT_CLASS_SHIFT = 24;

Unit make_unit(std::uint32_t cp) noexcept;
inline std::uint32_t unit_cp(Unit u) noexcept { return u & UNIT_CP_MASK; }
inline std::uint8_t unit_class(Unit u) noexcept {
  return static_cast<std::uint8_t>(u >> UNIT_CLASS_SHIFT);
}

void decompose_units(std::uint32_t cp, Vec<Unit>& out) noexcept;
void order_units(Unit* units, std::size_t n) noexcept;
// Composes in place (composition never lengthens) and returns the new length;
// the result holds plain code points.
std::size_t compose_units(Unit* units, std::size_t n) noexcept;

}  // namespace nfc_detail
}  // namespace vorn::unicode
