// The options of every command that reads a collection: how documents are
// read, how many threads read them, whether progress shows; and the other
// options more than one command has. Each is declared here once, with its
// help; a command lists the ones it takes in its own option table.
#pragma once

#include "args.h"
#include "pipeline.h"

namespace vorn::cli {

namespace shared {

inline constexpr std::string_view READING = "Reading documents";

inline constexpr OptionSpec JSONL{
    "jsonl", 0, "", "each line of each input is a JSON object holding a text", READING};
inline constexpr OptionSpec FINGERPRINTS{
    "fingerprints", 0, "",
    "each line of each input was written by \"vorn-text fingerprint\" (documents named by its "
    "\"path\" or \"id\")",
    READING};
inline constexpr OptionSpec TEXT_FIELD{
    "text-field", 0, "NAME", "with --jsonl: the field holding the text (default \"text\")",
    READING};
inline constexpr OptionSpec ID_FIELD{
    "id-field", 0, "NAME", "with --jsonl: the field naming the document (default \"PATH:LINE\")",
    READING};
inline constexpr OptionSpec MAX_SIZE{
    "max-size", 0, "SIZE",
    "largest document (with --jsonl: line) read, in bytes or with a K, M or G suffix (default "
    "64M); a larger one is reported and left out",
    READING};
inline constexpr OptionSpec DECODE{
    "decode", 0, "HOW",
    "read a text that is not well-formed UTF-8 as latin1 (ISO 8859-1), cp1252 (Windows-1252), or "
    "UTF-8 with each bad sequence replaced by U+FFFD (replace), instead of refusing it; such "
    "documents are marked \"decoded\" in the output. Well-formed UTF-8 is read as it is",
    READING};
inline constexpr OptionSpec JOBS{"jobs", 'j', "N", "worker threads (default: one per core)",
                                 READING};
inline constexpr OptionSpec ALL_ERRORS{
    "all-errors", 0, "",
    "report every input that fails; by default a kind of error is reported for the first 5 "
    "inputs and then counted",
    READING};
inline constexpr OptionSpec QUIET{"quiet", 'q', "", "no progress line on standard error", READING};

inline constexpr std::string_view WALKING = "Choosing files";

inline constexpr OptionSpec HIDDEN{
    "hidden", 0, "",
    "also read hidden files and enter hidden folders (names starting with \".\", such as "
    ".git), which a walk leaves out otherwise",
    WALKING};
inline constexpr OptionSpec GLOB{
    "glob", 0, "PATTERN",
    "in folders, read only the files that match PATTERN (given more than once: any of them); "
    "folders are entered whatever their names",
    WALKING};
inline constexpr OptionSpec EXCLUDE{
    "exclude", 0, "PATTERN",
    "in folders, leave out the files and folders that match PATTERN (more than once: any of "
    "them); it wins over --glob. A pattern without \"/\" is matched against the name at any "
    "depth, one with \"/\" against the path below the folder given; \"*\" and \"?\" stop at "
    "\"/\", \"**/\" spans folders, [a-z] and [!a-z] are sets. Files named as PATHs are read "
    "whatever the patterns",
    WALKING};
inline constexpr OptionSpec FILES_FROM{
    "files-from", 0, "FILE",
    "read the paths in FILE (\"-\": standard input) after the PATHs: separated by NUL bytes if "
    "it holds any, else one per line; empty entries are ignored",
    WALKING};

inline constexpr OptionSpec OUTPUT{
    "output", 'o', "FILE",
    "write to FILE instead of standard output; FILE is replaced only when the run goes through "
    "to its end and reads at least one document, never half written, and may not be one of the "
    "inputs"};
inline constexpr OptionSpec STATS{"stats", 0, "",
                                  "one JSON line of counts and timings on standard error"};
inline constexpr OptionSpec HELP{"help", 'h', "", "this text"};

}  // namespace shared

// From --jsonl, --fingerprints, --text-field, --id-field, --max-size, --jobs,
// --quiet, --hidden, --glob and --exclude; throws UsageError for
// combinations that do not go together.
PipelineOptions collection_options(const Args& args);

// The PATHs to read: the operands after the first `skip`, then the paths of
// --files-from. Throws UsageError when the list cannot be read or standard
// input is asked for twice.
std::vector<std::string> collection_operands(const Args& args, std::size_t skip = 0);

}  // namespace vorn::cli
