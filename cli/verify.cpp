#include "verify.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "documents.h"
#include "engine.h"

namespace vorn::cli {

std::vector<DocPair> confirm_exactly(std::vector<DocPair> pairs,
                                     const std::vector<std::size_t>& positions,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::string>& operands,
                                     const PipelineOptions& options, double threshold,
                                     bool keep_all, InputFailures& failures) {
  // Walk positions of the documents in some pair, ascending.
  std::vector<std::uint32_t> needed;
  needed.reserve(2 * pairs.size());
  for (const auto& p : pairs) {
    needed.push_back(p.first);
    needed.push_back(p.second);
  }
  std::sort(needed.begin(), needed.end());
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  std::unordered_map<std::size_t, std::uint32_t> wanted;  // walk position -> document
  wanted.reserve(needed.size());
  for (const std::uint32_t d : needed) wanted.emplace(positions[d], d);

  std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> sets;
  std::vector<std::pair<std::uint32_t, PendingDocument>> batch;
  auto run_batch = [&] {
    std::vector<std::optional<std::vector<std::uint64_t>>> out(batch.size());
    parallel_for(batch.size(), options.jobs, [&](std::size_t k) {
      InputFailures quiet;  // the first pass reported the walk's own failures
      auto doc = load_document(std::move(batch[k].second), options.source, quiet);
      if (doc) out[k] = shingle_set(doc->text);
    });
    for (std::size_t k = 0; k < batch.size(); ++k) {
      if (out[k]) {
        sets.emplace(batch[k].first, std::move(*out[k]));
      }
    }
    batch.clear();
  };
  std::size_t position = 0;
  InputFailures walk_failures;
  enumerate_documents(operands, options.source, walk_failures, [&](PendingDocument&& doc) {
    const auto at = wanted.find(position++);
    if (at == wanted.end()) return;
    batch.emplace_back(at->second, std::move(doc));
    if (batch.size() == 1024) run_batch();
  });
  run_batch();

  std::vector<char> keep(pairs.size(), 0);
  parallel_for(pairs.size(), options.jobs, [&](std::size_t k) {
    const auto a = sets.find(pairs[k].first);
    const auto b = sets.find(pairs[k].second);
    if (a == sets.end() || b == sets.end()) return;
    pairs[k].similarity = exact_jaccard(a->second, b->second);
    keep[k] = keep_all || pairs[k].similarity >= threshold;
  });
  for (const std::uint32_t d : needed) {
    if (!sets.count(d)) failures.add(names[d], "changed or unreadable when read again");
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (keep[k]) pairs[n++] = pairs[k];
  }
  pairs.resize(n);
  return pairs;
}

}  // namespace vorn::cli
