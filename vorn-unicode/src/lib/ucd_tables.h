// UcdTables: the read-only view over the UCD1 table image, and its four
// lookups. Every field is read byte by byte (records of 6 and 17 bytes leave
// most fields unaligned, and the image is little-endian whatever the host),
// and every byte offset is checked against the image length first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ucd_image.h"

namespace vorn::unicode {

inline constexpr std::uint8_t NFC_QC_YES = 0;
inline constexpr std::uint8_t NFC_QC_NO = 1;
inline constexpr std::uint8_t NFC_QC_MAYBE = 2;

// A single-level canonical decomposition mapping as the table stores it.
struct DecompositionMapping {
  std::uint8_t len;  // 1 to 3
  std::uint32_t cps[3];
};

class UcdTables {
 public:
  // Where the generator put the tables; the header of the built-in image says
  // the same, but nothing reads the header at run time.
  static constexpr std::size_t CLASS_TABLE_OFFSET = 24;
  static constexpr std::size_t CLASS_TABLE_COUNT = 2110;
  static constexpr std::size_t CLASS_RECORD_LEN = 6;
  static constexpr std::size_t DECOMPOSITION_TABLE_OFFSET = 12684;
  static constexpr std::size_t DECOMPOSITION_TABLE_COUNT = 2061;
  static constexpr std::size_t DECOMPOSITION_RECORD_LEN = 17;
  static constexpr std::size_t COMPOSITION_TABLE_OFFSET = 47721;
  static constexpr std::size_t COMPOSITION_TABLE_COUNT = 941;
  static constexpr std::size_t COMPOSITION_RECORD_LEN = 12;

  static_assert(DECOMPOSITION_TABLE_OFFSET ==
                CLASS_TABLE_OFFSET + CLASS_TABLE_COUNT * CLASS_RECORD_LEN);
  static_assert(COMPOSITION_TABLE_OFFSET ==
                DECOMPOSITION_TABLE_OFFSET + DECOMPOSITION_TABLE_COUNT * DECOMPOSITION_RECORD_LEN);
  static_assert(UCD_IMAGE_LEN ==
                COMPOSITION_TABLE_OFFSET + COMPOSITION_TABLE_COUNT * COMPOSITION_RECORD_LEN);

  // A view over `len` bytes at `image`, which must outlive it. The library
  // only ever views the built-in image; other images serve tests of the
  // range checks.
  constexpr UcdTables(const std::uint8_t* image, std::size_t len) noexcept
      : image_(image), len_(len) {}

  // 0 when the code point has no class-table record.
  std::uint8_t canonical_combining_class(std::uint32_t cp) const noexcept;
  // NFC_QC_YES, NFC_QC_NO or NFC_QC_MAYBE; Yes when there is no record.
  std::uint8_t nfc_quick_check(std::uint32_t cp) const noexcept;
  std::optional<DecompositionMapping> decomposition_mapping(std::uint32_t cp) const noexcept;
  std::optional<std::uint32_t> primary_composite(std::uint32_t first,
                                                 std::uint32_t second) const noexcept;

 private:
  std::uint8_t byte_at(std::size_t offset) const noexcept;
  std::uint32_t u32_at(std::size_t offset) const noexcept;
  // The image offset of the record keyed by `cp` in a table sorted by a
  // leading four-byte code point, or 0 when there is none.
  std::size_t find_record(std::size_t table_offset, std::size_t count, std::size_t record_len,
                          std::uint32_t cp) const noexcept;

  const std::uint8_t* image_;
  std::size_t len_;
};

// The view over the built-in image.
inline constexpr UcdTables UCD_TABLES{UCD_IMAGE, UCD_IMAGE_LEN};

inline std::uint8_t canonical_combining_class(std::uint32_t cp) noexcept {
  return UCD_TABLES.canonical_combining_class(cp);
}
inline std::uint8_t nfc_quick_check(std::uint32_t cp) noexcept {
  return UCD_TABLES.nfc_quick_check(cp);
}
inline std::optional<DecompositionMapping> decomposition_mapping(std::uint32_t cp) noexcept {
  return UCD_TABLES.decomposition_mapping(cp);
}
inline std::optional<std::uint32_t> primary_composite(std::uint32_t first,
                                                      std::uint32_t second) noexcept {
  return UCD_TABLES.primary_composite(first, second);
}

}  // namespace vorn::unicode
