/*
 * Checks saved fingerprints, both blobs and JSON lines, before they are used. Each is parsed
 * strictly and its counts are checked against each other. Where a text comes with it (the blob's
 * text, or a line's "canonical"), that text is fingerprinted again with fingerprint_text and must
 * give the same words, shingles and signature. On any failure `why` gets one readable reason and
 * nullopt is returned. The cheap structural checks run first, so the costly re-fingerprinting
 * happens only for input that passed them.
 */
#include "saved_fingerprint.h"

#include <charconv>
#include <cstdint>

#include "decode.h"
#include "engine.h"
#include "json.h"

namespace vorn::cli {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// The same text fingerprinted again gives the same counts and signature
// (the canonical form of a canonical text fingerprints alike).
bool matches_text(std::string_view text, const Fingerprint& saved, const char* what,
                  std::string& why) {
  FingerprintError error;
  const auto again = fingerprint_text(text, error);
  if (!again) {
    why = std::string(what) + ": " + error.message;
    return false;
  }
  // The counts are compared before the signature so the reason can name the counts that differ.
  if (again->words != saved.words || again->shingles != saved.shingles) {
    why = std::string(what) + " has " + std::to_string(again->words) + " words and " +
          std::to_string(again->shingles) + " shingles, the fingerprint says " +
          std::to_string(saved.words) + " and " + std::to_string(saved.shingles);
    return false;
  }
  if (again->signature != saved.signature) {
    why = "the signature is not the one of " + std::string(what);
    return false;
  }
  return true;
}

std::optional<std::uint32_t> count_of(const JsonValue* v) {
  if (!v || v->kind != JsonValue::Kind::Number) return std::nullopt;
  std::uint32_t n = 0;
  // Parsing into a uint32 makes a value of 2^32 or more fail with result_out_of_range; a fraction
  // or exponent such as "3.0" or "3e2" stops parsing early, so the end check fails.
  const auto [end, ec] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), n);
  if (ec != std::errc() || end != v->text.data() + v->text.size()) return std::nullopt;
  return n;
}

// Shingles are 0 without words, 1 for one or two words, words - 2 beyond;
// both are stored modulo 2^32.
bool counts_agree(std::uint32_t words, std::uint32_t shingles) {
  if (words == 0 && shingles == 0) return true;
  if ((words == 1 || words == 2) && shingles == 1) return true;
  // Unsigned arithmetic: 5 words must give 3 shingles.
  return shingles == words - 2u;
}

}  // namespace

std::optional<Fingerprint> check_blob(std::string_view bytes, std::string& why) {
  // The +1 guarantees a non-empty text, so text.back() below is always defined.
  if (bytes.size() < VORN_TEXT_BLOB_OVERHEAD + 1) {
    why = "too short for a fingerprint blob (" + std::to_string(bytes.size()) +
          " bytes; a blob has at least " + std::to_string(VORN_TEXT_BLOB_OVERHEAD + 1) + ")";
    return std::nullopt;
  }
  // The text starts after the first 8 bytes and is the blob's length minus VORN_TEXT_BLOB_OVERHEAD
  // bytes long.
  const std::string_view text = bytes.substr(8, bytes.size() - VORN_TEXT_BLOB_OVERHEAD);
  if (const auto bad = first_invalid_utf8(text)) {
    // Adding 8 turns an offset within the text into an offset within the blob the user holds.
    why = "the blob's text is not well-formed UTF-8 (byte " + std::to_string(*bad + 8) + ")";
    return std::nullopt;
  }
  if (text.back() != '\n') {
    why = "the blob's text does not end with a line feed";
    return std::nullopt;
  }
  // parse_blob applies its own checks; only a blob it accepts is fingerprinted again.
  const auto fp = parse_blob(bytes);
  if (!fp || !matches_text(text, *fp, "the blob's text", why)) return std::nullopt;
  return fp;
}

std::optional<std::pair<std::string, Fingerprint>> parse_fingerprint_line(std::string_view line,
                                                                          std::string& why) {
  if (line.starts_with(BOM)) line.remove_prefix(BOM.size());
  std::string error;
  const auto record = parse_json(line, error);
  if (!record) {
    why = "not a fingerprint line: not valid JSON: " + error;
    return std::nullopt;
  }
  if (record->kind != JsonValue::Kind::Object) {
    why = "not a fingerprint line: not a JSON object";
    return std::nullopt;
  }
  // Every field name is checked before any value is read, so a line carrying an extra field is
  // refused whatever else it holds.
  for (const auto& f : record->fields) {
    if (f.name != "path" && f.name != "id" && f.name != "words" && f.name != "shingles" &&
        f.name != "signature" && f.name != "canonical" && f.name != "decoded") {
      why = "not a fingerprint line: unexpected field ";
      append_json_string(why, f.name);
      return std::nullopt;
    }
  }
  const JsonValue* path = record->field("path");
  const JsonValue* id = record->field("id");
  const JsonValue* name = path ? path : id;
  const auto words = count_of(record->field("words"));
  const auto shingles = count_of(record->field("shingles"));
  const JsonValue* sig = record->field("signature");
  const auto signature =
      sig && sig->kind == JsonValue::Kind::String ? signature_from_hex(sig->text) : std::nullopt;
  // A line with both "path" and "id" is refused, as is one with neither; the signature must be a
  // string that signature_from_hex accepts.
  if ((path && id) || !name || name->kind != JsonValue::Kind::String || !words || !shingles ||
      !signature) {
    why =
        "not a fingerprint line (one of \"path\" or \"id\", \"words\" and \"shingles\" below "
        "2^32, \"signature\" of 2048 hex digits)";
    return std::nullopt;
  }
  if (name->lone_surrogate) {
    why = "not a fingerprint line: its name has a lone surrogate escape";
    return std::nullopt;
  }
  Fingerprint fp{*words, *shingles, *signature};
  if (!counts_agree(fp.words, fp.shingles)) {
    why = "not a fingerprint line: " + std::to_string(fp.words) + " words cannot make " +
          std::to_string(fp.shingles) + " shingles";
    return std::nullopt;
  }
  // Either mismatch is refused: an empty signature with words, or a non-empty signature with no
  // words.
  if (is_empty_signature(fp.signature) != (fp.words == 0 && fp.shingles == 0)) {
    why = "not a fingerprint line: the signature does not fit the counts";
    return std::nullopt;
  }
  // How the text was made UTF-8 (--decode) tells nothing the signature needs.
  if (const JsonValue* decoded = record->field("decoded");
      decoded && (decoded->kind != JsonValue::Kind::String ||
                  decoding_from_name(decoded->text) == Decoding::none)) {
    why = "not a fingerprint line: \"decoded\" is not latin1, cp1252 or replace";
    return std::nullopt;
  }
  if (const JsonValue* canonical = record->field("canonical")) {
    // A byte escape or a lone surrogate would make the text something other than the text that was
    // fingerprinted, so it is refused before the re-fingerprinting.
    if (canonical->kind != JsonValue::Kind::String || canonical->lone_surrogate ||
        canonical->byte_escape) {
      why = "not a fingerprint line: \"canonical\" is not a text";
      return std::nullopt;
    }
    if (!matches_text(canonical->text, fp, "its canonical text", why)) {
      // matches_text gives only the reason, so the prefix marks it as a refused line like the
      // other reasons.
      why = "not a fingerprint line: " + why;
      return std::nullopt;
    }
  }
  return std::pair{name->text, fp};
}

}  // namespace vorn::cli
