#include "escape.h"

#include "engine.h"

namespace vorn::cli {

std::size_t utf8_sequence_length(std::string_view in) {
  if (in.empty()) return 0;
  const auto b = static_cast<unsigned char>(in[0]);
  const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (len > in.size() || first_invalid_utf8(in.substr(0, len))) return 0;
  return len;
}

std::size_t unsafe_character_length(std::string_view in) {
  if (in.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(in[0]);
  if (b0 < 0x20 || b0 == 0x7F) return 1;
  if (utf8_sequence_length(in) == 0) return 0;
  const auto b1 = in.size() > 1 ? static_cast<unsigned char>(in[1]) : 0;
  const auto b2 = in.size() > 2 ? static_cast<unsigned char>(in[2]) : 0;
  if (b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) return 2;  // C1 controls
  if (b0 == 0xE2 && b1 == 0x80) {
    // U+200E U+200F marks, U+2028 U+2029 separators, U+202A..U+202E embeddings
    if (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xA8 && b2 <= 0xAE)) return 3;
  }
  if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 3;  // U+2066..U+2069 isolates
  return 0;
}

void append_escaped(std::string& out, std::string_view name) {
  escape_to(name, [&out](const char* p, std::size_t n) { out.append(p, n); });
}

void append_csv_name(std::string& out, std::string_view name) {
  std::string cell;
  if (!name.empty() && std::string_view("=+-@'").find(name[0]) != std::string_view::npos) {
    cell += '\'';
  }
  append_escaped(cell, name);
  if (cell.find_first_of(",\"") == std::string::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace vorn::cli
