// A two-stage index over the whole code space that answers, in three loads,
// what the class table and the decomposition table say about a code point.
// It is generated from the image together with it (ucd_index.cpp) and agrees
// with the image lookups for every code point; the normalizer's hot loops use
// it, and the image lookups stay the reference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::unicode {

inline constexpr unsigned UCD_INDEX_BLOCK_BITS = 7;
inline constexpr std::size_t UCD_INDEX_BLOCK_COUNT = 0x110000 >> UCD_INDEX_BLOCK_BITS;

// Per code point: bits 0-7 canonical combining class, bits 8-9 NFC quick
// check (0 Yes, 1 No, 2 Maybe), bit 10 set when it has a decomposition record.
inline constexpr std::uint16_t UCD_PROPS_CLASS_MASK = 0xFF;
inline constexpr unsigned UCD_PROPS_QC_SHIFT = 8;
inline constexpr std::uint16_t UCD_PROPS_QC_MASK = 0x3 << UCD_PROPS_QC_SHIFT;
inline constexpr std::uint16_t UCD_PROPS_QC_MAYBE = 2 << UCD_PROPS_QC_SHIFT;
inline constexpr std::uint16_t UCD_PROPS_DECOMPOSES = 1 << 10;

extern const std::uint16_t UCD_INDEX_VALUES[];
extern const std::uint8_t UCD_INDEX_BLOCKS[UCD_INDEX_BLOCK_COUNT];
extern const std::uint8_t UCD_INDEX_ENTRIES[];

inline std::uint16_t ucd_props(std::uint32_t cp) noexcept {
  // Beyond the code space every answer is the default, as in the image.
  if (cp >= 0x110000) return 0;
  const std::size_t block = UCD_INDEX_BLOCKS[cp >> UCD_INDEX_BLOCK_BITS];
  const std::size_t within = cp & ((1u << UCD_INDEX_BLOCK_BITS) - 1);
  return UCD_INDEX_VALUES[UCD_INDEX_ENTRIES[(block << UCD_INDEX_BLOCK_BITS) | within]];
}

}  // namespace vorn::unicode
