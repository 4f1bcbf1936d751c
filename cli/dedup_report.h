// "vorn-text dedup --report FILE": the engine's page of the run, with the
// tool's names and the texts read back from the inputs.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine.h"
#include "name_table.h"
#include "pipeline.h"

namespace vorn::cli {

struct DedupRun {
  const std::vector<std::string>& operands;
  const PipelineOptions& options;
  const SearchOptions& search;
  std::string verify, keep;
  const SearchResult& found;
  const NameTable& names;                  // of the compared documents
  std::span<const std::size_t> positions;  // of each in the walk of the operands
  std::size_t documents = 0, failed = 0, without_words = 0;
};

// Writes the page to `path`, replaced only when all of it was written.
// Reports a failure and returns false otherwise.
bool write_dedup_report(const std::string& path, const DedupRun& run);

}  // namespace vorn::cli
