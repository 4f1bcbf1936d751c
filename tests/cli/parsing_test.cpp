// The tool's own parsing: UTF-8 error offsets, JSON records, signature hex.
#include <gtest/gtest.h>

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

TEST(CliJson, WritesStrings) {
  std::string out;
  append_json_string(out, std::string("a\"\\\n\t\x01\x7F\xC3\xA9\xFFz", 11));
  EXPECT_EQ(out, "\"a\\\"\\\\\\n\\t\\u0001\\u007f\xC3\xA9\xEF\xBF\xBDz\"");
  std::string error;
  EXPECT_EQ(parse_json(out, error)->text, "a\"\\\n\t\x01\x7F\xC3\xA9\xEF\xBF\xBDz");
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
