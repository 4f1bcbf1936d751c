// The canonical form every fingerprint is computed on: NFC, then full
// lowercase, then trailing white space replaced by one line feed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vec.h"
#include "signature.h"

namespace vorn {

// All inputs are well-formed UTF-8; results are new strings.
Vec<std::uint8_t> lowercase_full(const std::uint8_t* s, std::size_t n) noexcept;
// The same; also tells whether every character that changed became starters
// with NFC quick check Yes, so that text which passed the quick check before
// still passes it after.
Vec<std::uint8_t> lowercase_full(const std::uint8_t* s, std::size_t n,
                                 bool& keeps_quick_check) noexcept;
// Length of the prefix of `s` that ends before its trailing white space.
std::size_t trim_trailing_white_space(const std::uint8_t* s, std::size_t n) noexcept;
Vec<std::uint8_t> canonicalize_text(const std::uint8_t* s, std::size_t n) noexcept;

struct CanonicalText {
  Vec<std::uint8_t> text;
  std::uint64_t word_count;
  std::uint64_t shingle_count;
};
CanonicalText canonical_text_with_counts(const std::uint8_t* s, std::size_t n) noexcept;

// The signature of the words of canonicalize_text(s).
Signature text_signature(const std::uint8_t* s, std::size_t n) noexcept;
// What a fingerprint holds: the canonical text of `s` with its word count,
// and text_signature() of that canonical text. Equal to
// canonical_text_with_counts() followed by text_signature(), but the text is
// split once, and canonicalized once, whenever a second canonicalization
// cannot change it.
struct CanonicalFingerprint {
  Vec<std::uint8_t> text;
  std::uint64_t word_count;
  Signature signature;
};
CanonicalFingerprint canonical_fingerprint(const std::uint8_t* s, std::size_t n) noexcept;

}  // namespace vorn
