/*
 * Checks one JSON-lines record in a single forward pass and picks out two of its top-level fields.
 * The fields come back as views into the record or, where escapes must be decoded, into the
 * caller's buffers. Scanner moves one pointer over the bytes and checks grammar, nesting depth,
 * field count, repeated names and surrogate pairs. It keeps each string only as its raw body and
 * an escaped flag. pick_fields drives it with a field callback that captures the text and id;
 * decoded then runs only on bodies the scanner has already accepted.
 */
#include "json_pick.h"

#include <cstdint>
#include <cstring>

#include "engine.h"
#include "json.h"

namespace vorn::cli {

namespace {

// Beyond these the full parser answers (it takes up to 256 levels).
constexpr int MAX_DEPTH = 64;
// Each object's names sit in a fixed array of this size, so a 65th field makes object_with return
// false.
constexpr int MAX_FIELDS = 64;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A string's bytes between its quotes, as written.
struct RawString {
  std::string_view body;
  bool escaped = false;
};

// Every reading method skips white space first. On false the position is left wherever the failure
// was found; the callers here give up on false, so nothing restores it.
class Scanner {
 public:
  explicit Scanner(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}

  bool at_end() {
    skip_ws();
    return p_ == end_;
  }
  bool take(char c) {
    skip_ws();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool peek(char c) {
    skip_ws();
    return p_ != end_ && *p_ == c;
  }

  // A string at the current position (after white space); false unless it
  // is well-formed with every surrogate escape paired.
  bool string(RawString& out) {
    if (!take('"')) return false;
    const char* start = p_;
    out.escaped = false;
    for (;;) {
      // The run ends at end_ or at a byte it does not cover; only a quote or a backslash may stop
      // it here.
      p_ = json_string_run_end(p_, end_);
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '"') break;
      if (c != '\\') return false;  // a control
      out.escaped = true;
      if (end_ - p_ < 2) return false;
      const char e = p_[1];
      p_ += 2;
      if (e == 'u') {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return false;
        }
      } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        return false;
      }
    }
    // The body excludes both quotes and keeps escapes as written.
    out.body = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }

  // A number as the full parser reads one; its text in `out`.
  bool number(std::string_view& out) {
    skip_ws();
    const char* start = p_;
    // A leading zero stands alone: for "01" this reads "0", and the 1 then fails the caller's next
    // take. A '.' or an exponent needs at least one digit.
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else if (digits() == 0) {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (digits() == 0) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) return false;
    }
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
  }

  bool value(int depth) {
    // Field values of the top-level object come in at depth 1, and each nested container adds one,
    // so more than 64 levels fail.
    if (depth > MAX_DEPTH) return false;
    skip_ws();
    if (p_ == end_) return false;
    RawString s;
    std::string_view n;
    switch (*p_) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"':
        return string(s);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        // Any other first byte fails in number, which needs '-' or a digit.
        return number(n);
    }
  }

  bool object(int depth) {
    return object_with([depth](std::string_view, Scanner& s) { return s.value(depth + 1); });
  }

  // An object; `field(name, scanner)` reads each value.
  template <typename Field>
  bool object_with(const Field& field) {
    if (!take('{')) return false;
    if (take('}')) return true;
    std::string_view names[MAX_FIELDS];
    int count = 0;
    for (;;) {
      RawString name;
      if (!string(name) || name.escaped || count == MAX_FIELDS) return false;
      for (int k = 0; k < count; ++k) {
        if (names[k] == name.body) return false;  // named twice
      }
      names[count++] = name.body;
      if (!take(':')) return false;
      if (!field(name.body, *this)) return false;
      if (take(',')) continue;
      // After a value only ',' or '}' may follow; a trailing comma fails because string() then
      // meets '}'.
      return take('}');
    }
  }

 private:
  void skip_ws() {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }
  std::size_t digits() {
    const char* from = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return static_cast<std::size_t>(p_ - from);
  }
  bool literal(std::string_view word) {
    // Only the exact bytes match. "trueish" passes here and fails at the next take.
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }
  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      // Bytes are consumed even when a digit fails; the whole scan is abandoned then.
      const int d = hex_value(*p_++);
      if (d < 0) return false;
      out = (out << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
  }
  bool array(int depth) {
    if (!take('[')) return false;
    if (take(']')) return true;
    for (;;) {
      if (!value(depth + 1)) return false;
      if (take(',')) continue;
      return take(']');
    }
  }

  const char* p_;
  const char* end_;
};

// Decodes a string body the scanner accepted.
std::string_view decoded(const RawString& raw, std::string& buffer) {
  // Without escapes the result views the record itself and the buffer is left alone.
  if (!raw.escaped) return raw.body;
  buffer.clear();
  const char* p = raw.body.data();
  const char* end = p + raw.body.size();
  while (p < end) {
    const char* run = json_string_run_end(p, end);
    buffer.append(p, static_cast<std::size_t>(run - p));
    p = run;
    // Otherwise p is at a backslash, which the scanner guaranteed is followed by a valid escape.
    if (p == end) break;
    const char e = p[1];
    p += 2;
    switch (e) {
      case 'b':
        buffer += '\b';
        break;
      case 'f':
        buffer += '\f';
        break;
      case 'n':
        buffer += '\n';
        break;
      case 'r':
        buffer += '\r';
        break;
      case 't':
        buffer += '\t';
        break;
      case 'u': {
        std::uint32_t cp = 0;
        // The scanner checked these digits, so hex_value never returns -1 here.
        for (int k = 0; k < 4; ++k) cp = (cp << 4) | static_cast<std::uint32_t>(hex_value(*p++));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          p += 2;
          for (int k = 0; k < 4; ++k)
            low = (low << 4) | static_cast<std::uint32_t>(hex_value(*p++));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(buffer, cp);
        break;
      }
      default:  // " \ /
        buffer += e;
        break;
    }
  }
  // The view stays valid only until the buffer is next changed.
  return buffer;
}

}  // namespace

bool pick_fields(std::string_view record, std::string_view text_field, const std::string* id_field,
                 std::string& text_buffer, std::string& id_buffer, PickedFields& out) {
  Scanner scan(record);
  RawString text, id_string;
  std::string_view id_number;
  bool have_text = false, have_id = false, id_is_number = false;
  auto field = [&](std::string_view name, Scanner& s) {
    // A field that is both the text and the id is read as the text, which
    // must then also be a string.
    if (name == text_field) {
      have_text = true;
      // A name equal to both fields marks both, so the id check below passes as well.
      if (id_field != nullptr && name == *id_field) have_id = true;
      return s.peek('"') && s.string(text);
    }
    if (id_field != nullptr && name == *id_field) {
      have_id = true;
      if (s.peek('"')) return s.string(id_string);
      id_is_number = true;
      return s.number(id_number);
    }
    // Other fields are checked in full but kept nowhere.
    return s.value(1);
  };
  // at_end refuses any bytes after the object, such as "{...} x".
  if (!scan.object_with(field) || !scan.at_end() || !have_text) return false;
  if (id_field != nullptr && !have_id) return false;
  out.text = decoded(text, text_buffer);
  out.id = {};
  if (id_field != nullptr) {
    // When the id and the text are one field, the id shares the decoded text.
    if (*id_field == text_field) {
      out.id = out.text;
    } else {
      // A number id is kept as written: "1e3" stays "1e3".
      out.id = id_is_number ? id_number : decoded(id_string, id_buffer);
    }
  }
  return true;
}

}  // namespace vorn::cli
