// Confirmation of candidate pairs by the exact Jaccard similarity of their
// shingle sets, reading the candidates' texts again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine.h"
#include "name_table.h"
#include "pipeline.h"

namespace vorn::cli {

// Keeps the pairs whose exact similarity is at least `threshold` (all of them
// when `keep_all`), with that similarity, in their order. `positions` maps a
// pair's document numbers to their place in the walk of `operands`, which is
// repeated to read only the documents of some pair. A document that can no
// longer be read or fingerprinted is reported to `failures` and its pairs
// dropped.
std::vector<DocPair> confirm_exactly(std::vector<DocPair> pairs,
                                     std::span<const std::size_t> positions, const NameTable& names,
                                     const std::vector<std::string>& operands,
                                     const PipelineOptions& options, double threshold,
                                     bool keep_all, InputFailures& failures);

}  // namespace vorn::cli
