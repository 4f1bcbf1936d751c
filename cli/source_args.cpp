#include "source_args.h"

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
  if (auto f = args.value("text-field")) options.source.text_field = *f;
  options.source.id_field = args.value("id-field");
  options.source.max_size = max_size_option(args);
  options.source.decode =
      decoding_from_name(args.choice("decode", {"latin1", "cp1252", "replace"}, ""));
  if (options.source.fingerprints && options.source.decode != Decoding::none) {
    throw UsageError{"--decode reads texts, not --fingerprints"};
  }
  options.jobs = jobs_option(args);
  options.progress = !args.has("quiet") && stderr_is_terminal();
  InputFailures::report_every_one(args.has("all-errors"));
  return options;
}

}  // namespace vorn::cli
