#include "json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "engine.h"
#include "escape.h"

namespace vorn::cli {

namespace {

// Deeper nesting than any sane record has; keeps recursion bounded.
constexpr int MAX_DEPTH = 256;

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  // The whole input must be one value: for "1 2", parse_value stops at offset 1, skip_ws moves to
  // 2, and 2 differs from the size 3, so the call fails at offset 2.
  std::optional<JsonValue> parse_document(std::string& error) {
    JsonValue v;
    skip_ws();
    if (!parse_value(v, 0)) {
      error = error_;
      return std::nullopt;
    }
    skip_ws();
    if (pos_ != in_.size()) {
      error = "unexpected data after the value at offset " + std::to_string(pos_);
      return std::nullopt;
    }
    return v;
  }

 private:
  // Only the first message is kept, with the offset where it arose; every caller just passes the
  // false up.
  bool fail(std::string what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(pos_);
    return false;
  }

  // Only the four spaces JSON allows are skipped; any other byte before a value falls through to
  // parse_number and fails there.
  void skip_ws() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // substr clamps at the end of the input, so "tru" as the last bytes fails as an invalid literal
  // instead of reading past the data.
  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  // The root is at depth 0 and each container adds one to its items, so a value more than 256
  // levels in fails. Any byte that starts no other kind goes to parse_number, which reports it.
  bool parse_value(JsonValue& v, int depth) {
    if (depth > MAX_DEPTH) return fail("nesting too deep");
    if (pos_ >= in_.size()) return fail("unexpected end of input");
    switch (in_[pos_]) {
      case '{':
        return parse_object(v, depth);
      case '[':
        return parse_array(v, depth);
      case '"':
        v.kind = JsonValue::Kind::String;
        return parse_string(v.text, &v.lone_surrogate, &v.byte_escape);
      case 't':
        v.kind = JsonValue::Kind::Bool;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.kind = JsonValue::Kind::Bool;
        return literal("false");
      case 'n':
        v.kind = JsonValue::Kind::Null;
        return literal("null");
      default:
        return parse_number(v);
    }
  }

  // Field names are parsed with their own flags, which are not kept in the object.
  bool parse_object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Object;
    ++pos_;
    skip_ws();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (pos_ >= in_.size() || in_[pos_] != '"') return fail("expected a field name");
      std::string name;
      bool lone = false, byte = false;
      if (!parse_string(name, &lone, &byte)) return false;
      skip_ws();
      if (pos_ >= in_.size() || in_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      skip_ws();
      JsonValue item;
      if (!parse_value(item, depth + 1)) return false;
      v.fields.push_back(JsonField{std::move(name), std::move(item)});
      skip_ws();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == '}') {
        ++pos_;
        // The duplicate check runs only once the object closes, so its offset points just past the
        // '}'.
        return unique_names(v);
      }
      return fail("expected ',' or '}'");
    }
  }

  // Readers disagree on which of two equal names counts, so a record that
  // names a field twice means different things to different programs: it is
  // refused rather than read one way.
  bool unique_names(const JsonValue& v) {
    // Sorting views of the names puts equal ones side by side, so one pass of adjacent_find finds
    // a duplicate. The views stay valid because v.fields is not changed here.
    if (v.fields.size() < 2) return true;
    std::vector<std::string_view> names;
    names.reserve(v.fields.size());
    for (const auto& f : v.fields) names.emplace_back(f.name);
    std::sort(names.begin(), names.end());
    const auto twice = std::adjacent_find(names.begin(), names.end());
    if (twice == names.end()) return true;
    std::string shown;
    append_json_string(shown, *twice);
    return fail("field " + shown + " given twice in the object ending");
  }

  // A trailing comma fails: in "[1,]" the ']' reaches parse_number and is an unexpected character.
  bool parse_array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Array;
    ++pos_;
    skip_ws();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_ws();
      JsonValue item;
      if (!parse_value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      skip_ws();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  // Four hex digits, either case, give 16 bits: "00e9" yields 0xE9. The length check comes first,
  // so the loop never reads past the input.
  bool hex4(std::uint32_t& out) {
    if (in_.size() - pos_ < 4) return fail("short \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = in_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("bad \\u escape");
      }
    }
    return true;
  }

  // The flags are only ever set to true here, so the caller passes ones that start false.
  bool parse_string(std::string& out, bool* lone_surrogate, bool* byte_escape) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= in_.size()) return fail("unterminated string");
      const char c = in_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
      if (c != '\\') {
        // A run of plain characters goes in one piece: texts and signatures
        // are long runs without escapes.
        const char* const all = in_.data() + in_.size();
        // The scan starts one byte on, since the byte at pos_ is already known to be plain.
        // Whatever ends the run is examined on the next turn of the loop.
        const std::size_t end =
            static_cast<std::size_t>(json_string_run_end(in_.data() + pos_ + 1, all) - in_.data());
        out.append(in_.data() + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      ++pos_;
      if (pos_ >= in_.size()) return fail("unterminated string");
      const char e = in_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && in_.substr(pos_, 2) == "\\u") {
            const std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The next turn reads the second escape afresh, and the high half on its own becomes
              // U+FFFD below.
              pos_ = save;  // the second escape stands on its own
            }
          }
          if (cp >= 0xDC80 && cp <= 0xDCFF) {
            // How the tool writes a byte that is not UTF-8 (append_json_string).
            out += static_cast<char>(cp & 0xFF);
            *byte_escape = true;
            break;
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) {
            *lone_surrogate = true;
            cp = 0xFFFD;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail("bad escape");
      }
    }
  }

  // Follows the JSON number grammar. A leading 0 takes no more digits, so "01" ends after the 0
  // and the 1 then fails as data after the value. A lone "-" or ".5" fails here.
  bool parse_number(JsonValue& v) {
    const std::size_t start = pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    if (pos_ < in_.size() && in_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return fail("unexpected character");
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return fail("bad number");
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (digits() == 0) return fail("bad number");
    }
    v.kind = JsonValue::Kind::Number;
    v.text.assign(in_.substr(start, pos_ - start));
    return true;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// Each case fills the lead byte's free bits with the top of cp and takes six bits per following
// byte: U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Linear search; it returns the first match, the only one since parsing refuses duplicate names.
const JsonValue* JsonValue::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f.value;
  }
  return nullptr;
}

std::optional<JsonValue> parse_json(std::string_view input, std::string& error) {
  return Parser(input).parse_document(error);
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  auto escape_code = [&out](unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
  };
  out += '"';
  while (!s.empty()) {
    // Most of any name or text is printable ASCII: copy such runs at once.
    std::size_t plain = 0;
    while (plain < s.size() && s[plain] >= 0x20 && s[plain] < 0x7F && s[plain] != '"' &&
           s[plain] != '\\') {
      ++plain;
    }
    out.append(s.data(), plain);
    s.remove_prefix(plain);
    if (s.empty()) break;
    const char c = s[0];
    const std::size_t len = utf8_sequence_length(s);
    if (len == 0) {
      // A byte that is not UTF-8 cannot appear in JSON text: it is written as
      // the lone low surrogate U+DC80..U+DCFF, which no UTF-8 text can hold.
      escape_code(0xDC00 | static_cast<unsigned char>(c));
      s.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (unsafe_character_length(s) != 0) {
      const std::uint32_t cp = decode_utf8(s, len);
      if (cp < 0x10000) {
        escape_code(cp);
      } else {
        escape_code(0xD800 + ((cp - 0x10000) >> 10));
        escape_code(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
    } else {
      out.append(s.data(), len);
    }
    s.remove_prefix(len);
  }
  out += '"';
}

// to_chars with no format gives the shortest text that reads back to the same double: 0.1 comes
// out as "0.1".
std::string format_double(double value) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

}  // namespace vorn::cli
