// The generated case tables (case_tables.cpp, written by gen/case17). One
// two-stage lookup serves the lowercase mapping and both properties, so the
// common case costs three dependent reads of constant data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::unicode::case_tables {

inline constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
inline constexpr int kBlockShift = 8;
inline constexpr std::size_t kPageSize = std::size_t{1} << kBlockShift;
inline constexpr std::size_t kStage1Size = (kMaxCodePoint + 1) >> kBlockShift;

// Bits of a kind; the bits above them hold the lowercase delta (mapped - cp),
// or for a special kind the index into kCaseSpecialLower.
inline constexpr std::int32_t kCasedBit = 1;
inline constexpr std::int32_t kIgnorableBit = 2;
inline constexpr std::int32_t kSpecialBit = 4;
inline constexpr int kValueShift = 3;

// Page index of each 256-code-point block.
extern const std::uint8_t kCaseStage1[kStage1Size];
// Pages of kPageSize kind indexes; page 0 starts with kind 0 (nothing).
extern const std::uint8_t kCasePages[];
extern const std::int32_t kCaseKinds[];
// Lowercase mappings of two code points.
extern const std::uint32_t kCaseSpecialLower[][2];

}  // namespace vorn::unicode::case_tables
