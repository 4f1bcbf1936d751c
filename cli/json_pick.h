// The two fields a JSON-lines record is read for, picked out in one pass
// over its bytes: no tree, no copy of a text without escapes. Only records
// the full parser (json.h) takes as they are, with both fields usable, are
// answered here; everything else, errors included, is left to it, so that
// the two never disagree.
#pragma once

#include <string>
#include <string_view>

namespace vorn::cli {

struct PickedFields {
  std::string_view text;  // decoded: into the record, or into the text buffer
  std::string_view id;    // decoded string, or a number as written; empty when not asked for
};

// Checks that `record` (well-formed UTF-8) is one JSON object that the full
// parser accepts, and picks its top-level string field `text_field` and,
// when `id_field` is given, its string or number field `id_field`. Returns
// false when the full parser must decide: the record is malformed, names a
// field twice, lacks a field or has one of another kind, holds a lone
// surrogate escape, nests deeper or holds more fields in one object than
// this reader follows, or escapes a field name. Escaped strings are decoded
// into the buffers, which keep their memory from record to record.
bool pick_fields(std::string_view record, std::string_view text_field, const std::string* id_field,
                 std::string& text_buffer, std::string& id_buffer, PickedFields& out);

}  // namespace vorn::cli
