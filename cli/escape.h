// Names (paths, ids) come from outside and may hold any bytes. Wherever the
// tool writes one, it is escaped so that it reads back exactly, no two names
// look alike, and nothing in it can act on a terminal or a spreadsheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::cli {

// Whether the code point at the start of `in` must not reach a terminal or a
// line-oriented reader as it is: one of unsafe_characters.h (controls, the
// line and paragraph separators, the bidirectional controls). Returns the
// code point's length in bytes then, else 0. Bytes that are not well-formed
// UTF-8 count as 0 here (see utf8_sequence_length).
std::size_t unsafe_character_length(std::string_view in);

// The length of the well-formed UTF-8 sequence at the start of `in`, or 0
// when its first byte does not start one.
std::size_t utf8_sequence_length(std::string_view in);

// The code point of the well-formed sequence of `len` bytes at the start of
// `in` (a length utf8_sequence_length gave).
std::uint32_t decode_utf8(std::string_view in, std::size_t len);

// The text form, used on standard error and in CSV: a backslash becomes \\,
// tab, line feed and carriage return \t \n \r, every other unsafe character
// \u{XXXX} (its code point in hex), and each byte that is not part of
// well-formed UTF-8 \xHH. Everything else is copied.
void append_escaped(std::string& out, std::string_view name);

// Hands the text form of `text` to `sink` in pieces, without allocating (for
// messages written while memory is exhausted).
template <typename Sink>
void escape_to(std::string_view text, const Sink& sink);

// A CSV cell holding `name` in text form. A cell that would start with = + -
// @ or ' gets one ' in front, so that spreadsheets take it as text (a reader
// removes exactly one leading '); a cell holding , or " is quoted.
void append_csv_name(std::string& out, std::string_view name);

// -- implementation ----------------------------------------------------------

template <typename Sink>
void escape_to(std::string_view text, const Sink& sink) {
  static constexpr char HEX[] = "0123456789abcdef";
  while (!text.empty()) {
    std::size_t plain = 0;
    for (;;) {
      if (plain == text.size()) break;
      const auto b = static_cast<unsigned char>(text[plain]);
      if (b == '\\' || b < 0x20 || b == 0x7F) break;
      if (b < 0x80) {
        ++plain;
        continue;
      }
      const std::string_view rest = text.substr(plain);
      const std::size_t len = utf8_sequence_length(rest);
      if (len == 0 || unsafe_character_length(rest) != 0) break;
      plain += len;
    }
    if (plain != 0) sink(text.data(), plain);
    text.remove_prefix(plain);
    if (text.empty()) break;
    char piece[12];
    std::size_t size = 0;
    const auto b = static_cast<unsigned char>(text[0]);
    const std::size_t unsafe = unsafe_character_length(text);
    if (b == '\\' || b == '\t' || b == '\n' || b == '\r') {
      piece[0] = '\\';
      piece[1] = b == '\\' ? '\\' : b == '\t' ? 't' : b == '\n' ? 'n' : 'r';
      size = 2;
      text.remove_prefix(1);
    } else if (unsafe > 1) {
      // At least four hex digits, as many as the code point needs.
      const std::uint32_t cp = decode_utf8(text, unsafe);
      piece[size++] = '\\';
      piece[size++] = 'u';
      piece[size++] = '{';
      int shift = 12;
      while (shift < 20 && (cp >> (shift + 4)) != 0) shift += 4;
      for (; shift >= 0; shift -= 4) piece[size++] = HEX[(cp >> shift) & 0xF];
      piece[size++] = '}';
      text.remove_prefix(unsafe);
    } else {
      // A control byte, or one byte that is not part of well-formed UTF-8.
      piece[0] = '\\';
      piece[1] = 'x';
      piece[2] = HEX[b >> 4];
      piece[3] = HEX[b & 0xF];
      size = 4;
      text.remove_prefix(1);
    }
    sink(piece, size);
  }
}

}  // namespace vorn::cli
