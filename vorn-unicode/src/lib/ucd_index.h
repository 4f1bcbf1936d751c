// What the image says about a code point, in three loads instead of binary
// searches: a two-stage index over the whole code space, and the composition
// table regrouped by second code point. Both are generated from the image
// together with it (ucd_index.cpp) and agree with the image lookups for every
// code point and pair; the normalizer's hot loops use them, and the image
// lookups stay the definition they are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vorn::unicode {

inline constexpr unsigned UCD_INDEX_BLOCK_BITS = 7;
inline constexpr std::size_t UCD_INDEX_BLOCK_COUNT = 0x110000 >> UCD_INDEX_BLOCK_BITS;

// Per code point: bits 0-7 canonical combining class, bits 8-9 NFC quick
// check (0 Yes, 1 No, 2 Maybe), bit 10 set when it has a decomposition
// record, bits 11-16 the number of its composition list when it is the
// second code point of some primary composite (0 when it is of none).
inline constexpr std::uint32_t UCD_PROPS_CLASS_MASK = 0xFF;
inline constexpr unsigned UCD_PROPS_QC_SHIFT = 8;
inline constexpr std::uint32_t UCD_PROPS_QC_MASK = 0x3 << UCD_PROPS_QC_SHIFT;
inline constexpr std::uint32_t UCD_PROPS_QC_MAYBE = 2 << UCD_PROPS_QC_SHIFT;
inline constexpr std::uint32_t UCD_PROPS_DECOMPOSES = 1 << 10;
inline constexpr unsigned UCD_PROPS_LIST_SHIFT = 11;
inline constexpr std::uint32_t UCD_PROPS_LIST_MASK = 0x3F << UCD_PROPS_LIST_SHIFT;

extern const std::uint32_t UCD_INDEX_VALUES[];
extern const std::uint8_t UCD_INDEX_BLOCKS[UCD_INDEX_BLOCK_COUNT];
extern const std::uint8_t UCD_INDEX_ENTRIES[];

// List k holds entries UCD_COMPOSE_LIST_START[k] up to [k + 1], sorted by
// first code point; list 0 is empty.
extern const std::uint16_t UCD_COMPOSE_LIST_START[];
extern const std::uint32_t UCD_COMPOSE_FIRST[];
extern const std::uint32_t UCD_COMPOSE_COMPOSITE[];

inline std::uint32_t ucd_props(std::uint32_t cp) noexcept {
  // Beyond the code space every answer is the default, as in the image.
  if (cp >= 0x110000) return 0;
  const std::size_t block = UCD_INDEX_BLOCKS[cp >> UCD_INDEX_BLOCK_BITS];
  const std::size_t within = cp & ((1u << UCD_INDEX_BLOCK_BITS) - 1);
  return UCD_INDEX_VALUES[UCD_INDEX_ENTRIES[(block << UCD_INDEX_BLOCK_BITS) | within]];
}

// The primary composite of `first` and the code point whose props are
// `second_props`; equal to primary_composite() of the two.
inline std::optional<std::uint32_t> indexed_primary_composite(std::uint32_t first,
                                                              std::uint32_t second_props) noexcept {
  const std::size_t list = (second_props & UCD_PROPS_LIST_MASK) >> UCD_PROPS_LIST_SHIFT;
  const std::size_t begin = UCD_COMPOSE_LIST_START[list];
  std::size_t n = UCD_COMPOSE_LIST_START[list + 1] - begin;
  if (n == 0) return std::nullopt;
  // Halving without branches on the data: the comparisons of a search are
  // unpredictable, and a list has at most 117 entries.
  const std::uint32_t* base = UCD_COMPOSE_FIRST + begin;
  while (n > 1) {
    const std::size_t half = n / 2;
    base = base[half] <= first ? base + half : base;
    n -= half;
  }
  if (*base != first) return std::nullopt;
  return UCD_COMPOSE_COMPOSITE[base - UCD_COMPOSE_FIRST];
}

}  // namespace vorn::unicode
