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
    const std::uint32_t cp = decode_utf8(p);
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
    const std::uint32_t cp = decode_utf8(p);
    if (cp < kFirstClassRecord || is_stable(ucd_props(cp))) return at;
  }
  return end;
}

// Encodes the composed code points; the tables never compose to anything
// but a scalar value.
void append_code_points(const std::uint32_t* cps, std::size_t n, Vec<std::uint8_t>& out) noexcept {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t cp = cps[i];
    if (__builtin_expect((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF, 0)) {
      platform::fail_invariant(__FILE__, __LINE__, "the UCD never composes to a surrogate");
    }
    bytes += utf8_length(cp);
  }
  std::uint8_t* o = out.spare(bytes);
  for (std::size_t i = 0; i < n; ++i) o += encode_utf8(cps[i], o);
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
    nfc_detail::decompose_units(decode_utf8(p), units);
  }
  nfc_detail::order_units(units.data(), units.size());
  const std::size_t n = nfc_detail::compose_units(units.data(), units.size());
  append_code_points(units.data(), n, out);
}

}  // namespace

bool passes_nfc_quick_check(const std::uint8_t* text, std::size_t len) noexcept {
  const std::uint8_t* stable = nullptr;
  return find_failure(text, text + len, stable) == text + len;
}

bool is_nfc_stable(std::uint32_t cp) noexcept { return is_stable(ucd_props(cp)); }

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
    decode_utf8(after);  // a failing code point is never ASCII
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
