// nfc_normalize: a copy when the quick check passes, otherwise decompose the
// whole text, put it in canonical order, compose and encode it again.
#include "nfc.h"

#include <cstring>

#include "platform/fatal.h"
#include "ucd_index.h"

namespace vorn::unicode {
namespace {

// The first code point with a class-table record: everything below is a
// starter with quick check Yes.
constexpr std::uint32_t kFirstClassRecord = 0x0300;

// Decodes the code point at `p`, whose first byte is not ASCII, and advances
// `p` past it. The input is well-formed, so nothing is checked.
std::uint32_t decode_multibyte(const std::uint8_t*& p) noexcept {
  const std::uint32_t b0 = p[0];
  if (b0 < 0xE0) {
    const std::uint32_t cp = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
    p += 2;
    return cp;
  }
  if (b0 < 0xF0) {
    const std::uint32_t cp = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    p += 3;
    return cp;
  }
  const std::uint32_t cp =
      (b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
  p += 4;
  return cp;
}

// Skips ASCII bytes, eight at a time where it can.
const std::uint8_t* skip_ascii(const std::uint8_t* p, const std::uint8_t* end) noexcept {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

std::size_t utf8_length(std::uint32_t cp) noexcept {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Exact size first, so that the result is allocated once.
Vec<std::uint8_t> encode_utf8(const std::uint32_t* cps, std::size_t n) noexcept {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t cp = cps[i];
    if (__builtin_expect((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF, 0)) {
      platform::fail_invariant(__FILE__, __LINE__, "the UCD never composes to a surrogate");
    }
    bytes += utf8_length(cp);
  }
  Vec<std::uint8_t> out(bytes);
  std::uint8_t* o = out.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t cp = cps[i];
    if (cp < 0x80) {
      *o++ = static_cast<std::uint8_t>(cp);
    } else if (cp < 0x800) {
      *o++ = static_cast<std::uint8_t>(0xC0 | cp >> 6);
      *o++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<std::uint8_t>(0xE0 | cp >> 12);
      *o++ = static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F));
      *o++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<std::uint8_t>(0xF0 | cp >> 18);
      *o++ = static_cast<std::uint8_t>(0x80 | (cp >> 12 & 0x3F));
      *o++ = static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F));
      *o++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    }
  }
  out.set_size(bytes);
  return out;
}

Vec<std::uint8_t> normalize_full(const std::uint8_t* text, std::size_t len) noexcept {
  // One unit per input byte covers all but long decompositions; the buffer
  // grows for those.
  Vec<nfc_detail::Unit> units(len);
  const std::uint8_t* p = text;
  const std::uint8_t* const end = text + len;
  while (p < end) {
    if (*p < 0x80) {
      units.push_back(*p++);
      continue;
    }
    nfc_detail::decompose_units(decode_multibyte(p), units);
  }
  nfc_detail::order_units(units.data(), units.size());
  const std::size_t n = nfc_detail::compose_units(units.data(), units.size());
  return encode_utf8(units.data(), n);
}

}  // namespace

namespace nfc_detail {

bool passes_quick_check(const std::uint8_t* text, std::size_t len) noexcept {
  const std::uint8_t* p = text;
  const std::uint8_t* const end = text + len;
  std::uint8_t last = 0;
  while (p < end) {
    if (*p < 0x80) {
      p = skip_ascii(p, end);
      last = 0;
      continue;
    }
    const std::uint32_t cp = decode_multibyte(p);
    if (cp < kFirstClassRecord) {
      last = 0;
      continue;
    }
    const std::uint16_t props = ucd_props(cp);
    if ((props & UCD_PROPS_QC_MASK) != 0) return false;
    const std::uint8_t cc = static_cast<std::uint8_t>(props & UCD_PROPS_CLASS_MASK);
    if (cc != 0 && cc < last) return false;
    last = cc;
  }
  return true;
}

}  // namespace nfc_detail

Vec<std::uint8_t> nfc_normalize(const std::uint8_t* text, std::size_t len) noexcept {
  Vec<std::uint8_t> out;
  if (len == 0) return out;
  if (nfc_detail::passes_quick_check(text, len)) {
    out.append(text, len);
    return out;
  }
  return normalize_full(text, len);
}

}  // namespace vorn::unicode
