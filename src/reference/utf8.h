// UTF-8 validation (Unicode Table 3-7): the one check every input passes
// before anything else reads it. Decoding and encoding of text that passed it
// are vorn-unicode's (vorn_unicode.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

bool is_well_formed_utf8(const std::uint8_t* s, std::size_t n) noexcept;

// The same check, also telling whether the text is all ASCII, which the
// fingerprint takes a shorter way (blob.cpp).
enum class Utf8Text { invalid, ascii, other };
Utf8Text classify_utf8(const std::uint8_t* s, std::size_t n) noexcept;

}  // namespace vorn
