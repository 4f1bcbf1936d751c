// The options of every command that reads a collection: how documents are
// read, how many threads read them, whether progress shows.
#pragma once

#include "args.h"
#include "pipeline.h"

namespace vorn::cli {

// From --jsonl, --fingerprints, --text-field, --id-field, --max-size, --jobs
// and --quiet; throws UsageError for combinations that do not go together.
PipelineOptions collection_options(const Args& args);

}  // namespace vorn::cli
