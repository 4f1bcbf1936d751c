#include "canonical.h"

#include "minhash.h"
#include "split_words.h"
#include "vorn_unicode.h"
#include "white_space.h"

namespace vorn {

std::size_t trim_trailing_white_space(const std::uint8_t* s, std::size_t n) noexcept {
  std::size_t end = n;
  while (end > 0) {
    std::size_t i = end;
    if (!is_white_space(unicode::decode_utf8_backward(s, i))) break;
    end = i;
  }
  return end;
}

namespace {

// canonicalize_text, also telling whether the result is known to pass the NFC
// quick check (and so to be its own canonical form) without scanning it.
Vec<std::uint8_t> canonicalize(const std::uint8_t* s, std::size_t n, bool& known_nfc) noexcept {
  Vec<std::uint8_t> text;
  known_nfc = false;
  if (unicode::passes_nfc_quick_check(s, n)) {
    // Already in NFC: normalizing would only copy it. Lowercasing keeps it
    // passing unless it produced a mark or a character that is not plainly
    // Yes; trimming and the line feed cannot make it fail.
    text = lowercase_full(s, n, known_nfc);
  } else {
    const Vec<std::uint8_t> normalized = unicode::nfc_normalize(s, n);
    text = lowercase_full(normalized.data(), normalized.size());
  }
  // Trimming and the line feed happen in place: lowercasing reserved the byte.
  text.set_size(trim_trailing_white_space(text.data(), text.size()));
  text.push_back(0x0A);
  return text;
}

}  // namespace

Vec<std::uint8_t> canonicalize_text(const std::uint8_t* s, std::size_t n) noexcept {
  bool known_nfc;
  return canonicalize(s, n, known_nfc);
}

CanonicalText canonical_text_with_counts(const std::uint8_t* s, std::size_t n) noexcept {
  CanonicalText result{canonicalize_text(s, n), 0, 0};
  result.word_count = count_words(result.text.data(), result.text.size());
  result.shingle_count = shingle_count(result.word_count);
  return result;
}

CanonicalFingerprint canonical_fingerprint(const std::uint8_t* s, std::size_t n) noexcept {
  bool known_nfc;
  CanonicalFingerprint result{canonicalize(s, n, known_nfc), 0, {}};
  const std::uint8_t* c = result.text.data();
  const std::size_t len = result.text.size();
  // Canonical text that passes the NFC quick check is its own canonical form:
  // lowercasing is idempotent and it already ends in one line feed after a
  // non-white-space character. Only text whose lowercasing broke NFC needs the
  // second pass, and that pass never moves white space, so the words of the
  // first pass still give the count.
  if (known_nfc || unicode::passes_nfc_quick_check(c, len)) {
    result.signature = canonical_text_signature(c, len, result.word_count);
  } else {
    result.word_count = count_words(c, len);
    result.signature = text_signature(c, len);
  }
  return result;
}

Signature text_signature(const std::uint8_t* s, std::size_t n) noexcept {
  const Vec<std::uint8_t> text = canonicalize_text(s, n);
  std::uint64_t word_count;
  return canonical_text_signature(text.data(), text.size(), word_count);
}

}  // namespace vorn
