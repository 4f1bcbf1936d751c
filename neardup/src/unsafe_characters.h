// The characters that never reach a terminal, a spreadsheet or a
// line-oriented reader as they are, wherever a name is written: every
// control, the line and paragraph separators, and the bidirectional
// controls. unsafe_characters.cpp is generated from the Unicode character
// database (vorn-unicode/gen/ucd15/gen_escape_table.mjs), never edited.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::neardup {

struct CodePointRange {
  std::uint32_t first, last;  // inclusive
};

inline constexpr std::size_t UNSAFE_CHARACTER_RANGES = 6;
// Sorted, disjoint and not adjacent.
extern const CodePointRange UNSAFE_CHARACTERS[UNSAFE_CHARACTER_RANGES];

inline bool is_unsafe_character(std::uint32_t cp) {
  for (const auto& r : UNSAFE_CHARACTERS) {
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

}  // namespace vorn::neardup
