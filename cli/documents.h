// Where documents come from: files, folders walked in a fixed order, standard
// input, or JSON lines holding a text field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode.h"
#include "engine.h"
#include "input_file.h"
#include "path_filter.h"
#include "report.h"

namespace vorn::cli {

class Output;

// What one document may take unless --max-size says otherwise.
inline constexpr std::size_t DEFAULT_MAX_SIZE = std::size_t{64} << 20;

struct SourceOptions {
  bool jsonl = false;                   // each line of each file is a JSON record
  bool fingerprints = false;            // ... written by "vorn-text fingerprint"
  std::string text_field = "text";      // with jsonl: the field holding the text
  std::optional<std::string> id_field;  // with jsonl: the field naming the record
  // With jsonl: a numeric field read for each record (--keep max:FIELD);
  // the full parser reads such records.
  std::optional<std::string> value_field;
  std::size_t max_size = DEFAULT_MAX_SIZE;  // bytes of one file or one line
  // What a text (or a JSON line) that is not well-formed UTF-8 is read as;
  // none refuses it.
  Decoding decode = Decoding::none;
  // Reading this output as an input is refused (UsageError).
  const Output* output = nullptr;
  // A file or folder reached by several paths is walked once, under the
  // first of its names.
  bool once = false;
  // Which entries of a walked folder are read.
  PathFilter filter;
};

// One document before it is read: a file, or one line of a JSON-lines file.
struct PendingDocument {
  std::string path;       // "-" is standard input
  std::size_t line = 0;   // 1-based line number; 0 for a whole file
  std::string json_line;  // the raw record when line != 0
  Origin origin = Origin::Named;
  // A walked file: the folder it was found in, held open, and where its name
  // in that folder starts in `path`.
  std::shared_ptr<const OpenFolder> folder = nullptr;
  std::size_t name_at = 0;
  // A walked file: where its path below the folder given starts in `path`.
  std::size_t relative_at = 0;
};

// A pending document seen where its parts already are: nothing copied.
struct DocumentRef {
  std::string_view path;
  std::size_t line = 0;
  std::string_view json_line;
  Origin origin = Origin::Named;
  const OpenFolder* folder = nullptr;  // as PendingDocument::folder
  std::size_t name_at = 0;

  DocumentRef(std::string_view p, std::size_t l, std::string_view j, Origin o,
              const OpenFolder* f = nullptr, std::size_t n = 0)
      : path(p), line(l), json_line(j), origin(o), folder(f), name_at(n) {}
  DocumentRef(const PendingDocument& doc)  // NOLINT: a view of it, as string_view of a string
      : DocumentRef(doc.path, doc.line, doc.json_line, doc.origin, doc.folder.get(), doc.name_at) {}
};

// A document ready to fingerprint.
struct LoadedDocument {
  std::string name;   // the path, the id field's value, or "PATH:LINE"
  std::string where;  // the path, or "PATH:LINE", for messages
  std::string text;
  double value = std::numeric_limits<double>::quiet_NaN();  // of value_field; NaN: none
  bool decoded = false;  // not UTF-8 as read: SourceOptions::decode made it so
};

// Calls `emit` for every document under `operands`, in document order:
// operands in the order given; a folder's entries sorted by name (bytes),
// depth first; symbolic links to files followed, to folders not; hidden
// entries and those options.filter leaves out neither read nor entered (nor
// reported); lines of a
// JSON-lines file in order, blank lines skipped, a byte-order mark at the
// start of a file dropped. Paths that cannot be examined, walked or read are
// reported to `failures`; folder entries that are not regular files (nor
// links to them) are reported as skipped. An empty operand list means "-";
// "-" given twice, or an input that is the output, is a UsageError.
void enumerate_documents(const std::vector<std::string>& operands, const SourceOptions& options,
                         InputFailures& failures,
                         const std::function<void(PendingDocument&&)>& emit);

// Reads a file, or parses a JSON record. Returns nullopt after reporting the
// reason to `failures` under the document's location.
std::optional<LoadedDocument> load_document(PendingDocument&& doc, const SourceOptions& options,
                                            InputFailures& failures);

// A document ready to fingerprint whose text stays where it was found: in
// its JSON line, or in a buffer the caller keeps from document to document.
struct DocumentView {
  std::string name;
  std::string_view text;
  double value = std::numeric_limits<double>::quiet_NaN();  // of value_field; NaN: none
  bool decoded = false;                                     // as LoadedDocument::decoded
};

// What load_document gives, the same documents and the same reports, at a
// fraction of the copies: the text is a view into `doc` or into `buffer`
// (or `scratch`), valid until the next call with them.
std::optional<DocumentView> load_document_view(const DocumentRef& doc, const SourceOptions& options,
                                               InputFailures& failures, std::string& buffer,
                                               std::string& scratch);

// What to say, beside the library's refusal, of a text that is not
// well-formed UTF-8.
inline constexpr std::string_view DECODE_HINT =
    "--decode latin1, cp1252 or replace reads a text that is not UTF-8 (replace: each bad "
    "sequence becomes U+FFFD)";

// "PATH" or "PATH:LINE": where a document is, for messages.
std::string document_location(const DocumentRef& doc);

// Reads a line written by "vorn-text fingerprint" back: its name ("path" or
// "id"), counts and signature. Returns nullopt after reporting the reason.
std::optional<std::pair<std::string, Fingerprint>> load_fingerprint_line(const DocumentRef& doc,
                                                                         InputFailures& failures);

// Reads a whole file named on the command line ("-" for standard input) into
// `out`, at most `limit` bytes; on failure returns false and describes it in
// `error`.
bool read_file(const std::string& path, std::size_t limit, std::string& out, std::string& error);

}  // namespace vorn::cli
