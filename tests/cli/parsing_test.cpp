// The tool's own parsing: UTF-8 error offsets, JSON records, signature hex.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "documents.h"
#include "engine.h"
#include "escape.h"
#include "json.h"
#include "json_pick.h"

namespace vorn::cli {
namespace {

// Each case gives the offset of the first byte of the first ill-formed sequence, or nullopt when
// the whole input is well formed. A NUL byte counts as valid. The offset is where the bad sequence
// starts, not where it was found to be bad: "x\xC0\x80" gives 1, and the cut-short "ok\xE2\x82"
// gives 2, the lead byte.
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
      {"x\xC0\x80", 1},                               // overlong
      {"xy\xED\xA0\x80", 2},                          // surrogate
      {"\xF4\x90\x80\x80", 0},                        // above U+10FFFF
      {"ok\xE2\x82", 2},                              // cut short
      {"\xE0\x9F\xBF", 0},                            // overlong three-byte
      {"\xF0\x8F\xBF\xBF", 0},                        // overlong four-byte
      {"a\x80", 1},                                   // stray continuation
      {"0123456789abcdef\xC3\xA9 ok", std::nullopt},  // past a run of ASCII words
      {"0123456789abcdef\xC3", 16},
      {"01234567\xFF", 8},
      // Long ASCII runs are skipped 32 bytes at a time: a bad byte just
      // inside, at and past a 32-byte step, and one after a good sequence.
      {std::string(31, 'a') + "\xFF", 31},
      {std::string(32, 'a') + "\xFF" + std::string(40, 'b'), 32},
      {std::string(70, 'a') + "\xC3\xA9" + std::string(33, 'b') + "\x80", 105},
      {std::string(100, 'a') + "\xE2\x82\xAC" + std::string(100, 'b'), std::nullopt},
  };
  // In the long-run case the expected 105 is the 70 ASCII bytes, plus the two-byte é, plus 33
  // more, which is where the stray continuation byte sits.
  for (const auto& c : cases) EXPECT_EQ(first_invalid_utf8(c.bytes), c.bad) << c.bytes;
}

// A parse that succeeds returns a value that tests true; a failed one writes to error. Numbers
// keep their source text ("17") rather than a converted value, and field returns nullptr for an
// absent key.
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

  // A high surrogate followed by a plain character still parses, but is flagged through
  // lone_surrogate so the caller can decide what to do with it.
  const auto lone = parse_json(R"({"text": "a\ud800b"})", error);
  ASSERT_TRUE(lone);
  EXPECT_TRUE(lone->field("text")->lone_surrogate);
}

// Covers an empty input, truncation, trailing commas, a missing colon, the leading zero "01",
// "1.", a bare "-", a raw control byte inside a string, bad or short escapes, and two top-level
// values. Every failure must also leave a non-empty message.
TEST(CliJson, RejectsMalformed) {
  for (const char* bad : {"", "{", "{\"a\":}", "{\"a\" 1}", "[1,]", "{\"a\":1,}", "\"x", "01", "1.",
                          "-", "tru", "{\"a\":\"\x01\"}", "\"\\x\"", "\"\\u12\"", "{} {}", "nul"}) {
    std::string error;
    EXPECT_FALSE(parse_json(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // The brackets are also never closed, so failure is certain either way; what this case adds is
  // surviving the depth.
  std::string deep(10000, '[');
  std::string error;
  EXPECT_FALSE(parse_json(deep, error));  // bounded recursion, no crash
}

// Each input must be written as exactly the given JSON and then parse back to the original bytes.
// Valid UTF-8 such as é and U+FFFD stays raw, while DEL and C0 controls are escaped.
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

// A key repeated within one object fails, and the message names the field, even when the object is
// nested in an array. The same key in different objects, whether siblings or nested, is accepted.
// error is reused across calls.
TEST(CliJson, RefusesAFieldNamedTwice) {
  std::string error;
  EXPECT_FALSE(parse_json(R"({"text": "a", "id": 1, "text": "b"})", error));
  EXPECT_NE(error.find("field \"text\" given twice"), std::string::npos) << error;
  EXPECT_FALSE(parse_json(R"([{"x": {"y": 1, "y": 1}}])", error));
  EXPECT_TRUE(parse_json(R"([{"x": 1}, {"x": 2}, {"y": {"x": 3}}])", error)) << error;
}

// The quick reader of JSON lines must read every record exactly as the full
// parser does: the same name and text, or the same report. `quick` says
// whether it answers the record itself or hands it on.
TEST(CliJsonPick, ReadsRecordsAsTheFullParserDoes) {
  // The record has 70 numeric fields, f0 to f69, before text and id, 72 fields in all. The case
  // table expects the quick reader to hand this record on.
  const std::string many_fields = [] {
    std::string r = "{";
    for (int i = 0; i < 70; ++i) r += "\"f" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return r + R"("text":"t","id":"n"})";
  }();
  const struct {
    std::string record;
    bool quick;
  } cases[] = {
      {R"({"id":"a","text":"plain"})", true},
      // Runs past 32 bytes, the step of the quick scan, ending at each stop.
      {R"({"id":"a","text":")" + std::string(45, 'w') + R"("})", true},
      {R"({"id":"a","text":")" + std::string(64, 'w') + R"(\n)" + std::string(40, 'v') + R"("})",
       true},
      {R"({"id":"a","text":")" + std::string(40, 'w') + "\x01" + std::string(40, 'v') + R"("})",
       false},
      {R"({"text":"a\"b\\c\/d\b\f\n\r\t\u00e9\u00E9\ud83d\ude00","id":"x"})", true},
      {" \t{ \"text\" : \"x\" ,\r\"id\" : 7 } \t", true},
      {R"({"id":-12.5e+3,"text":"t"})", true},
      {R"({"id":123456789012345678901234567890,"text":"t"})", true},
      {R"({"id":0,"text":""})", true},
      {R"({"meta":{"a":[1,{"b":null}],"c":true,"d":false},"text":"t","id":"n"})", true},
      {R"({"n":-0.5E-7,"m":[],"o":{},"s":"\u0000","text":"t","id":""})", true},
      {R"({"text":"0123456789abcdef0123\"456789abcdef\n0123456789abcdef\\","id":"n"})", true},
      {"{\"text\":\"caf\xC3\xA9 \xF0\x9F\x98\x80 0123456789abcdef\",\"id\":\"\xC3\xA9\"}", true},
      {R"({"meta":{"a":1,"a":2},"text":"t","id":"n"})", false},  // named twice, nested
      {R"({"text":"a","text":"b","id":"n"})", false},
      {R"({"text":"t","id":"n","id":"m"})", false},
      {R"({"text":"a\ud800b","id":"n"})", false},  // lone surrogates
      {R"({"text":"a\udc80","id":"n"})", false},
      {R"({"text":"\ud800\u0041","id":"n"})", false},
      {R"({"text":"\ud800","id":"n"})", false},
      {R"({"text":"t","id":"a\udcff"})", false},  // a byte of a name, as the tool writes it
      {R"({"x":"\udfff","text":"t","id":"n"})", false},
      {R"({"t\u0065xt":"x","id":"n"})", false},  // an escaped name
      {R"({"id":"n"})", false},                  // missing or of another kind
      {R"({"text":"t"})", false},
      {R"({"text":5,"id":"n"})", false},
      {R"({"text":"t","id":true})", false},
      {R"({"text":"t","id":["n"]})", false},
      {R"({"text":"t","id":null})", false},
      {R"({"Text":"t","id":"n"})", false},
      {"{\"text\":\"a\x01b\",\"id\":\"n\"}", false},  // malformed
      {R"({"text":"a\xb","id":"n"})", false},
      {R"({"text":"\u12","id":"n"})", false},
      {R"({"text":"t","id":"n"} x)", false},
      {R"({"text":"t","id":"n"}{})", false},
      {R"({"text":"t","id":"n",})", false},
      {R"({"n":01,"text":"t","id":"n"})", false},
      {R"({"n":1.,"text":"t","id":"n"})", false},
      {R"({"n":-,"text":"t","id":"n"})", false},
      {R"({"n":+1,"text":"t","id":"n"})", false},
      {R"({"x":tru,"text":"t","id":"n"})", false},
      {R"({"x":[1,],"text":"t","id":"n"})", false},
      {R"({"text" "t","id":"n"})", false},
      {R"({"text":"abc)", false},
      {R"({"text":"abc\)", false},
      {R"(["text"])", false},
      {"{\"text\":\"\xFF\",\"id\":\"n\"}", false},
      {"{\"x\":\"\xC3\",\"text\":\"t\",\"id\":\"n\"}", false},
      {"{\"x\":" + std::string(100, '[') + std::string(100, ']') + R"(,"text":"t","id":"n"})",
       false},
      {"{\"x\":" + std::string(300, '[') + std::string(300, ']') + R"(,"text":"t","id":"n"})",
       false},
      {many_fields, false},
  };
  // Each case runs twice: once with "id" as the name field and once with no name field.
  for (const bool with_id : {true, false}) {
    SourceOptions options;
    options.jsonl = true;
    if (with_id) options.id_field = "id";
    for (const auto& c : cases) {
      // load_document is given a fresh copy, leaving doc intact for load_document_view.
      const PendingDocument doc{"f.jsonl", 3, c.record, Origin::Named};
      // Both report lists are held so that take_held can compare them entry by entry.
      InputFailures full_reports(InputFailures::Hold::Yes), quick_reports(InputFailures::Hold::Yes);
      const auto full = load_document(PendingDocument(doc), options, full_reports);
      // Both scratch strings start non-empty, so a result that leaned on leftover contents would
      // differ from the full parse.
      std::string buffer = "stale", scratch = "stale";
      const auto quick = load_document_view(doc, options, quick_reports, buffer, scratch);
      ASSERT_EQ(full.has_value(), quick.has_value()) << c.record;
      if (full) {
        EXPECT_EQ(full->name, quick->name) << c.record;
        EXPECT_EQ(full->text, quick->text) << c.record;
      }
      const auto a = full_reports.take_held(), b = quick_reports.take_held();
      ASSERT_EQ(a.size(), b.size()) << c.record;
      for (std::size_t k = 0; k < a.size(); ++k) {
        // The place and the message must both match, not just the count of reports.
        EXPECT_EQ(a[k].where + ": " + a[k].what, b[k].where + ": " + b[k].what);
      }
      PickedFields picked;
      // pick_fields is only reached on valid UTF-8. Its true result means the quick reader
      // answered the record itself; false means the record is handed to the full parser.
      const bool answered = !first_invalid_utf8(c.record) &&
                            pick_fields(c.record, "text", with_id ? &*options.id_field : nullptr,
                                        buffer, scratch, picked);
      // Without an id field, a record that only lacks it or has it of
      // another kind is quick too.
      if (with_id) {
        EXPECT_EQ(answered, c.quick) << c.record;
      } else if (c.quick) {
        EXPECT_TRUE(answered) << c.record;
      }
    }
  }
  // A field that is both the text and the name.
  SourceOptions options;
  options.jsonl = true;
  // The same field supplies both the name and the text, and the \n escape must be decoded in both.
  options.id_field = "text";
  std::string buffer, scratch;
  InputFailures reports(InputFailures::Hold::Yes);
  const auto both = load_document_view({"f", 1, R"({"text":"a\nb"})", Origin::Named}, options,
                                       reports, buffer, scratch);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->name, "a\nb");
  EXPECT_EQ(both->text, "a\nb");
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

// A leading =, +, - or @ gains a "'" prefix, and so does a leading "'". A cell containing a comma
// or quote is wrapped in quotes with inner quotes doubled. The prefix is added before quoting, so
// "=\"q\"" becomes "'=""q""" in quotes. A leading tab is escaped as \t.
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

// Each slot is written as 16 lowercase hex digits, most significant first, so 2048 digits hold 128
// slots.
TEST(CliSignatureHex, RoundTrip) {
  Signature s{};
  // Slot i is (i + 1) times the constant, mod 2^64, so slots differ and slot 0 prints as the
  // constant's own digits.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i + 1) * 0x0123456789ABCDEFULL;
  const std::string hex = signature_to_hex(s);
  ASSERT_EQ(hex.size(), 2048u);
  EXPECT_EQ(hex.substr(0, 16), "0123456789abcdef");
  // Decoding accepts uppercase, but refuses a string one digit short or containing a non-hex
  // character.
  EXPECT_EQ(signature_from_hex(hex), s);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(signature_from_hex(upper), s);
  EXPECT_FALSE(signature_from_hex(hex.substr(1)));
  std::string bad_digit = hex;
  bad_digit[0] = 'g';
  EXPECT_FALSE(signature_from_hex(bad_digit));
  // Every byte in every place of a slot (digits are read eight at a time):
  // a hex digit gives its value there, anything else refuses the signature.
  const std::string zeros(2048, '0');
  // Slot 5 starts at digit 80. A digit at place p within it sets bits 4·(15 − p), so 'a' at place
  // 0 gives 0xA << 60. Every other byte value, NUL included, must refuse the signature.
  for (std::size_t place = 0; place < 16; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = zeros;
      text[16 * 5 + place] = static_cast<char>(byte);
      const auto got = signature_from_hex(text);
      const char c = static_cast<char>(byte);
      const bool digit = std::isxdigit(byte) != 0;
      ASSERT_EQ(got.has_value(), digit) << place << ' ' << byte;
      if (!digit) continue;
      const std::uint64_t value = std::stoull(std::string(1, c), nullptr, 16);
      Signature want{};
      want[5] = value << (4 * (15 - place));
      ASSERT_EQ(*got, want) << place << ' ' << byte;
    }
  }
}

// The library's blob bytes are parsed back by parse_blob and must yield the same signature. The
// counts and slot 0 match the first worked example in blob_test.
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
  // 1032 bytes is one fewer than the blob of an empty text, so a run of newlines that short is
  // refused.
  EXPECT_FALSE(parse_blob(std::string(1032, '\n')));

  // The truncated lead byte 0xC3 sits at offset 2, and the message carries that offset.
  EXPECT_FALSE(fingerprint_text("ab\xC3", error));
  EXPECT_EQ(error.message, "not well-formed UTF-8 (first bad byte at offset 2)");
}

}  // namespace
}  // namespace vorn::cli
