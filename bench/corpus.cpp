/*
 * Generates the benchmark inputs lazily, each the first time its accessor is called, and keeps it
 * in a function-local static for the whole run. Smaller texts are cut as prefixes of the 4 MiB
 * English prose. The canonical text, its words and its shingle hashes are derived in a chain:
 * english() feeds english_canonical(), which feeds english_words(), which feeds
 * english_shingle_hashes(). The parameterized accessors cache one text per argument in a std::map,
 * whose nodes do not move, so returned references stay valid.
 */
#include "corpus.h"

#include <map>
#include <utility>

#include "reference/canonical.h"
#include "reference/minhash.h"
#include "reference/split_words.h"
#include "texts.h"

namespace bench {

namespace {

// `rfind` finds the last `at` at or before index `bytes`, and the cut excludes it. For "ab cd",
// bytes 4 and ' ', the cut is at index 2 and gives "ab". Without any `at`, the text is cut at
// exactly `bytes`.
std::string cut_at(const std::string& text, std::size_t bytes, char at) {
  const std::size_t end = text.rfind(at, bytes);
  return text.substr(0, end == std::string::npos ? bytes : end);
}

}  // namespace

const std::string& english() {
  static const std::string text = english_prose(4 * kMiB);
  return text;
}

const std::string& english_1mib() {
  // The newline the cut dropped is appended again, so the text ends at a line end.
  static const std::string text = cut_at(english(), kMiB, '\n') + "\n";
  return text;
}

const std::string& short_text(std::size_t bytes) {
  static std::map<std::size_t, std::string> texts;
  auto it = texts.find(bytes);
  // Each requested size is cut once and then returned from the cache on later calls.
  if (it == texts.end()) it = texts.emplace(bytes, cut_at(english(), bytes, ' ')).first;
  return it->second;
}

const std::string& language(const WordList& list, bool nfd) {
  // Keyed on the list's address and the spelling, so one list gives at most two cached texts.
  static std::map<std::pair<const WordList*, bool>, std::string> texts;
  const auto key = std::make_pair(&list, nfd);
  auto it = texts.find(key);
  if (it == texts.end()) {
    std::string text = prose(list, kMiB, 2);
    it = texts.emplace(key, nfd ? decompose(text) : std::move(text)).first;
  }
  return it->second;
}

const std::string& combining_marks_1mib() {
  static const std::string text = combining_marks(kMiB);
  return text;
}

const std::string& white_space_1mib() {
  static const std::string text = white_space(kMiB);
  return text;
}

const std::string& english_canonical() {
  static const std::string text = [] {
    const auto c = vorn::canonicalize_text(reinterpret_cast<const std::uint8_t*>(english().data()),
                                           english().size());
    return std::string(reinterpret_cast<const char*>(c.data()), c.size());
  }();
  return text;
}

const std::vector<vorn::Word>& english_words() {
  static const std::vector<vorn::Word> words = [] {
    std::vector<vorn::Word> out;
    const std::string& text = english_canonical();
    // The words are views into the static canonical string, which lives for the whole run.
    vorn::split_words(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                      [&](vorn::Word w) { out.push_back(w); });
    return out;
  }();
  return words;
}

const std::vector<std::uint64_t>& english_shingle_hashes() {
  static const std::vector<std::uint64_t> hashes = [] {
    const auto& words = english_words();
    std::vector<std::uint64_t> out(vorn::shingle_count(words.size()));
    vorn::shingle_hashes(words.data(), words.size(), out.data());
    return out;
  }();
  return hashes;
}

}  // namespace bench
