// "vorn-text dedup --report FILE" and "index dedup --report FILE": the
// engine's page of the run, with the tool's names and the texts read back
// from the inputs.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine.h"
#include "name_table.h"
#include "output.h"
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

// Where the text of a page's document is read back: its place in the walk
// of the operands and its name there (a document renamed since is not
// shown); nullopt for one that is not from the inputs.
struct TextPlace {
  std::size_t position = 0;
  std::string name;
};
using TextPlaces = std::function<std::optional<TextPlace>(std::uint32_t)>;

// Reads the texts `page` wants from the inputs (unless they cannot be read
// again: the page then says why) and writes it to `out`, opened on the
// page's file, which is replaced only when all of it was written. Reports a
// failure and returns false otherwise.
bool write_report_page(Output& out, ReportPage& page, const std::vector<std::string>& operands,
                       const PipelineOptions& options, const TextPlaces& places);

}  // namespace vorn::cli
