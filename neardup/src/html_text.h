// Text from a collection on an HTML page: every character that could open
// markup is an entity, and every character that could act on the page's
// layout or reading order (controls, bidirectional controls, line and
// paragraph separators) or is not well-formed UTF-8 shows as a visible
// escape instead, so that nothing from the collection does more than read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::neardup {

// Appends `text` escaped. With `lines`, line feeds and tabs stay as they are
// (a carriage return before a line feed is dropped) for a block that keeps
// white space; otherwise they too show as escapes, as in a name.
void append_html_text(std::string& out, std::string_view text, bool lines = false);

// A start of `text` of at most `limit` bytes that ends between two UTF-8
// sequences, at the end of a word when one ends within the last 64 bytes.
std::string_view cut_text(std::string_view text, std::size_t limit);

}  // namespace vorn::neardup
