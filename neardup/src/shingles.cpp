/*
 * Turns a text into the sorted, duplicate-free set of 64-bit FNV-1a hashes of its three-word
 * windows, and measures how much two such sets overlap. shingle_set passes the text through
 * fingerprint_text twice and keeps the second output. It splits that output into words at Unicode
 * white space and hashes each window of words, with one space byte between words. exact_jaccard
 * then walks two of these sorted sets side by side.
 */
#include <vorn/neardup.h>

#include <algorithm>
#include <string>
#include <utility>

namespace vorn::neardup {

namespace {

constexpr std::size_t WINDOW = 3;
constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

// The 25 code points of the Unicode White_Space property.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Words of well-formed UTF-8 as [begin, end) byte offsets.
std::vector<std::pair<std::size_t, std::size_t>> split_words(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte alone sets the length. Continuation bytes are not checked, and a sequence cut
    // off by the end of the string reads only the bytes that are there.
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t cp = len == 1 ? b : b & (0xFFu >> (len + 1));
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    }
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) words.emplace_back(start, i);
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) words.emplace_back(start, s.size());
  return words;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> shingle_set(std::string_view text) {
  // The library splits the canonical form of the blob's canonical text.
  FingerprintError error;
  std::string once;
  std::string twice;
  if (!fingerprint_text(text, error, nullptr, &once)) return std::nullopt;
  if (!fingerprint_text(once, error, nullptr, &twice)) return std::nullopt;
  const auto words = split_words(twice);
  std::vector<std::uint64_t> hashes;
  if (words.empty()) return hashes;
  // With fewer than three words there is one window holding all of them, so two words give exactly
  // one hash.
  const std::size_t k = std::min(words.size(), WINDOW);
  hashes.reserve(words.size() - k + 1);
  for (std::size_t j = 0; j + k <= words.size(); ++j) {
    std::uint64_t h = FNV_OFFSET;
    for (std::size_t w = j; w < j + k; ++w) {
      // The separator is hashed as its own byte, so "a b" and "ab" give different hashes.
      if (w > j) h = (h ^ 0x20) * FNV_PRIME;
      for (std::size_t i = words[w].first; i < words[w].second; ++i) {
        h = (h ^ static_cast<unsigned char>(twice[i])) * FNV_PRIME;
      }
    }
    hashes.push_back(h);
  }
  // Sorted and unique, as exact_jaccard's merge walk requires.
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  return hashes;
}

// Both inputs must be sorted and unique. The result is common over union: {1,2,3} and {2,3,4}
// share 2 out of 4, giving 0.5. Two empty sets give 0, not 1.
double exact_jaccard(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::size_t common = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] == b[j]) {
      ++common;
      ++i;
      ++j;
    } else if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  const std::size_t all = a.size() + b.size() - common;
  return all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all);
}

}  // namespace vorn::neardup
