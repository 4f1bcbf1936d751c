// Fingerprints documents on worker threads while the calling thread walks
// the inputs. Memory stays bounded by the few documents in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "documents.h"
#include "engine.h"
#include "report.h"

namespace vorn::cli {

struct PipelineOptions {
  SourceOptions source;
  std::size_t jobs = 1;
  bool keep_blob = false;       // fill DocumentResult::blob
  bool keep_canonical = false;  // fill DocumentResult::canonical
  bool progress = false;        // a progress line on stderr
};

struct DocumentResult {
  std::size_t index = 0;  // position in document order, from 0, no gaps
  std::string name;
  std::optional<Fingerprint> fingerprint;  // nullopt: failed, already reported
  std::uint64_t text_bytes = 0;            // the text's length
  double value = 0.0;                      // of SourceOptions::value_field (NaN: none)
  bool decoded = false;                    // SourceOptions::decode made the text UTF-8
  std::vector<std::uint8_t> blob;
  std::string canonical;
};

struct PipelineTotals {
  std::size_t documents = 0;  // every document found, failed ones included
  std::uint64_t bytes = 0;    // text bytes fingerprinted
};

// Runs the documents under `operands` through the library. `consume` is
// called once per document, failed ones included, in no particular order but
// never twice at once.
PipelineTotals run_pipeline(const std::vector<std::string>& operands,
                            const PipelineOptions& options, InputFailures& failures,
                            const std::function<void(DocumentResult&&)>& consume);

// True when progress lines make sense: stderr is a terminal.
bool stderr_is_terminal();

}  // namespace vorn::cli
