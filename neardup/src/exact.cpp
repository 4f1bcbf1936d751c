// Exact confirmation, the part every front end shares: which documents are
// needed, and the pairs scored once their shingle sets are known.
#include <vorn/neardup.h>

#include <algorithm>

namespace vorn::neardup {

// Both documents of every pair, ascending and each once: score_exactly finds them again by binary
// search, so the order matters. Pairs (3,1) and (1,3) give 1, 3.
std::vector<std::uint32_t> documents_of(std::span<const DocPair> pairs) {
  std::vector<std::uint32_t> needed;
  needed.reserve(2 * pairs.size());
  for (const auto& p : pairs) {
    needed.push_back(p.first);
    needed.push_back(p.second);
  }
  std::sort(needed.begin(), needed.end());
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  return needed;
}

std::vector<DocPair> score_exactly(std::vector<DocPair> pairs,
                                   std::span<const std::uint32_t> documents,
                                   std::span<const std::optional<std::vector<std::uint64_t>>> sets,
                                   double threshold, bool keep_all, std::size_t jobs) {
  // Null both when d is not among `documents` and when its entry in `sets` holds no value.
  auto set_of = [&](std::uint32_t d) -> const std::optional<std::vector<std::uint64_t>>* {
    const auto at = std::lower_bound(documents.begin(), documents.end(), d);
    if (at == documents.end() || *at != d) return nullptr;
    const auto& set = sets[static_cast<std::size_t>(at - documents.begin())];
    return set ? &set : nullptr;
  };
  // char rather than bool: vector<bool> packs its flags into shared bits, so threads writing
  // neighbouring flags would race.
  std::vector<char> keep(pairs.size(), 0);
  parallel_for(pairs.size(), jobs, [&](std::size_t k) {
    const auto* a = set_of(pairs[k].first);
    const auto* b = set_of(pairs[k].second);
    // A pair lacking either set is dropped, even with keep_all.
    if (!a || !b) return;
    pairs[k].similarity = exact_jaccard(**a, **b);
    keep[k] = keep_all || pairs[k].similarity >= threshold;
  });
  // Compacts the kept pairs in place, in their original order.
  std::size_t n = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (keep[k]) pairs[n++] = pairs[k];
  }
  pairs.resize(n);
  return pairs;
}

}  // namespace vorn::neardup
