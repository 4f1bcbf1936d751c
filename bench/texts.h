// The texts the benchmarks fingerprint, all generated in memory with fixed
// seeds so that every run measures the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "utf8_text.h"
#include "word_lists.h"

namespace bench {

// About `bytes` bytes of prose drawn from `list`: sentences of varying
// length with commas and full stops, lines broken near 72 columns and a blank
// line between paragraphs. Earlier words of the list come up more often.
std::string prose(const WordList& list, std::size_t bytes, std::uint64_t seed = 1);

// English prose: the file named by VORN_BENCH_PROSE when it is set and
// readable (for instance a real book), else prose(kEnglish, bytes).
std::string english_prose(std::size_t bytes);

// `text` with the letters of the word lists and every Hangul syllable
// replaced by their canonical decompositions (marks already in canonical
// order), i.e. the NFD spelling of texts made by prose().
std::string decompose(const std::string& text);

// A base letter followed by about `bytes` bytes of combining marks of mixed
// combining classes in no canonical order: one endless combining sequence.
std::string combining_marks(std::size_t bytes);

// About `bytes` bytes of white space only, ASCII and beyond mixed.
std::string white_space(std::size_t bytes);

// Appends the UTF-8 encoding of `cp`.
using vorn_test::append_utf8;

}  // namespace bench
