// "vorn-text dedup --report FILE": what the run collects for the page, the
// clusters it shows, and their texts read back from the inputs.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine.h"
#include "pipeline.h"

namespace vorn::cli {

// The thresholds of the page's table: 0.50 to 0.95 by 0.05, and the run's.
std::vector<double> report_thresholds(double threshold);

// Asks a search for what the page shows: the histogram, the table's
// removals, the clusters and every document's fate.
void prepare_report(SearchOptions& search);

struct DedupRun {
  const std::vector<std::string>& operands;
  const PipelineOptions& options;
  const SearchOptions& search;
  std::string verify, keep;
  const SearchResult& found;
  std::span<const std::string> names;      // of the compared documents
  std::span<const std::size_t> positions;  // of each in the walk of the operands
  std::size_t documents = 0, failed = 0, without_words = 0;
};

// The clusters a page shows: the `largest` largest (the earliest first on a
// tie), then up to `total` in all, every k-th of the others in cluster
// order. The same clusters whatever the run's threads.
std::vector<std::size_t> sample_clusters(const std::vector<std::vector<std::uint32_t>>& clusters,
                                         std::size_t largest, std::size_t total);

// Writes the page to `path`, replaced only when all of it was written.
// Reports a failure and returns false otherwise.
bool write_dedup_report(const std::string& path, const DedupRun& run);

}  // namespace vorn::cli
