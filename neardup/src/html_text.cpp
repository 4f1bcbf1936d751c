#include "html_text.h"

#include <vorn/neardup.h>

namespace vorn::neardup {

namespace {

void append_visible_escape(std::string& out, std::string_view piece) {
  out += "<span class=\"esc\">";
  escape_to(piece, [&](const char* p, std::size_t n) { out.append(p, n); });
  out += "</span>";
}

}  // namespace

void append_html_text(std::string& out, std::string_view text, bool lines) {
  while (!text.empty()) {
    const char c = text[0];
    const auto b = static_cast<unsigned char>(c);
    std::size_t len = 1;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (lines && (c == '\n' || c == '\t')) {
          out += c;
        } else if (lines && c == '\r' && text.size() > 1 && text[1] == '\n') {
          // CRLF reads as a line end.
        } else if (b < 0x80 && b >= 0x20 && b != 0x7F) {
          out += c;
        } else {
          len = utf8_sequence_length(text);
          if (len == 0 || unsafe_character_length(text) != 0) {
            len = len == 0 ? 1 : len;
            append_visible_escape(out, text.substr(0, len));
          } else {
            out.append(text.data(), len);
          }
        }
    }
    text.remove_prefix(len);
  }
}

std::string_view cut_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Back off to the start of the sequence the limit falls in.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // And to the end of a word, when one ends shortly before: a word cut in
  // two reads as a difference that is not there.
  const std::size_t space = text.substr(0, end + 1).find_last_of(" \t\n\r");
  if (space != std::string_view::npos && space > 0 && end - space < 64) end = space;
  return text.substr(0, end);
}

}  // namespace vorn::neardup
