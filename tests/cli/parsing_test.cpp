// The tool's own parsing: UTF-8 error offsets, JSON records, signature hex.
#include <gtest/gtest.h>

#include "escape.h"
#include "fingerprint.h"
#include "json.h"
#include "utf8_check.h"

namespace vorn::cli {
namespace {

TEST(CliUtf8Check, FirstBadByte) {
  const struct {
    std::string bytes;
    std::optional<std::size_t> bad;
  } cases[] = {
      {"", std::nullopt},
      {"plain", std::nullopt},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"ab\xFF", 2},
      {"x\xC0\x80", 1},         // overlong
      {"xy\xED\xA0\x80", 2},    // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"ok\xE2\x82", 2},        // cut short
      {"\xE0\x9F\xBF", 0},      // overlong three-byte
      {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte
      {"a\x80", 1},             // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(first_invalid_utf8(c.bytes), c.bad) << c.bytes;
}

TEST(CliJson, RecordsAndEscapes) {
  std::string error;
  const auto v = parse_json(
      R"( {"id": 17, "text": "a\"b\\c\/d\n\u00e9\ud83d\ude00", "x": [1, {"y": null}], "t": true} )",
      error);
  ASSERT_TRUE(v) << error;
  EXPECT_EQ(v->field("id")->kind, JsonValue::Kind::Number);
  EXPECT_EQ(v->field("id")->text, "17");
  EXPECT_EQ(v->field("text")->text, "a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_FALSE(v->field("text")->lone_surrogate);
  EXPECT_EQ(v->field("x")->items.size(), 2u);
  EXPECT_EQ(v->field("missing"), nullptr);

  const auto lone = parse_json(R"({"text": "a\ud800b"})", error);
  ASSERT_TRUE(lone);
  EXPECT_TRUE(lone->field("text")->lone_surrogate);
}

TEST(CliJson, RejectsMalformed) {
  for (const char* bad : {"", "{", "{\"a\":}", "{\"a\" 1}", "[1,]", "{\"a\":1,}", "\"x", "01", "1.",
                          "-", "tru", "{\"a\":\"\x01\"}", "\"\\x\"", "\"\\u12\"", "{} {}", "nul"}) {
    std::string error;
    EXPECT_FALSE(parse_json(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  std::string deep(10000, '[');
  std::string error;
  EXPECT_FALSE(parse_json(deep, error));  // bounded recursion, no crash
}

TEST(CliJson, WritesStringsThatReadBackExactly) {
  const struct {
    std::string in, json;
  } cases[] = {
      {"a\"\\\n\t\x01\x7F\xC3\xA9z", R"("a\"\\\n\t\u0001\u007f)"
                                     "\xC3\xA9z\""},
      // Bytes that are not UTF-8 become lone low surrogates, one per byte, so
      // that they differ from U+FFFD and from each other.
      {"a\xFF", R"("a\udcff")"},
      {"a\xEF\xBF\xBD", "\"a\xEF\xBF\xBD\""},
      {"\xC3\x28\xED\xA0\x80", R"("\udcc3(\udced\udca0\udc80")"},
      // Controls that terminals act on, and bidirectional overrides.
      {"\x1B[2J \xC2\x9B \xE2\x80\xAE \xE2\x80\xA8", R"("\u001b[2J \u009b \u202e \u2028")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.json) << c.in;
    std::string error;
    const auto back = parse_json(out, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->text, c.in);
    EXPECT_FALSE(back->lone_surrogate);
  }
}

TEST(CliJson, RefusesAFieldNamedTwice) {
  std::string error;
  EXPECT_FALSE(parse_json(R"({"text": "a", "id": 1, "text": "b"})", error));
  EXPECT_NE(error.find("field \"text\" given twice"), std::string::npos) << error;
  EXPECT_FALSE(parse_json(R"([{"x": {"y": 1, "y": 1}}])", error));
  EXPECT_TRUE(parse_json(R"([{"x": 1}, {"x": 2}, {"y": {"x": 3}}])", error)) << error;
}

TEST(CliEscape, TextFormReadsBackAndHidesControls) {
  const struct {
    std::string in, text;
  } cases[] = {
      {"plain/caf\xC3\xA9.txt", "plain/caf\xC3\xA9.txt"},
      {"back\\slash", "back\\\\slash"},
      {"a\xFF", "a\\xff"},
      {"a\\xff", "a\\\\xff"},
      {"a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
      {"line\nvorn-text: fake\r\t", "line\\nvorn-text: fake\\r\\t"},
      {"\x1B[31m\x7F\x01", "\\x1b[31m\\x7f\\x01"},
      {"\xC2\x9B \xE2\x80\xAE \xE2\x81\xA6 \xE2\x80\xA9",
       "\\u{009b} \\u{202e} \\u{2066} \\u{2029}"},
      {"\xF0\x9F\x98\x80 \xE2\x82", "\xF0\x9F\x98\x80 \\xe2\\x82"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_escaped(out, c.in);
    EXPECT_EQ(out, c.text) << c.in;
  }
}

TEST(CliEscape, CsvCellsAreNeverFormulas) {
  const struct {
    std::string in, cell;
  } cases[] = {
      {"a.txt", "a.txt"}, {"=1+2", "'=1+2"}, {"+x", "'+x"},      {"-x", "'-x"},
      {"@x", "'@x"},      {"'x", "''x"},     {"a,b", "\"a,b\""}, {"=\"q\"", "\"'=\"\"q\"\"\""},
      {"\tx", "\\tx"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_csv_name(out, c.in);
    EXPECT_EQ(out, c.cell) << c.in;
  }
}

TEST(CliSignatureHex, RoundTrip) {
  Signature s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i + 1) * 0x0123456789ABCDEFULL;
  const std::string hex = signature_to_hex(s);
  ASSERT_EQ(hex.size(), 2048u);
  EXPECT_EQ(hex.substr(0, 16), "0123456789abcdef");
  EXPECT_EQ(signature_from_hex(hex), s);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(signature_from_hex(upper), s);
  EXPECT_FALSE(signature_from_hex(hex.substr(1)));
  std::string bad_digit = hex;
  bad_digit[0] = 'g';
  EXPECT_FALSE(signature_from_hex(bad_digit));
}

TEST(CliBlob, ParsedBackFromTheLibrary) {
  FingerprintError error;
  std::vector<std::uint8_t> blob;
  const auto fp = fingerprint_text("The quick brown fox", error, &blob);
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->words, 4u);
  EXPECT_EQ(fp->shingles, 2u);
  EXPECT_EQ(fp->signature[0], 0xD4004A692A122D3CULL);
  const std::string bytes(blob.begin(), blob.end());
  const auto back = parse_blob(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->signature, fp->signature);
  EXPECT_FALSE(parse_blob(bytes.substr(0, bytes.size() - 1)));  // text would end in 'x'
  EXPECT_FALSE(parse_blob(std::string(1032, '\n')));

  EXPECT_FALSE(fingerprint_text("ab\xC3", error));
  EXPECT_EQ(error.message, "not well-formed UTF-8 (first bad byte at offset 2)");
}

}  // namespace
}  // namespace vorn::cli
