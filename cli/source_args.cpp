/*
 * Turns the shared reading and walking options into PipelineOptions and builds the list of PATHs
 * to read, throwing UsageError for contradictory or empty settings before any input is opened.
 * collection_options also sets the process-wide --all-errors flag of InputFailures, so reports
 * made before it runs follow the earlier setting. collection_operands puts the --files-from
 * entries after the command-line operands.
 */
#include "source_args.h"

#include <algorithm>

#include "documents.h"
#include "report.h"

namespace vorn::cli {

PipelineOptions collection_options(const Args& args) {
  PipelineOptions options;
  options.source.jsonl = args.has("jsonl");
  options.source.fingerprints = args.has("fingerprints");
  if (options.source.jsonl && options.source.fingerprints) {
    throw UsageError{"--jsonl and --fingerprints do not go together"};
  }
  if (!options.source.jsonl && (args.has("text-field") || args.has("id-field"))) {
    throw UsageError{"--text-field and --id-field go with --jsonl"};
  }
  // Without --text-field, the default field name in SourceOptions stays.
  if (auto f = args.value("text-field")) options.source.text_field = *f;
  options.source.id_field = args.value("id-field");
  options.source.max_size = max_size_option(args);
  options.source.decode =
      decoding_from_name(args.choice("decode", {"latin1", "cp1252", "replace"}, ""));
  if (options.source.fingerprints && options.source.decode != Decoding::none) {
    throw UsageError{"--decode reads texts, not --fingerprints"};
  }
  options.jobs = jobs_option(args);
  // Progress stays off when stderr is not a terminal, even without --quiet.
  options.progress = !args.has("quiet") && stderr_is_terminal();
  options.source.filter.hidden = args.has("hidden");
  options.source.filter.include = args.values("glob");
  options.source.filter.exclude = args.values("exclude");
  for (const auto& p : options.source.filter.include) {
    if (p.empty()) throw UsageError{"--glob needs a pattern, not an empty one"};
  }
  for (const auto& p : options.source.filter.exclude) {
    if (p.empty()) throw UsageError{"--exclude needs a pattern, not an empty one"};
  }
  InputFailures::report_every_one(args.has("all-errors"));
  return options;
}

std::vector<std::string> collection_operands(const Args& args, std::size_t skip) {
  const auto& given = args.operands();
  std::vector<std::string> out(
      given.begin() + static_cast<std::ptrdiff_t>(std::min(skip, given.size())), given.end());
  const auto from = args.value("files-from");
  if (!from) return out;
  if (*from == "-" && std::find(out.begin(), out.end(), "-") != out.end()) {
    throw UsageError{"standard input can be read only once: --files-from - and the PATH -"};
  }
  // A list of a million long paths fits; a runaway file does not take all memory.
  constexpr std::size_t LONGEST_LIST = std::size_t{1} << 30;
  std::string text, error;
  if (!read_file(*from, LONGEST_LIST, text, error)) {
    throw UsageError{"--files-from " + *from + ": " + error};
  }
  // A single NUL byte anywhere makes the whole file NUL-separated; in that mode a carriage return
  // is kept as part of a path.
  const bool nul = text.find('\0') != std::string::npos;
  const char separator = nul ? '\0' : '\n';
  const std::size_t before = out.size();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string path = text.substr(start, end - start);
    // In line mode, "a\r\nb\n" gives "a" and "b".
    if (!nul && !path.empty() && path.back() == '\r') path.pop_back();
    // A listed "-" is a file of that name, not standard input.
    if (path == "-") path = "./-";
    if (!path.empty()) out.push_back(std::move(path));
    // After a trailing separator, start reaches the text's size and the loop ends without adding
    // an empty entry.
    start = end + 1;
  }
  // An empty list is an error only when no operand is left after the skip either.
  if (out.size() == before && given.size() <= skip) {
    throw UsageError{"--files-from " + *from + " names no path, and no PATH is given"};
  }
  return out;
}

}  // namespace vorn::cli
