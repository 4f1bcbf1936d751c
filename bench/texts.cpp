/*
 * Generates the benchmark texts from fixed seeds. prose() samples words from a WordList through
 * WordPicker's rank-weighted table and lays them out as sentences, lines and paragraphs.
 * combining_marks() and white_space() repeat random picks from fixed code-point tables. Each
 * generator owns its own mt19937_64, so every text depends only on its arguments.
 */
#include "texts.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace bench {

namespace {

// Draws word indices with weight 1 / (rank + 1), a rough Zipf law. The
// sampling uses only the generator's raw output, so the text is the same with
// every standard library.
class WordPicker {
 public:
  // Stores running totals of 1000000 / (rank + 1). For three words they are 1000000, 1500000 and
  // 1833333, giving shares of about 55%, 27% and 18%.
  explicit WordPicker(std::size_t count) {
    constexpr std::uint64_t kScale = 1'000'000;
    std::uint64_t total = 0;
    for (std::size_t r = 0; r < count; ++r) {
      total += kScale / (r + 1);
      cumulative_.push_back(total);
    }
  }
  // Finds the first total above a draw in [0, last total). With the totals above, x = 1200000
  // narrows lo and hi from 0 and 2 to index 1.
  std::size_t pick(std::mt19937_64& rng) const {
    const std::uint64_t x = rng() % cumulative_.back();
    std::size_t lo = 0;
    std::size_t hi = cumulative_.size() - 1;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (cumulative_[mid] > x) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

 private:
  std::vector<std::uint64_t> cumulative_;
};

}  // namespace

std::string prose(const WordList& list, std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const WordPicker picker(list.count);
  std::string out;
  out.reserve(bytes + 128);
  std::size_t column = 0;
  int sentences_left = 0;
  // Length is checked only between sentences, so the text usually runs past bytes by part of a
  // sentence. The random calls must stay in this order for a seed to keep giving the same text.
  while (out.size() < bytes) {
    if (sentences_left == 0) {
      if (!out.empty()) out += "\n\n";
      column = 0;
      sentences_left = 3 + static_cast<int>(rng() % 5);
    }
    const std::size_t words = 4 + rng() % 18;
    for (std::size_t w = 0; w < words; ++w) {
      std::string word = list.words[picker.pick(rng)];
      if (w == 0 && list.capitalise && word[0] >= 'a' && word[0] <= 'z') word[0] -= 'a' - 'A';
      if (w + 1 == words) {
        word += rng() % 10 == 0 ? "?" : ".";
      } else if (rng() % 9 == 0) {
        word += ",";
      }
      // column counts bytes, so lines of multi-byte words hold fewer than 72 characters.
      if (column > 0 && column + 1 + word.size() > 72) {
        out += '\n';
        column = 0;
      } else if (column > 0) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
    }
    --sentences_left;
  }
  out += '\n';
  return out;
}

std::string english_prose(std::size_t bytes) {
  // A file is returned whole, whatever bytes asks for; an unreadable or empty one falls back to
  // generated prose.
  if (const char* path = std::getenv("VORN_BENCH_PROSE")) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty()) return text;
  }
  return prose(kEnglish, bytes);
}

std::string combining_marks(std::size_t bytes) {
  // Classes 230, 220, 202, 216, 240, 1, 232 and 234: every neighbouring pair
  // of unequal classes may need reordering.
  constexpr std::uint32_t kMarks[] = {0x0301, 0x0316, 0x0327, 0x031B,
                                      0x0345, 0x0334, 0x0315, 0x035D};
  std::mt19937_64 rng(3);
  // The base takes one byte and each mark below U+0800 takes two, so the result is bytes or bytes
  // + 1 long.
  std::string out = "a";
  while (out.size() < bytes) append_utf8(out, kMarks[rng() % std::size(kMarks)]);
  return out;
}

std::string white_space(std::size_t bytes) {
  constexpr std::uint32_t kSpaces[] = {0x20, 0x09,   0x0A,   0x0D,   0x0B,   0x0C,  0x85,
                                       0xA0, 0x1680, 0x2003, 0x2028, 0x202F, 0x3000};
  std::mt19937_64 rng(4);
  std::string out;
  while (out.size() < bytes) append_utf8(out, kSpaces[rng() % std::size(kSpaces)]);
  return out;
}

}  // namespace bench
