#include "ascii.h"
#include "canonical.h"
#include "vorn_unicode.h"

namespace vorn {

namespace {

constexpr std::uint32_t kCapitalSigma = 0x03A3;
constexpr std::uint32_t kSmallSigma = 0x03C3;
constexpr std::uint32_t kFinalSigma = 0x03C2;

// The Final_Sigma condition for the U+03A3 occupying s[at, end). Both scans
// stop at the first character that is not case-ignorable, so over a whole
// text they cost time linear in its length.
bool final_sigma(const std::uint8_t* s, std::size_t n, std::size_t at, std::size_t end) noexcept {
  std::size_t i = at;
  bool cased_before = false;
  while (i > 0) {
    const std::uint32_t c = unicode::decode_utf8_backward(s, i);
    if (!unicode::is_case_ignorable(c)) {
      cased_before = unicode::is_cased(c);
      break;
    }
  }
  if (!cased_before) return false;
  std::size_t j = end;
  while (j < n) {
    const std::uint32_t c = unicode::decode_utf8(s, j);
    if (!unicode::is_case_ignorable(c)) return !unicode::is_cased(c);
  }
  return true;
}

}  // namespace

Vec<std::uint8_t> lowercase_full(const std::uint8_t* s, std::size_t n) noexcept {
  bool ignored;
  return lowercase_full(s, n, ignored);
}

Vec<std::uint8_t> lowercase_full(const std::uint8_t* s, std::size_t n,
                                 bool& keeps_quick_check) noexcept {
  keeps_quick_check = true;
  Vec<std::uint8_t> out;
  if (n == 0) return out;
  // One more byte than the input so that the canonical text's line feed fits.
  out.reserve(platform::checked_add(n, 1));
  std::uint8_t* o = out.data();
  std::size_t i = 0;
  std::size_t len = 0;
  while (i < n) {
    // Runs of ASCII go 16 bytes at a time.
    const std::size_t room = out.capacity() - len;
    const std::size_t run = ascii_blocks_prefix(s + i, n - i < room ? n - i : room);
    lowercase_ascii(s + i, run, o + len);
    i += run;
    len += run;
    if (i >= n) break;
    if (out.capacity() - len < 8) {
      out.set_size(len);
      out.spare(8);
      o = out.data();
    }
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      o[len++] = ascii_lower(b);
      ++i;
      continue;
    }
    const std::size_t at = i;
    const std::uint32_t c = unicode::decode_utf8(s, i);
    if (c == kCapitalSigma) {
      len += unicode::encode_utf8(final_sigma(s, n, at, i) ? kFinalSigma : kSmallSigma, o + len);
      continue;
    }
    std::uint32_t mapped[2];
    const int count = unicode::lowercase_mapping(c, mapped);
    if (count != 1 || mapped[0] != c) {
      // Only a non-starter or a character that is not quick-check Yes can
      // make the quick check fail; U+0130's U+0307 is one.
      for (int k = 0; k < count; ++k) {
        if (!unicode::is_nfc_stable(mapped[k])) keeps_quick_check = false;
      }
    }
    for (int k = 0; k < count; ++k) len += unicode::encode_utf8(mapped[k], o + len);
  }
  out.set_size(len);
  return out;
}

}  // namespace vorn
