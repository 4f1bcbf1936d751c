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
// text_signature() of a text canonicalize_text() produced, without redoing
// the canonicalization when it cannot change anything.
Signature canonical_text_signature(const std::uint8_t* c, std::size_t n) noexcept;

}  // namespace vorn
