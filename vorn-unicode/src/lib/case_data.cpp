/*
 * Answers the case queries from one packed kind per code point, reached through a page table. The
 * low bits of a kind are flags, and the bits above kValueShift hold a lowercase delta or an index
 * into the special mappings.
 */
#include "case_tables.h"
#include "vorn_unicode.h"

namespace vorn::unicode {

namespace {

using namespace case_tables;

inline std::int32_t kind_of(std::uint32_t cp) noexcept {
  if (cp > kMaxCodePoint) return 0;
  const std::size_t page = kCaseStage1[cp >> kBlockShift];
  return kCaseKinds[kCasePages[page * kPageSize + (cp & (kPageSize - 1))]];
}

}  // namespace

int lowercase_mapping(std::uint32_t cp, std::uint32_t out[2]) noexcept {
  const std::int32_t kind = kind_of(cp);
  // Arithmetic shift: deltas are negative as often as positive.
  const std::int32_t value = kind >> kValueShift;
  if ((kind & kSpecialBit) != 0) {
    out[0] = kCaseSpecialLower[value][0];
    out[1] = kCaseSpecialLower[value][1];
    return 2;
  }
  // A kind whose value is zero maps cp to itself; kind 0, which is returned above kMaxCodePoint,
  // is one such kind.
  out[0] = cp + static_cast<std::uint32_t>(value);
  return 1;
}

bool is_cased(std::uint32_t cp) noexcept { return (kind_of(cp) & kCasedBit) != 0; }

bool is_case_ignorable(std::uint32_t cp) noexcept { return (kind_of(cp) & kIgnorableBit) != 0; }

}  // namespace vorn::unicode
