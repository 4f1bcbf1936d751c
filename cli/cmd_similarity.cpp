// vorn-text similarity: the estimate for two texts or saved fingerprints.
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "documents.h"
#include "engine.h"
#include "help.h"
#include "json.h"
#include "report.h"
#include "saved_fingerprint.h"
#include "source_args.h"

namespace vorn::cli {

namespace {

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
)";

constexpr OptionSpec OPTIONS[] = {
    {"as", 0, "KIND", "treat both inputs as KIND: auto (default), text, fingerprint or blob"},
    with_help(shared::MAX_SIZE,
              "largest input read, in bytes or with a K, M or G suffix (default 64M)", ""),
    shared::HELP,
};

constexpr std::string_view EXIT_STATUS =
    R"(Exit status: 0 the estimate was printed; 1 an input could not be read or is
neither text nor a whole fingerprint of the kind asked for, or the result
could not be written; 2 bad command line.
)";
bool has_nul(std::string_view content) { return content.find('\0') != std::string_view::npos; }

// The form a file has when --as auto: see ABOUT.
std::optional<std::string> detect_kind(std::string_view content, std::string& why) {
  if (content.empty()) {
    why = "empty: neither a fingerprint nor a text with words (--as text compares it as a text)";
    return std::nullopt;
  }
  const auto bad = first_invalid_utf8(content);
  if (!bad && !has_nul(content)) {
    std::string_view rest = content;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    const auto start = rest.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && rest[start] == '{' ? "fingerprint" : "text";
  }
  std::string blob_why;
  if (check_blob(content, blob_why)) return "blob";
  why = "neither a text (" +
        (bad ? "first bad UTF-8 byte at offset " + std::to_string(*bad)
             : "a NUL byte at offset " + std::to_string(content.find('\0'))) +
        ") nor a fingerprint blob (" + blob_why + ")";
  return std::nullopt;
}

// The one line of a file holding a fingerprint line; blank lines around it
// are allowed, a second line is not.
std::optional<Signature> from_fingerprint_file(std::string_view content, std::string& why) {
  std::string_view rest = content;
  std::optional<Signature> found;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos ||
        line == std::string_view("\xEF\xBB\xBF")) {
      continue;
    }
    if (found) {
      why = "holds more than one fingerprint";
      return std::nullopt;
    }
    const auto saved = parse_fingerprint_line(line, why);
    if (!saved) return std::nullopt;
    found = saved->second.signature;
  }
  if (!found) why = "not a fingerprint line: holds no fingerprint";
  return found;
}

std::optional<Signature> load_signature(const std::string& path, const std::string& kind,
                                        std::size_t max_size, InputFailures& failures) {
  std::string content, error;
  if (!read_file(path, max_size, content, error)) {
    failures.add(path, error);
    return std::nullopt;
  }
  std::string why;
  std::optional<std::string> as = kind;
  if (kind == "auto") as = detect_kind(content, why);
  std::optional<Signature> signature;
  if (!as) {
    // why says it
  } else if (*as == "text") {
    FingerprintError fe;
    if (const auto fp = fingerprint_text(content, fe)) {
      signature = fp->signature;
    } else {
      why = fe.message;
    }
  } else if (*as == "blob") {
    if (const auto fp = check_blob(content, why)) {
      signature = fp->signature;
    } else {
      why = "not a fingerprint blob: " + why;
    }
  } else {
    signature = from_fingerprint_file(content, why);
  }
  if (!signature) failures.add(path, why);
  return signature;
}

}  // namespace

int run_similarity(const std::vector<std::string_view>& argv) {
  const Args args(argv, OPTIONS);
  if (args.has("help")) return write_stdout(command_help(ABOUT, OPTIONS, EXIT_STATUS));
  const std::string kind = args.choice("as", {"auto", "text", "fingerprint", "blob"}, "auto");
  const std::size_t max_size = max_size_option(args);
  const auto& files = args.operands();
  if (files.size() != 2) throw UsageError{"similarity compares exactly two inputs"};
  if (files[0] == "-" && files[1] == "-") throw UsageError{"standard input can be read only once"};
  InputFailures failures;
  const auto a = load_signature(files[0], kind, max_size, failures);
  const auto b = load_signature(files[1], kind, max_size, failures);
  if (!a || !b) return failures.exit_status();
  return write_stdout(format_double(estimate_similarity(*a, *b)) + "\n");
}

}  // namespace vorn::cli
