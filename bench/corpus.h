// The benchmark inputs, generated on first use and kept for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reference/words.h"
#include "word_lists.h"

namespace bench {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// English prose of about 4 MiB (see english_prose).
const std::string& english();
// About 1 MiB of the same prose, cut at a line end.
const std::string& english_1mib();
// A prefix of the English prose of about `bytes` bytes, cut at a space.
const std::string& short_text(std::size_t bytes);
// About 1 MiB of prose from `list`, in its decomposed spelling when `nfd`.
const std::string& language(const WordList& list, bool nfd);
const std::string& combining_marks_1mib();
const std::string& white_space_1mib();

// The canonical text of english() and its words (views into that text).
const std::string& english_canonical();
const std::vector<vorn::Word>& english_words();
// The shingle hashes of english_words(), as the signature sees them.
const std::vector<std::uint64_t>& english_shingle_hashes();

}  // namespace bench
