// Temporary: passes text through until the normalizer lands.
#include <cstring>

#include "nfc.h"

namespace vorn::unicode {

Vec<std::uint8_t> nfc_normalize(const std::uint8_t* text, std::size_t len) noexcept {
  Vec<std::uint8_t> out;
  out.append(text, len);
  return out;
}

}  // namespace vorn::unicode
