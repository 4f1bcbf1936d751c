/*
 * Confirms candidate pairs by walking the operands a second time and reading back only the
 * documents that some pair names. Each document's walk position is looked up in a map. Matching
 * documents are collected into batches that are loaded and shingled in parallel. Each resulting
 * shingle set is stored at that document's index in the ascending `needed` list. After the walk,
 * the last partial batch is flushed, documents with no set are reported, and `score_exactly`
 * scores the pairs against the sets.
 */
#include "verify.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "documents.h"
#include "engine.h"

namespace vorn::cli {

std::vector<DocPair> confirm_exactly(std::vector<DocPair> pairs,
                                     std::span<const std::size_t> positions, const NameTable& names,
                                     const std::vector<std::string>& operands,
                                     const PipelineOptions& options, double threshold,
                                     bool keep_all, InputFailures& failures) {
  // Walk positions of the documents in some pair, ascending.
  const std::vector<std::uint32_t> needed = documents_of(pairs);
  std::unordered_map<std::size_t, std::uint32_t> wanted;  // walk position -> document
  wanted.reserve(needed.size());
  for (const std::uint32_t d : needed) wanted.emplace(positions[d], d);

  // sets[k] belongs to needed[k]; an entry left empty means the document was not met again or
  // failed to load.
  std::vector<std::optional<std::vector<std::uint64_t>>> sets(needed.size());
  std::vector<std::pair<std::uint32_t, PendingDocument>> batch;
  auto run_batch = [&] {
    std::vector<std::optional<std::vector<std::uint64_t>>> out(batch.size());
    parallel_for(batch.size(), options.jobs, [&](std::size_t k) {
      InputFailures quiet;  // the first pass reported the walk's own failures
      auto doc = load_document(std::move(batch[k].second), options.source, quiet);
      if (doc) out[k] = shingle_set(doc->text);
    });
    for (std::size_t k = 0; k < batch.size(); ++k) {
      // needed is ascending, so lower_bound gives the document's index: with needed = {3, 7, 12},
      // document 7 lands in sets[1].
      const auto at = std::lower_bound(needed.begin(), needed.end(), batch[k].first);
      sets[static_cast<std::size_t>(at - needed.begin())] = std::move(out[k]);
    }
    batch.clear();
  };
  std::size_t position = 0;
  InputFailures walk_failures;
  enumerate_documents(operands, options.source, walk_failures, [&](PendingDocument&& doc) {
    // position is advanced for every enumerated document, wanted or not, so it stays aligned with
    // the first walk's numbering.
    const auto at = wanted.find(position++);
    if (at == wanted.end()) return;
    batch.emplace_back(at->second, std::move(doc));
    // Flushing every 1024 documents bounds how many pending documents are held at once.
    if (batch.size() == 1024) run_batch();
  });
  // The final batch holds whatever remains after the last full batch of 1024.
  run_batch();

  for (std::size_t k = 0; k < needed.size(); ++k) {
    if (!sets[k]) failures.add(names[needed[k]], "changed or unreadable when read again");
  }
  return score_exactly(std::move(pairs), needed, sets, threshold, keep_all, options.jobs);
}

}  // namespace vorn::cli
