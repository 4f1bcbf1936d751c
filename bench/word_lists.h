// Small word lists the benchmark texts are generated from, so that no corpus
// is committed: prose is drawn from them with a fixed seed.
#pragma once

#include <cstddef>

namespace bench {

struct WordList {
  const char* name;
  const char* const* words;
  std::size_t count;
  // Whether the first letter of a sentence is raised to upper case (ASCII
  // lists only; the others carry capitalised words of their own).
  bool capitalise;
};

extern const WordList kEnglish;
extern const WordList kGreek;
extern const WordList kCyrillic;
extern const WordList kVietnamese;
extern const WordList kKorean;
extern const WordList kTurkish;

}  // namespace bench
