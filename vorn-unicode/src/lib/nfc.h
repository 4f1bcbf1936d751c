// Unicode Normalization Form C (UAX #15) with the built-in Unicode 15.1.0 data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vec.h"

namespace vorn::unicode {

// `text` must be well-formed UTF-8; it is not checked. Returns a new string in
// NFC (an empty one, without allocating, for empty input).
Vec<std::uint8_t> nfc_normalize(const std::uint8_t* text, std::size_t len) noexcept;

}  // namespace vorn::unicode
