// nfc_normalize: a copy when the quick check passes; otherwise the stretches
// around the code points that failed are decomposed, put in canonical order,
// composed and encoded again, and the rest is copied.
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

// A code point with class 0 and quick check Yes is stable: nothing before it
// combines with it or with anything after it (every code point that can be
// the second of a pair has quick check Maybe, and a stable code point's
// decomposition starts with a stable code point), and no mark moves across
// it. Text therefore normalizes stretch by stretch between stable code points,
// and only the stretches around a failed quick check need the full path; the
// result is the same as normalizing the whole text.
bool is_stable(std::uint32_t props) noexcept {
  return (props & (UCD_PROPS_QC_MASK | UCD_PROPS_CLASS_MASK)) == 0;
}

// Runs the quick check from `p`, which must be stable or the end. Returns
// where it first fails (`end` when it passes) and sets `stable` to the start
// of the last stable code point before that.
const std::uint8_t* find_failure(const std::uint8_t* p, const std::uint8_t* end,
                                 const std::uint8_t*& stable) noexcept {
  const std::uint8_t* last_stable = p;
  std::uint8_t last = 0;
  while (p < end) {
    if (*p < 0x80) {
      p = skip_ascii(p, end);
      last_stable = p - 1;
      last = 0;
      continue;
    }
    const std::uint8_t* const at = p;
    const std::uint32_t cp = decode_multibyte(p);
    if (cp < kFirstClassRecord) {
      last_stable = at;
      last = 0;
      continue;
    }
    const std::uint32_t props = ucd_props(cp);
    const std::uint8_t cc = static_cast<std::uint8_t>(props & UCD_PROPS_CLASS_MASK);
    if ((props & UCD_PROPS_QC_MASK) != 0 || (cc != 0 && cc < last)) {
      stable = last_stable;
      return at;
    }
    if (cc == 0) last_stable = at;
    last = cc;
  }
  stable = last_stable;
  return end;
}

// The start of the first stable code point at or after `p`, or `end`.
const std::uint8_t* next_stable(const std::uint8_t* p, const std::uint8_t* end) noexcept {
  while (p < end) {
    if (*p < 0x80) return p;
    const std::uint8_t* const at = p;
    const std::uint32_t cp = decode_multibyte(p);
    if (cp < kFirstClassRecord || is_stable(ucd_props(cp))) return at;
  }
  return end;
}

std::size_t utf8_length(std::uint32_t cp) noexcept {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void append_utf8(const std::uint32_t* cps, std::size_t n, Vec<std::uint8_t>& out) noexcept {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t cp = cps[i];
    if (__builtin_expect((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF, 0)) {
      platform::fail_invariant(__FILE__, __LINE__, "the UCD never composes to a surrogate");
    }
    bytes += utf8_length(cp);
  }
  std::uint8_t* const start = out.spare(bytes);
  std::uint8_t* o = start;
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
  out.set_size(out.size() + bytes);
}

// The full path on one stretch: decompose, order, compose, encode. `units`
// is scratch space kept across stretches.
void normalize_stretch(const std::uint8_t* p, const std::uint8_t* end, Vec<nfc_detail::Unit>& units,
                       Vec<std::uint8_t>& out) noexcept {
  units.clear();
  // Room for one unit per code point: a long run of marks would otherwise
  // reserve two to four times what it needs. Decompositions that lengthen the
  // stretch grow the buffer.
  std::size_t code_points = 0;
  for (const std::uint8_t* q = p; q < end; ++q) code_points += (*q & 0xC0) != 0x80 ? 1 : 0;
  units.reserve(code_points);
  while (p < end) {
    if (*p < 0x80) {
      units.push_back(*p++);
      continue;
    }
    nfc_detail::decompose_units(decode_multibyte(p), units);
  }
  nfc_detail::order_units(units.data(), units.size());
  const std::size_t n = nfc_detail::compose_units(units.data(), units.size());
  append_utf8(units.data(), n, out);
}

}  // namespace

namespace nfc_detail {

bool passes_quick_check(const std::uint8_t* text, std::size_t len) noexcept {
  const std::uint8_t* stable = nullptr;
  return find_failure(text, text + len, stable) == text + len;
}

}  // namespace nfc_detail

Vec<std::uint8_t> nfc_normalize(const std::uint8_t* text, std::size_t len) noexcept {
  Vec<std::uint8_t> out;
  if (len == 0) return out;
  const std::uint8_t* const end = text + len;
  const std::uint8_t* stable = nullptr;
  const std::uint8_t* fail = find_failure(text, end, stable);
  if (fail == end) {
    out.append(text, len);
    return out;
  }
  out.reserve(len);
  Vec<nfc_detail::Unit> units;
  const std::uint8_t* copied = text;  // everything before it is in `out`
  while (fail != end) {
    const std::uint8_t* after = fail;
    decode_multibyte(after);  // a failing code point is never ASCII
    const std::uint8_t* const stretch_end = next_stable(after, end);
    out.append(copied, static_cast<std::size_t>(stable - copied));
    normalize_stretch(stable, stretch_end, units, out);
    copied = stretch_end;
    fail = find_failure(stretch_end, end, stable);
  }
  out.append(copied, static_cast<std::size_t>(end - copied));
  return out;
}

}  // namespace vorn::unicode
