// Just enough JSON for JSON-lines input and output: a parser for one value
// per line and string escaping for the lines the tool writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::cli {

struct JsonField;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // String: the decoded text (UTF-8; see `lone_surrogate`). Number: the
  // literal as written.
  std::string text;
  // A \u escape named half of a surrogate pair on its own; such a string has
  // no UTF-8 form and `text` holds U+FFFD in its place.
  bool lone_surrogate = false;
  // The string holds \udc80..\udcff, each standing for the byte 80..FF that
  // is not UTF-8 (how the tool writes such bytes of a name); `text` holds the
  // byte.
  bool byte_escape = false;
  std::vector<JsonValue> items;   // Array
  std::vector<JsonField> fields;  // Object, in order

  // The field named `name` of an object, or null.
  const JsonValue* field(std::string_view name) const;
};

struct JsonField {
  std::string name;
  JsonValue value;
};

// Parses exactly one JSON value (white space around it allowed). An object
// that names a field twice is refused. On failure returns nullopt and
// describes the problem in `error`.
std::optional<JsonValue> parse_json(std::string_view input, std::string& error);

// Appends `s` as a JSON string literal, quotes included. Each byte that is
// not part of well-formed UTF-8 (possible in file names) is written as the
// lone surrogate \udc80..\udcff, so that the name reads back exactly and
// never equals another; the characters of unsafe_characters.h (controls,
// line and paragraph separators, bidirectional controls) are written as \u
// escapes (a surrogate pair beyond U+FFFF).
void append_json_string(std::string& out, std::string_view s);

// Appends code point `cp` (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

// Shortest decimal form that reads back as the same double.
std::string format_double(double value);

}  // namespace vorn::cli
