// The tool's readers of outside records on arbitrary bytes: JSON lines
// (the one-pass field picker against the full parser), the JSON strings the
// tool writes, and saved fingerprints (JSON lines and blobs). None may
// crash, and where two readers answer they must agree.
//
// Input layout: byte 0 picks the reader and its options, the rest is the
// record.
//   0..63    a JSON-lines record, fields "text" and (bit 0) "id"
//   64..127  any bytes as a name, written as a JSON string and read back
//   128..191 a saved fingerprint line
//   192..255 a saved fingerprint blob
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "engine.h"
#include "json.h"
#include "json_pick.h"
#include "saved_fingerprint.h"
#include "vorn_text.h"

namespace {

using namespace vorn::cli;

// What the full parser makes of a record, as the tool reads it when the
// picker leaves it: the text and id when both are usable, else nothing.
bool full_reading(std::string_view record, const std::string* id_field, std::string& text,
                  std::string& id) {
  std::string error;
  const auto value = parse_json(record, error);
  if (!value) {
    FUZZ_CHECK(!error.empty());
    return false;
  }
  if (value->kind != JsonValue::Kind::Object) return false;
  const JsonValue* t = value->field("text");
  if (!t || t->kind != JsonValue::Kind::String || t->lone_surrogate || t->byte_escape) {
    return false;
  }
  text = t->text;
  if (id_field) {
    const JsonValue* i = value->field(*id_field);
    if (!i || (i->kind != JsonValue::Kind::String && i->kind != JsonValue::Kind::Number) ||
        i->lone_surrogate) {
      return false;
    }
    id = i->text;
  }
  return true;
}

void json_record(std::string_view record, bool with_id) {
  const std::string id_field = "id";
  const std::string* id = with_id ? &id_field : nullptr;
  std::string text, name;
  const bool full = full_reading(record, id, text, name);
  // The picker is only ever given well-formed UTF-8 (the walker checks it).
  if (first_invalid_utf8(record)) return;
  std::string text_buffer, id_buffer;
  PickedFields picked;
  if (!pick_fields(record, "text", id, text_buffer, id_buffer, picked)) return;
  // Whatever the picker answers, the full parser answers the same.
  FUZZ_CHECK(full);
  FUZZ_CHECK(picked.text == text);
  if (with_id) FUZZ_CHECK(picked.id == name);
}

void json_name(std::string_view name) {
  std::string written;
  append_json_string(written, name);
  // One line, nothing a terminal would act on raw, and back to the same bytes.
  for (const char c : written) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  FUZZ_CHECK(!first_invalid_utf8(written));
  std::string error;
  const auto value = parse_json(written, error);
  FUZZ_CHECK(value && value->kind == JsonValue::Kind::String);
  FUZZ_CHECK(!value->lone_surrogate);
  FUZZ_CHECK(value->text == name);
  FUZZ_CHECK(value->byte_escape == first_invalid_utf8(name).has_value());
}

void saved_line(std::string_view line) {
  std::string why;
  const auto saved = parse_fingerprint_line(line, why);
  if (!saved) {
    FUZZ_CHECK(!why.empty());
    return;
  }
  const Fingerprint& fp = saved->second;
  FUZZ_CHECK(is_empty_signature(fp.signature) == (fp.words == 0));
  if (fp.words == 0) FUZZ_CHECK(fp.shingles == 0);
}

void saved_blob(std::string_view bytes) {
  std::string why;
  const auto fp = check_blob(bytes, why);
  if (!fp) {
    FUZZ_CHECK(!why.empty());
    return;
  }
  // Accepted only when its text makes its counts and signature: the blob
  // the library makes of the text has the same header and signature (its
  // text may differ, where lowercasing undid NFC).
  const std::string_view text = bytes.substr(8, bytes.size() - VORN_TEXT_BLOB_OVERHEAD);
  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  FUZZ_CHECK(vorn_text_fingerprint(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                   &blob, &len) == VORN_TEXT_OK);
  const std::string_view again(reinterpret_cast<const char*>(blob), len);
  FUZZ_CHECK(again.substr(0, 8) == bytes.substr(0, 8));
  FUZZ_CHECK(again.substr(len - 8 * VORN_TEXT_SIGNATURE_LEN) ==
             bytes.substr(bytes.size() - 8 * VORN_TEXT_SIGNATURE_LEN));
  const auto parsed = parse_blob(again);
  FUZZ_CHECK(parsed && parsed->signature == fp->signature && parsed->words == fp->words);
  vorn_text_free(blob, len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode < 64) {
    json_record(rest, (mode & 1) != 0);
  } else if (mode < 128) {
    json_name(rest);
  } else if (mode < 192) {
    saved_line(rest);
  } else {
    saved_blob(rest);
  }
  return 0;
}
