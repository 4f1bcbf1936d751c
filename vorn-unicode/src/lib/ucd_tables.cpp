/*
 * Implements the UcdTables lookups over a little-endian byte image. Every read goes through
 * byte_at, which checks the offset against the image length and ends the process through
 * fail_range when it is past the end; u32_at builds four-byte fields from those checked bytes.
 * find_record binary-searches the class and decomposition tables by their leading code point, and
 * primary_composite searches the composition table by code point pair. Offset 0 means "no record",
 * since every table starts past the image's first bytes.
 */
#include "ucd_tables.h"

#include "platform/decimal.h"
#include "platform/fatal.h"

namespace vorn::unicode {
namespace {

// Appends the decimal digits of `v` at `p`; returns the end.
char* put_decimal(char* p, std::uint64_t v) noexcept {
  // write_decimal returns how many digits it wrote; they are copied without a terminator, so the
  // caller ends the string.
  char digits[platform::kMaxDecimalDigits];
  const std::size_t n = platform::write_decimal(v, digits);
  for (std::size_t k = 0; k < n; ++k) *p++ = digits[k];
  return p;
}

char* put_text(char* p, const char* s) noexcept {
  while (*s != '\0') *p++ = *s++;
  return p;
}

// An image that disagrees with the fixed offsets and counts is a build
// defect, never something input can cause: end the process, naming the two
// numbers that disagreed.
[[noreturn, gnu::cold, gnu::noinline]] void fail_range(const char* what, std::uint64_t limit,
                                                       const char* value_name,
                                                       std::uint64_t value) noexcept {
  // Each label pair used here, plus two 64-bit numbers of at most 20 digits, fits in 160 bytes.
  char msg[160];
  char* p = put_text(msg, what);
  p = put_decimal(p, limit);
  p = put_text(p, value_name);
  p = put_decimal(p, value);
  *p = '\0';
  platform::fail_invariant(__FILE__, __LINE__, msg);
}

}  // namespace

std::uint8_t UcdTables::byte_at(std::size_t offset) const noexcept {
  // The hint keeps the checked read cheap on the hot path; fail_range is cold and never returns.
  if (__builtin_expect(offset >= len_, 0)) {
    fail_range("UCD image index out of range: the length is ", len_, " but the offset is ", offset);
  }
  return image_[offset];
}

std::uint32_t UcdTables::u32_at(std::size_t offset) const noexcept {
  // Each byte is checked on its own, so a field running past the end fails at its first missing
  // byte. For example, bytes 41 00 00 00 give 0x41.
  return static_cast<std::uint32_t>(byte_at(offset)) |
         static_cast<std::uint32_t>(byte_at(offset + 1)) << 8 |
         static_cast<std::uint32_t>(byte_at(offset + 2)) << 16 |
         static_cast<std::uint32_t>(byte_at(offset + 3)) << 24;
}

std::size_t UcdTables::find_record(std::size_t table_offset, std::size_t count,
                                   std::size_t record_len, std::uint32_t cp) const noexcept {
  // The range [lo, hi) is half-open. If cp is below every key, hi shrinks to 0 and the loop exits.
  std::size_t lo = 0;
  std::size_t hi = count;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::size_t rec = table_offset + mid * record_len;
    const std::uint32_t key = u32_at(rec);
    if (cp > key) {
      lo = mid + 1;
    } else if (cp < key) {
      hi = mid;
    } else {
      return rec;
    }
  }
  // 0 can never be a real record, because the first table starts at offset 24.
  return 0;
}

std::uint8_t UcdTables::canonical_combining_class(std::uint32_t cp) const noexcept {
  const std::size_t rec = find_record(CLASS_TABLE_OFFSET, CLASS_TABLE_COUNT, CLASS_RECORD_LEN, cp);
  // A class record is a four-byte key, the class at byte 4 and the quick check at byte 5.
  return rec == 0 ? 0 : byte_at(rec + 4);
}

std::uint8_t UcdTables::nfc_quick_check(std::uint32_t cp) const noexcept {
  const std::size_t rec = find_record(CLASS_TABLE_OFFSET, CLASS_TABLE_COUNT, CLASS_RECORD_LEN, cp);
  return rec == 0 ? NFC_QC_YES : byte_at(rec + 5);
}

std::optional<DecompositionMapping> UcdTables::decomposition_mapping(
    std::uint32_t cp) const noexcept {
  const std::size_t rec = find_record(DECOMPOSITION_TABLE_OFFSET, DECOMPOSITION_TABLE_COUNT,
                                      DECOMPOSITION_RECORD_LEN, cp);
  if (rec == 0) return std::nullopt;
  DecompositionMapping m{};
  // A decomposition record is a four-byte key, a length byte at 4 and up to three code points from
  // byte 5, which makes 17 bytes. The length check keeps the loop within cps.
  m.len = byte_at(rec + 4);
  if (m.len > 3) {
    fail_range("UCD decomposition length out of range: the largest is ", 3, " but the record says ",
               m.len);
  }
  for (std::size_t i = 0; i < m.len; ++i) m.cps[i] = u32_at(rec + 5 + 4 * i);
  return m;
}

std::optional<std::uint32_t> UcdTables::primary_composite(std::uint32_t first,
                                                          std::uint32_t second) const noexcept {
  std::size_t lo = 0;
  std::size_t hi = COMPOSITION_TABLE_COUNT;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::size_t rec = COMPOSITION_TABLE_OFFSET + mid * COMPOSITION_RECORD_LEN;
    // Pairs order by first code point, then by second.
    const std::uint32_t key_first = u32_at(rec);
    // The second code point is compared only when the first ties, matching the table's order.
    if (first != key_first) {
      if (first > key_first) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
      continue;
    }
    const std::uint32_t key_second = u32_at(rec + 4);
    if (second > key_second) {
      lo = mid + 1;
    } else if (second < key_second) {
      hi = mid;
    } else {
      return u32_at(rec + 8);
    }
  }
  return std::nullopt;
}

}  // namespace vorn::unicode
