/*
 * Reads the UTF-8 character at the front of a string, decodes it, tells whether
 * is_unsafe_character marks it, and appends a name through escape_to.
 */
#include <vorn/neardup.h>

#include "unsafe_characters.h"

namespace vorn::neardup {

std::size_t utf8_sequence_length(std::string_view in) {
  if (in.empty()) return 0;
  const auto b = static_cast<unsigned char>(in[0]);
  // The length comes from the lead byte alone; first_invalid_utf8 then checks those bytes, so a
  // stray continuation byte, an overlong form or a sequence cut short returns 0.
  const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (len > in.size() || first_invalid_utf8(in.substr(0, len))) return 0;
  return len;
}

std::uint32_t decode_utf8(std::string_view in, std::size_t len) {
  const auto byte = [&in](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i]));
  };
  switch (len) {
    case 1:
      return byte(0);
    case 2:
      // Each case drops the length bits of the lead byte and the 10 prefix of each continuation
      // byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

std::size_t unsafe_character_length(std::string_view in) {
  const std::size_t len = utf8_sequence_length(in);
  if (len == 0) return 0;
  // Zero means either an invalid sequence or a character allowed as it is; the value does not tell
  // which.
  return is_unsafe_character(decode_utf8(in, len)) ? len : 0;
}

void append_escaped(std::string& out, std::string_view name) {
  escape_to(name, [&out](const char* p, std::size_t n) { out.append(p, n); });
}

}  // namespace vorn::neardup
