#include <cstdint>

#include "texts.h"

namespace bench {

namespace {

// The canonical decompositions (Unicode Character Database,
// Decomposition_Mapping applied fully) of the precomposed letters that the
// word lists use; Hangul syllables decompose arithmetically below.
struct Decomposition {
  std::uint32_t cp;
  std::uint32_t parts[3];
};

constexpr Decomposition kDecompositions[] = {
    {0x00C7, {0x0043, 0x0327}},          // latin capital letter c with cedilla
    {0x00E0, {0x0061, 0x0300}},          // latin small letter a with grave
    {0x00E1, {0x0061, 0x0301}},          // latin small letter a with acute
    {0x00E2, {0x0061, 0x0302}},          // latin small letter a with circumflex
    {0x00E3, {0x0061, 0x0303}},          // latin small letter a with tilde
    {0x00E7, {0x0063, 0x0327}},          // latin small letter c with cedilla
    {0x00EA, {0x0065, 0x0302}},          // latin small letter e with circumflex
    {0x00F2, {0x006F, 0x0300}},          // latin small letter o with grave
    {0x00F3, {0x006F, 0x0301}},          // latin small letter o with acute
    {0x00F4, {0x006F, 0x0302}},          // latin small letter o with circumflex
    {0x00F6, {0x006F, 0x0308}},          // latin small letter o with diaeresis
    {0x00FA, {0x0075, 0x0301}},          // latin small letter u with acute
    {0x00FC, {0x0075, 0x0308}},          // latin small letter u with diaeresis
    {0x0103, {0x0061, 0x0306}},          // latin small letter a with breve
    {0x011F, {0x0067, 0x0306}},          // latin small letter g with breve
    {0x0130, {0x0049, 0x0307}},          // latin capital letter i with dot above
    {0x015E, {0x0053, 0x0327}},          // latin capital letter s with cedilla
    {0x015F, {0x0073, 0x0327}},          // latin small letter s with cedilla
    {0x01A1, {0x006F, 0x031B}},          // latin small letter o with horn
    {0x01AF, {0x0055, 0x031B}},          // latin capital letter u with horn
    {0x01B0, {0x0075, 0x031B}},          // latin small letter u with horn
    {0x038C, {0x039F, 0x0301}},          // greek capital letter omicron with tonos
    {0x0390, {0x03B9, 0x0308, 0x0301}},  // greek small letter iota with dialytika and tonos
    {0x03AC, {0x03B1, 0x0301}},          // greek small letter alpha with tonos
    {0x03AD, {0x03B5, 0x0301}},          // greek small letter epsilon with tonos
    {0x03AE, {0x03B7, 0x0301}},          // greek small letter eta with tonos
    {0x03AF, {0x03B9, 0x0301}},          // greek small letter iota with tonos
    {0x03CA, {0x03B9, 0x0308}},          // greek small letter iota with dialytika
    {0x03CC, {0x03BF, 0x0301}},          // greek small letter omicron with tonos
    {0x03CD, {0x03C5, 0x0301}},          // greek small letter upsilon with tonos
    {0x03CE, {0x03C9, 0x0301}},          // greek small letter omega with tonos
    {0x0439, {0x0438, 0x0306}},          // cyrillic small letter short i
    {0x0451, {0x0435, 0x0308}},          // cyrillic small letter io
    {0x0457, {0x0456, 0x0308}},          // cyrillic small letter yi
    {0x1EA1, {0x0061, 0x0323}},          // latin small letter a with dot below
    {0x1EA3, {0x0061, 0x0309}},          // latin small letter a with hook above
    {0x1EA4, {0x0041, 0x0302, 0x0301}},  // latin capital letter a with circumflex and acute
    {0x1EA5, {0x0061, 0x0302, 0x0301}},  // latin small letter a with circumflex and acute
    {0x1EB9, {0x0065, 0x0323}},          // latin small letter e with dot below
    {0x1EBF, {0x0065, 0x0302, 0x0301}},  // latin small letter e with circumflex and acute
    {0x1EC1, {0x0065, 0x0302, 0x0300}},  // latin small letter e with circumflex and grave
    {0x1EC3, {0x0065, 0x0302, 0x0309}},  // latin small letter e with circumflex and hook above
    {0x1EC7, {0x0065, 0x0323, 0x0302}},  // latin small letter e with circumflex and dot below
    {0x1ECD, {0x006F, 0x0323}},          // latin small letter o with dot below
    {0x1ED1, {0x006F, 0x0302, 0x0301}},  // latin small letter o with circumflex and acute
    {0x1ED9, {0x006F, 0x0323, 0x0302}},  // latin small letter o with circumflex and dot below
    {0x1EDA, {0x004F, 0x031B, 0x0301}},  // latin capital letter o with horn and acute
    {0x1EDB, {0x006F, 0x031B, 0x0301}},  // latin small letter o with horn and acute
    {0x1EDD, {0x006F, 0x031B, 0x0300}},  // latin small letter o with horn and grave
    {0x1EE3, {0x006F, 0x031B, 0x0323}},  // latin small letter o with horn and dot below
    {0x1EE7, {0x0075, 0x0309}},          // latin small letter u with hook above
    {0x1EEB, {0x0075, 0x031B, 0x0300}},  // latin small letter u with horn and grave
    {0x1EEF, {0x0075, 0x031B, 0x0303}},  // latin small letter u with horn and tilde
};

constexpr std::uint32_t kHangulFirst = 0xAC00;
constexpr std::uint32_t kHangulCount = 11172;

void append_decomposed(std::string& out, std::uint32_t cp) {
  if (cp >= kHangulFirst && cp < kHangulFirst + kHangulCount) {
    const std::uint32_t s = cp - kHangulFirst;
    append_utf8(out, 0x1100 + s / (21 * 28));
    append_utf8(out, 0x1161 + (s % (21 * 28)) / 28);
    if (s % 28 != 0) append_utf8(out, 0x11A7 + s % 28);
    return;
  }
  for (const auto& d : kDecompositions) {
    if (d.cp != cp) continue;
    for (std::uint32_t part : d.parts)
      if (part != 0) append_utf8(out, part);
    return;
  }
  append_utf8(out, cp);
}

}  // namespace

std::string decompose(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  std::size_t i = 0;
  while (i < text.size()) append_decomposed(out, vorn_test::decode_utf8(text, i));
  return out;
}

}  // namespace bench
