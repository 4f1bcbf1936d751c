// vorn-text similarity: the estimate for two texts or saved fingerprints.
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "decode.h"
#include "documents.h"
#include "engine.h"
#include "help.h"
#include "json.h"
#include "report.h"
#include "saved_fingerprint.h"
#include "source_args.h"

namespace vorn::cli {

namespace {

// Printed by --help through command_help with OPTIONS and EXIT_STATUS. The +-0.035 figure is
// sqrt(0.8 * 0.2 / 128) = sqrt(0.00125), about 0.0354, and the same figure appears in
// run_similarity's note.
constexpr std::string_view ABOUT = R"(Usage: vorn-text similarity [OPTIONS] A B

Prints the estimated similarity of A and B: the fraction of the 128
signature slots in which their fingerprints agree, from 0 to 1 (a multiple
of 1/128), in the shortest decimal form that reads back exactly.

A and B are files ("-" for standard input, once). Each is a text, a JSON line
written by "vorn-text fingerprint", or a blob written by "vorn-text
fingerprint --blob". By default the kind is told from the form of the file:
  - well-formed UTF-8 without NUL bytes whose first character (after a
    byte-order mark and white space) is "{" is a fingerprint line;
  - any other well-formed UTF-8 without NUL bytes is a text;
  - anything else must be a blob;
  - an empty file is refused (a text without words, or a cut fingerprint).
A saved fingerprint is checked whole: a fingerprint line must be one complete
line with "path" or "id", "words", "shingles" and "signature" that agree with
each other (and with "canonical", when present); a blob's counts and
signature must be the ones its text gives. Use --as to read a file as
another kind.

The estimate spreads by about sqrt(J(1-J)/128) around the true shingle
similarity J (+-0.035 at 0.8), and a few differing shingles among thousands
hardly move it: two long texts one word apart are most often estimated at 1.
So where the estimate is 1 but the texts differ (other word counts, or other
canonical texts where both are at hand: texts and blobs), a note on standard
error says so. --format json prints the whole answer on one line:
  {"similarity":1,"copy":false,"words":[812,812],"exact":0.9975}
"copy" (true or false; left out when the inputs cannot tell, as two
fingerprint lines with the same counts) says whether the canonical texts
are the same; "exact" (texts only) is the Jaccard similarity of the two
shingle sets.
)";

// Read by Args; "as" and "format" are checked against their fixed choices in run_similarity, and
// with_help gives the shared size and decode options this command's wording.
constexpr OptionSpec OPTIONS[] = {
    {"as", 0, "KIND", "treat both inputs as KIND: auto (default), text, fingerprint or blob"},
    {"format", 0, "FMT",
     "number (default: the estimate alone) or json (the estimate, whether the texts are copies, "
     "their word counts and, for texts, the exact similarity)"},
    with_help(shared::MAX_SIZE,
              "largest input read, in bytes or with a K, M or G suffix (default 64M)", ""),
    with_help(shared::DECODE,
              "read a text that is not well-formed UTF-8 as latin1, cp1252, or UTF-8 with each "
              "bad sequence replaced by U+FFFD (replace), instead of refusing it",
              ""),
    shared::HELP,
};

constexpr std::string_view EXIT_STATUS =
    R"(Exit status: 0 the estimate was printed; 1 an input could not be read or is
neither text nor a whole fingerprint of the kind asked for, or the result
could not be written; 2 bad command line.
)";
// Any NUL byte keeps a file from being taken as a text or fingerprint line under --as auto, even
// when the rest is well-formed UTF-8.
bool has_nul(std::string_view content) { return content.find('\0') != std::string_view::npos; }

// The form a file has when --as auto: see ABOUT.
std::optional<std::string> detect_kind(std::string_view content, std::string& why) {
  // Refused before any other test, so an empty file is neither taken as a text of no words nor
  // tried as a blob.
  if (content.empty()) {
    why = "empty: neither a fingerprint nor a text with words (--as text compares it as a text)";
    return std::nullopt;
  }
  const auto bad = first_invalid_utf8(content);
  if (!bad && !has_nul(content)) {
    std::string_view rest = content;
    // A byte-order mark and leading white space are skipped, so a marked file starting with spaces
    // then "{" is a fingerprint line, while a file of only white space finds no "{" and is a text.
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    const auto start = rest.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && rest[start] == '{' ? "fingerprint" : "text";
  }
  std::string blob_why;
  // Only content that is not UTF-8 or holds a NUL is tried as a blob, and blob_why is folded into
  // the refusal.
  if (check_blob(content, blob_why)) return "blob";
  why = "neither a text (" +
        (bad ? "first bad UTF-8 byte at offset " + std::to_string(*bad)
             : "a NUL byte at offset " + std::to_string(content.find('\0'))) +
        ") nor a fingerprint blob (" + blob_why + ")";
  return std::nullopt;
}

// The one line of a file holding a fingerprint line; blank lines around it
// are allowed, a second line is not.
std::optional<Fingerprint> from_fingerprint_file(std::string_view content, std::string& why) {
  std::string_view rest = content;
  std::optional<Fingerprint> found;
  // Walks line by line; rest becomes empty after the last line whether or not the file ends in a
  // newline.
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Drops the CR of a CRLF ending so such files parse like LF ones.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Skips lines of only spaces and tabs and a line holding just a byte-order mark; a mark in
    // front of text on the same line goes to the parser with it.
    if (line.find_first_not_of(" \t") == std::string_view::npos ||
        line == std::string_view("\xEF\xBB\xBF")) {
      continue;
    }
    // A second non-blank line is refused before it is parsed, so two well-formed fingerprints
    // still fail.
    if (found) {
      why = "holds more than one fingerprint";
      return std::nullopt;
    }
    // parse_fingerprint_line sets why on failure; only the fingerprint, its second member, is
    // kept.
    const auto saved = parse_fingerprint_line(line, why);
    if (!saved) return std::nullopt;
    found = saved->second;
  }
  // Reached only with --as fingerprint on an empty or blank file, since auto treats such files as
  // empty or as a text.
  if (!found) why = "not a fingerprint line: holds no fingerprint";
  return found;
}

// What one input tells: its fingerprint, and its canonical text and shingle
// set where it is a text (a blob holds the canonical text too).
struct Side {
  Fingerprint fingerprint;
  // Set for texts and blobs; run_similarity compares the two when the word counts match to tell
  // whether the inputs are copies.
  std::optional<std::string> canonical;
  // Set only for texts; both sides need it for the "exact" Jaccard figure.
  std::optional<std::vector<std::uint64_t>> shingles;
};

// Each failure is added to failures with its reason and any hint, and the result is nullopt, so
// the caller can report both inputs before exiting.
std::optional<Side> load_side(const std::string& path, const std::string& kind,
                              std::size_t max_size, Decoding decode, InputFailures& failures) {
  std::string content, error;
  if (!read_file(path, max_size, content, error)) {
    failures.add(path, error);
    return std::nullopt;
  }
  std::string why, hint;
  std::optional<std::string> as = kind;
  // --decode acts only on content that is not well-formed UTF-8 and not asked to be a fingerprint
  // line. Under auto, a content that passes as a blob is left undecoded. The decoded content is
  // then taken as a text, skipping detection.
  if (decode != Decoding::none && kind != "fingerprint" && first_invalid_utf8(content)) {
    std::string blob_why;
    if (kind == "text" || (kind == "auto" && !check_blob(content, blob_why))) {
      std::string decoded;
      decode_to_utf8(content, decode, decoded);
      content = std::move(decoded);
      as = "text";
    }
  }
  // Detection leaves as empty, with why set, when it refuses the file.
  if (as == "auto") as = detect_kind(content, why);
  std::optional<Side> side;
  if (!as) {
    // why says it
  } else if (*as == "text") {
    FingerprintError fe;
    std::string canonical;
    // fingerprint_text fills canonical as well; the shingle set comes from the same content for
    // the exact similarity.
    if (const auto fp = fingerprint_text(content, fe, nullptr, &canonical)) {
      side = Side{*fp, std::move(canonical), shingle_set(content)};
    } else {
      why = fe.message;
      // A text that is still not UTF-8 because no --decode was given gets the hint to use it.
      if (why.starts_with("not well-formed UTF-8")) hint = DECODE_HINT;
    }
  } else if (*as == "blob") {
    if (const auto fp = check_blob(content, why)) {
      // The fingerprint is the one check_blob verified; the canonical text is cut from the blob's
      // bytes so it can be compared with another side's.
      side = Side{*fp, content.substr(8, content.size() - VORN_TEXT_BLOB_OVERHEAD), {}};
    } else {
      why = "not a fingerprint blob: " + why;
    }
  } else if (const auto signature = from_fingerprint_file(content, why)) {
    // A fingerprint line carries neither canonical text nor shingles, so "copy" may stay unknown
    // and "exact" is left out.
    side = Side{*signature, {}, {}};
  } else if (kind == "auto") {
    // Told to be a fingerprint line by its "{": a JSON text is more likely
    // than a damaged fingerprint.
    hint =
        "a file that starts with \"{\" is read as a fingerprint line; --as text compares it "
        "as a text";
  }
  // Auto detection that refused non-UTF-8 or NUL content gets the decode hint too.
  if (!side && !as && why.starts_with("neither a text")) hint = DECODE_HINT;
  // Each failing branch above sets why; hint is added only where one applies.
  if (!side) failures.add(path, why, hint);
  return side;
}

}  // namespace

int run_similarity(const std::vector<std::string_view>& argv) {
  const Args args(argv, OPTIONS);
  if (args.has("help")) return write_stdout(command_help(ABOUT, OPTIONS, EXIT_STATUS));
  const std::string kind = args.choice("as", {"auto", "text", "fingerprint", "blob"}, "auto");
  const bool json = args.choice("format", {"number", "json"}, "number") == "json";
  const Decoding decode =
      decoding_from_name(args.choice("decode", {"latin1", "cp1252", "replace"}, ""));
  const std::size_t max_size = max_size_option(args);
  const auto& files = args.operands();
  if (files.size() != 2) throw UsageError{"similarity compares exactly two inputs"};
  // Two "-" operands would read standard input twice; a single "-" is allowed.
  if (files[0] == "-" && files[1] == "-") throw UsageError{"standard input can be read only once"};
  InputFailures failures;
  const auto a = load_side(files[0], kind, max_size, decode, failures);
  // Loaded even when the first input failed, so one run reports every bad input.
  const auto b = load_side(files[1], kind, max_size, decode, failures);
  if (!a || !b) return failures.exit_status();
  const double similarity = estimate_similarity(a->fingerprint.signature, b->fingerprint.signature);
  // Copies have the same canonical text; counts that differ prove they do
  // not, and the canonical texts tell where both are at hand.
  std::optional<bool> copy;
  // For example, 812 and 813 words make copy false whatever the estimate; 812 and 812 with both
  // canonical texts at hand make it their equality; two fingerprint lines of 812 words with
  // estimate 1 leave it unset, so JSON omits it.
  if (a->fingerprint.words != b->fingerprint.words) {
    copy = false;
  } else if (a->canonical && b->canonical) {
    copy = *a->canonical == *b->canonical;
  } else if (similarity != 1.0) {
    copy = false;
  }
  if (!json) {
    // copy == false holds only when copy is set and false, so an unknown copy prints no note.
    if (similarity == 1.0 && copy == false) {
      const std::uint32_t wa = a->fingerprint.words, wb = b->fingerprint.words;
      print_error("note: the estimate is 1, but the texts are not copies (" +
                  (wa != wb ? std::to_string(wa) + " and " + std::to_string(wb) + " words"
                            : "other canonical texts of " + std::to_string(wa) + " words") +
                  "): the estimate spreads by about +-0.035; --format json tells more");
    }
    // format_double gives the shortest decimal that reads back exactly: 127 agreeing slots print
    // 0.9921875.
    return write_stdout(format_double(similarity) + "\n");
  }
  std::string line = "{\"similarity\":" + format_double(similarity);
  // "copy" is written only when it is known.
  if (copy) line += *copy ? ",\"copy\":true" : ",\"copy\":false";
  line += ",\"words\":[" + std::to_string(a->fingerprint.words) + "," +
          std::to_string(b->fingerprint.words) + "]";
  // "exact" needs shingle sets from both sides, so it appears only when both inputs are texts.
  if (a->shingles && b->shingles) {
    line += ",\"exact\":" + format_double(exact_jaccard(*a->shingles, *b->shingles));
  }
  line += "}\n";
  return write_stdout(line);
}

}  // namespace vorn::cli
