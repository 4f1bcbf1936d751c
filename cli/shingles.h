// The exact shingle sets that signatures sample, for confirming candidates by
// their exact Jaccard similarity instead of the 128-slot estimate.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn::cli {

// The sorted, distinct FNV-1a 64 hashes of every window of three consecutive
// words (all the words when there are fewer) of the words the library hashes
// for `text`; nullopt when the library refuses the text.
std::optional<std::vector<std::uint64_t>> shingle_set(std::string_view text);

// |A n B| / |A u B| of two sets from shingle_set; 0 when both are empty.
double exact_jaccard(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

}  // namespace vorn::cli
