// vorn-text fingerprint: one JSON line per document, or one raw blob.
#include <cstdio>
#include <map>

#include "args.h"
#include "commands.h"
#include "help.h"
#include "json.h"
#include "output.h"
#include "pipeline.h"
#include "report.h"
#include "source_args.h"

namespace vorn::cli {

namespace {

// Shown by --help together with the option list and EXIT_STATUS; the JSON key order it gives (path
// or id, words, shingles, signature, decoded, canonical) is the order json_line writes.
constexpr std::string_view ABOUT = R"(Usage: vorn-text fingerprint [OPTIONS] [PATH...]

Fingerprints each document and writes one JSON line per document, in
document order:
  {"path":"a.txt","words":4,"shingles":2,"signature":"<2048 hex digits>"}
The signature is the 128 slots in order, each as 16 lower-case hex digits,
most significant first. words and shingles are the low 32 bits of the counts,
as the blob stores them. With --jsonl the key "id" replaces "path". A text
read with --decode because it was not UTF-8 has "decoded" after the
signature, naming the decoding: {..., "decoded":"latin1"}.

PATH is a file, a folder (walked recursively, entries sorted by name) or "-"
for standard input (once); with no PATH, standard input is read. From
folders only regular files are read, and symbolic links to them; every
other entry is reported. Names are escaped as "vorn-text --help" describes.
Folders are walked as "vorn-text dedup --help" tells (hidden entries left
out unless --hidden); the paths of --files-from come after the PATHs.
With --jsonl, a byte-order mark at the start of a file is allowed and a
record that names a field twice is refused (readers disagree on which one
counts).
)";

// Parsed by Args and listed by command_help; --blob and --canonical are local to this command, the
// rest are shared with other commands.
constexpr OptionSpec OPTIONS[] = {
    {"blob", 0, "",
     "write the raw fingerprint blob of exactly one document instead (binary; not to a terminal)"},
    shared::OUTPUT,
    {"canonical", 0, "", "add the canonical text as \"canonical\" to each line"},
    shared::JSONL,
    shared::TEXT_FIELD,
    shared::ID_FIELD,
    shared::MAX_SIZE,
    shared::HIDDEN,
    shared::GLOB,
    shared::EXCLUDE,
    shared::FILES_FROM,
    shared::DECODE,
    shared::JOBS,
    shared::ALL_ERRORS,
    shared::QUIET,
    shared::HELP,
};

// Status 1 covers partial failure too: the documents that could be read are still written before
// the run ends with 1.
constexpr std::string_view EXIT_STATUS =
    R"(Exit status: 0 every document was fingerprinted; 1 some input could not be
read or is not well-formed UTF-8 (each is reported, the rest go on), the
output could not be written, or the run failed (out of memory, cannot start
thread); 2 bad command line.
)";
// Builds one output line for a document that was fingerprinted, so r.fingerprint must be set; the
// caller passes "id" as key under --jsonl and "path" otherwise, and "decoded" names the run's
// --decode choice only for a text that needed it.
std::string json_line(const DocumentResult& r, const char* key, bool canonical, Decoding decoding) {
  std::string line = "{\"";
  line += key;
  line += "\":";
  append_json_string(line, r.name);
  line += ",\"words\":" + std::to_string(r.fingerprint->words);
  line += ",\"shingles\":" + std::to_string(r.fingerprint->shingles);
  line += ",\"signature\":\"" + signature_to_hex(r.fingerprint->signature) + "\"";
  if (r.decoded) {
    line += ",\"decoded\":\"";
    line += decoding_name(decoding);
    line += '"';
  }
  if (canonical) {
    line += ",\"canonical\":";
    append_json_string(line, r.canonical);
  }
  line += "}\n";
  return line;
}

}  // namespace

// Document lines are written during the pipeline as soon as they can go out in order; a blob is
// held until the run ends and is written only if the input turned out to be exactly one document.
int run_fingerprint(const std::vector<std::string_view>& argv) {
  const Args args(argv, OPTIONS);
  if (args.has("help")) return write_stdout(command_help(ABOUT, OPTIONS, EXIT_STATUS));
  PipelineOptions options = collection_options(args);
  options.keep_canonical = args.has("canonical");
  const bool blob = args.has("blob");
  // Both refusals come before any output is opened or any input read.
  if (blob && args.has("canonical")) throw UsageError{"--canonical does not go with --blob"};
  const std::vector<std::string> all_operands = collection_operands(args);
  // Only the operand count can be checked here; a single folder can still hold several documents,
  // which is checked after the run.
  if (blob && all_operands.size() > 1) throw UsageError{"--blob takes one document"};
  options.keep_blob = blob;

  Output out(args.value("output"), blob);
  if (!out.ok()) {
    print_error(out.error());
    return EXIT_INPUT_FAILED;
  }
  // Checked after opening because only the opened output knows whether it is a terminal.
  if (blob && out.is_terminal()) {
    throw UsageError{"not writing a binary blob to a terminal; use --output FILE or a pipe"};
  }
  options.source.output = &out;

  InputFailures failures;
  const char* key = options.source.jsonl ? "id" : "path";
  // Results arrive in any order from the workers; e.g. indexes arriving 2, 0, 1: 2 waits, 0 is
  // written and next becomes 1, then 1 is written and the loop also writes 2, leaving next at 3.
  std::map<std::size_t, std::string> waiting;  // finished out of order
  std::size_t next = 0;
  std::vector<std::uint8_t> the_blob;
  std::size_t blobs = 0, read = 0;
  const PipelineTotals totals =
      run_pipeline(all_operands, options, failures, [&](DocumentResult&& r) {
        // Counts fingerprinted documents only; finish_output gets this number along with the
        // failures.
        if (r.fingerprint) ++read;
        if (blob) {
          // Keeps the blob of a fingerprinted document; nothing is written while the pipeline
          // runs, and a failed document leaves the_blob as it was.
          if (r.fingerprint) {
            ++blobs;
            the_blob = std::move(r.blob);
          }
          return;
        }
        // A failed document stores an empty line so that next can still move past its index;
        // writing it adds nothing to the output.
        waiting[r.index] =
            r.fingerprint ? json_line(r, key, options.keep_canonical, options.source.decode) : "";
        for (auto it = waiting.begin(); it != waiting.end() && it->first == next;
             it = waiting.erase(it), ++next) {
          out.write(it->second);
        }
      });
  if (blob) {
    // Several documents, or none without any reported failure, is a usage error and no blob is
    // written; no documents because every read failed falls through, so finish_output reports the
    // failure.
    if (totals.documents > 1 || (totals.documents == 0 && !failures.any())) {
      throw UsageError{"--blob takes one document; the input holds " +
                       std::to_string(totals.documents)};
    }
    // blobs stays 0 when the one document failed, so nothing is written in that case.
    if (blobs == 1) {
      out.write({reinterpret_cast<const char*>(the_blob.data()), the_blob.size()});
    }
  }
  return finish_output(out, failures, read);
}

}  // namespace vorn::cli
