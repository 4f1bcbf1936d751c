// Word-level differences between two texts, as a reader compares them: the
// words (runs between white space) in common, found as a longest common
// subsequence, and those only one text has. Words are compared in their
// canonical form (the one the fingerprints hash), so a change of case or of
// Unicode normalization is no difference.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn::neardup {

struct Word {
  std::size_t offset = 0, length = 0;  // in the text
  bool changed = false;                // not in the common subsequence
};

struct WordDiff {
  std::vector<Word> a, b;
};

// Canonical forms of words already seen, shared between diffs.
using CanonicalCache = std::unordered_map<std::string, std::string>;

// The words of `a` and `b`, those not in common marked. The cost is the
// product of the two word counts: callers cut the texts first.
WordDiff diff_words(std::string_view a, std::string_view b, CanonicalCache& cache);

}  // namespace vorn::neardup
