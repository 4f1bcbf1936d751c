// The records of a JSON-lines collection that stay once duplicates are
// removed, written as they were read.
#pragma once

#include <string>
#include <vector>

#include "pipeline.h"

namespace vorn::cli {

// Walks `operands` again and writes to `path` every record whose place in
// the walk is not marked in `gone`, one per line, in document order. The
// file is replaced only when all of it was written. Reports a failure and
// returns false otherwise.
bool write_kept_records(const std::string& path, const std::vector<std::string>& operands,
                        const PipelineOptions& options, const std::vector<bool>& gone);

}  // namespace vorn::cli
