// Cutting text into words at white space. Words are views into the text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vec.h"
#include "utf8.h"
#include "white_space.h"
#include "words.h"

namespace vorn {

// Calls f(Word) for every word of well-formed text `s`, in order.
template <class F>
void split_words(const std::uint8_t* s, std::size_t n, F&& f) noexcept {
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t at = i;
    const std::uint8_t b = s[i];
    bool space;
    if (b < 0x80) {
      ++i;
      space = b == 0x20 || (b >= 0x09 && b <= 0x0D);
    } else {
      space = is_white_space(decode_utf8(s, i));
    }
    if (space) {
      if (at > start) f(Word{s + start, at - start});
      start = i;
    }
  }
  if (n > start) f(Word{s + start, n - start});
}

inline std::uint64_t count_words(const std::uint8_t* s, std::size_t n) noexcept {
  std::uint64_t count = 0;
  split_words(s, n, [&](Word) { ++count; });
  return count;
}

inline Vec<Word> collect_words(const std::uint8_t* s, std::size_t n) noexcept {
  Vec<Word> words;
  split_words(s, n, [&](Word w) { words.push_back(w); });
  return words;
}

}  // namespace vorn
