/*
 * Marks the words that two texts do not share. Both texts are split at ASCII white space, and each
 * word is mapped to its canonical form through the cache. A longest-common-subsequence table is
 * filled backwards over the two word lists, and a walk from the front marks every word left out of
 * one such subsequence.
 */
#include "word_diff.h"

#include <vorn/neardup.h>

#include <cstdint>

namespace vorn::neardup {

namespace {

bool is_space(char c) {
  // Only ASCII white space splits; any other byte, including those of non-ASCII spaces, belongs to
  // a word.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  for (std::size_t i = 0; i < text.size();) {
    if (is_space(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    words.push_back({start, i - start, false});
  }
  return words;
}

const std::string& canonical(std::string_view word, CanonicalCache& cache) {
  // The entry is added empty before its form is made. unordered_map keeps references to its values
  // valid as it grows, so diff_words can hold pointers into the cache while later words are added.
  auto [at, added] = cache.try_emplace(std::string(word));
  if (added) {
    FingerprintError error;
    std::string form;
    if (fingerprint_text(word, error, nullptr, &form)) {
      // A trailing newline in the form is dropped before words are compared.
      if (!form.empty() && form.back() == '\n') form.pop_back();
      at->second = std::move(form);
    } else {
      at->second = std::string(word);  // refused (not UTF-8): compared as it is
    }
  }
  return at->second;
}

}  // namespace

WordDiff diff_words(std::string_view a, std::string_view b, CanonicalCache& cache) {
  WordDiff d{split_words(a), split_words(b)};
  const std::size_t n = d.a.size(), m = d.b.size();
  std::vector<const std::string*> ka(n), kb(m);
  for (std::size_t i = 0; i < n; ++i)
    ka[i] = &canonical(a.substr(d.a[i].offset, d.a[i].length), cache);
  for (std::size_t j = 0; j < m; ++j)
    kb[j] = &canonical(b.substr(d.b[j].offset, d.b[j].length), cache);
  // lcs[i][j]: the longest common subsequence of a's words from i and b's
  // from j.
  std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lcs[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = *ka[i] == *kb[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (*ka[i] == *kb[j]) {
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      d.a[i++].changed = true;
    } else {
      d.b[j++].changed = true;
    }
  }
  for (; i < n; ++i) d.a[i].changed = true;
  for (; j < m; ++j) d.b[j].changed = true;
  return d;
}

}  // namespace vorn::neardup
