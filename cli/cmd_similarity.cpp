// vorn-text similarity: the estimate for two texts or saved fingerprints.
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "documents.h"
#include "fingerprint.h"
#include "json.h"
#include "report.h"
#include "utf8_check.h"

namespace vorn::cli {

namespace {

constexpr const char* HELP = R"(Usage: vorn-text similarity [OPTIONS] A B

Prints the estimated similarity of A and B: the fraction of the 128
signature slots in which their fingerprints agree, from 0 to 1 (a multiple
of 1/128), in the shortest decimal form that reads back exactly.

A and B are files ("-" for standard input, once). Each is a text, a JSON line
written by "vorn-text fingerprint" (its "signature" is used), or a blob
written by "vorn-text fingerprint --blob". By default the kind is told from
the content: a well-formed UTF-8 file whose first line is a JSON object with
a "signature" field is a fingerprint, any other well-formed UTF-8 file is a
text, and anything else must have the layout of a blob.

Options:
  --as KIND    treat both inputs as KIND: auto (default), text, fingerprint
               or blob
  -h, --help   this text

Exit status: 0 the estimate was printed; 1 an input could not be read or is
neither text nor a fingerprint of the kind asked for; 2 bad command line.
)";

std::optional<Signature> from_fingerprint_line(std::string_view content, std::string& why) {
  std::string_view rest = content;
  std::optional<Signature> found;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (found) {
      why = "holds more than one fingerprint";
      return std::nullopt;
    }
    std::string error;
    const auto value = parse_json(line, error);
    const JsonValue* sig = value ? value->field("signature") : nullptr;
    if (!sig || sig->kind != JsonValue::Kind::String) {
      why = "not a fingerprint line (no \"signature\" field)";
      return std::nullopt;
    }
    found = signature_from_hex(sig->text);
    if (!found) {
      why = "the \"signature\" field is not 2048 hex digits";
      return std::nullopt;
    }
  }
  if (!found) why = "holds no fingerprint";
  return found;
}

bool looks_like_fingerprint_line(std::string_view content) {
  const auto start = content.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || content[start] != '{') return false;
  std::string_view line = content.substr(start);
  line = line.substr(0, line.find('\n'));
  std::string error;
  const auto value = parse_json(line, error);
  return value && value->kind == JsonValue::Kind::Object && value->field("signature");
}

std::optional<Signature> load_signature(const std::string& path, const std::string& kind,
                                        InputFailures& failures) {
  std::string content, error;
  if (!read_file(path, content, error)) {
    failures.add(path, error);
    return std::nullopt;
  }
  std::string as = kind;
  if (as == "auto") {
    if (!first_invalid_utf8(content)) {
      as = looks_like_fingerprint_line(content) ? "fingerprint" : "text";
    } else if (parse_blob(content)) {
      as = "blob";
    } else {
      const auto at = first_invalid_utf8(content);
      failures.add(path,
                   "neither a fingerprint blob nor well-formed UTF-8 text (first bad byte at "
                   "offset " +
                       std::to_string(*at) + ")");
      return std::nullopt;
    }
  }
  if (as == "text") {
    FingerprintError fe;
    const auto fp = fingerprint_text(content, fe);
    if (!fp) failures.add(path, fe.message);
    return fp ? std::optional(fp->signature) : std::nullopt;
  }
  if (as == "blob") {
    const auto fp = parse_blob(content);
    if (!fp) failures.add(path, "not a fingerprint blob");
    return fp ? std::optional(fp->signature) : std::nullopt;
  }
  std::string why;
  const auto sig = from_fingerprint_line(content, why);
  if (!sig) failures.add(path, why);
  return sig;
}

}  // namespace

int run_similarity(const std::vector<std::string_view>& argv) {
  const Args args(argv, {{"as", 0, true}, {"help", 'h', false}});
  if (args.has("help")) {
    std::fputs(HELP, stdout);
    return EXIT_OK;
  }
  const std::string kind = args.choice("as", {"auto", "text", "fingerprint", "blob"}, "auto");
  const auto& files = args.operands();
  if (files.size() != 2) throw UsageError{"similarity compares exactly two inputs"};
  if (files[0] == "-" && files[1] == "-") throw UsageError{"standard input can be read only once"};
  InputFailures failures;
  const auto a = load_signature(files[0], kind, failures);
  const auto b = load_signature(files[1], kind, failures);
  if (!a || !b) return failures.exit_status();
  std::printf("%s\n", format_double(estimate_similarity(*a, *b)).c_str());
  return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_INPUT_FAILED;
}

}  // namespace vorn::cli
