// Measures vorn_text_fingerprint on hostile and large inputs: CPU time, the peak
// heap the call holds beyond its input, and how both compare with plain prose
// of the same size. Each case also runs at half size, so that time or memory
// growing faster than the input shows as a doubling ratio above 2.
//
//   hostile [--scale F] [--reps N] [case-name-substring...]
//
// --scale multiplies every input size (default 1: 100 MB of prose, 10 MB for
// the rest). Prints a Markdown table. Nothing here asserts a time.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "heap_meter.h"
#include "utf8_text.h"
#include "vorn_text.h"

namespace {

constexpr double kMB = 1e6;

using vorn_test::utf8;

// `head`, then whole copies of `unit` up to `bytes`, then `tail`.
std::string repeat(const std::string& head, const std::string& unit, std::size_t bytes,
                   const std::string& tail = "") {
  std::string s;
  s.reserve(bytes + tail.size() + unit.size());
  s += head;
  while (s.size() + unit.size() <= bytes) s += unit;
  s += tail;
  return s;
}

// English-like prose: words from a fixed vocabulary in a fixed pseudo-random
// order, capitals after full stops, line breaks.
std::string prose(std::size_t bytes) {
  static const char* const kWords[] = {
      "the",     "of",      "and",    "to",        "in",      "is",         "was",   "that",
      "for",     "on",      "with",   "as",        "by",      "at",         "from",  "his",
      "her",     "they",    "which",  "river",     "morning", "light",      "stone", "quickly",
      "village", "letters", "winter", "carefully", "between", "remembered", "bread", "harbour",
      "Tuesday", "London",  "said",   "walked",    "under",   "another",    "small", "window"};
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  std::string s;
  s.reserve(bytes + 16);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  bool capital = true;
  while (s.size() < bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::string w = kWords[(state >> 33) % kCount];
    if (capital) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    s += w;
    const unsigned r = (state >> 20) % 16;
    capital = r == 0;
    s += r == 0 ? ". " : (r == 1 ? ",\n" : " ");
  }
  s.resize(bytes);
  return s;
}

struct Case {
  const char* name;
  std::size_t mb;  // at scale 1
  std::function<std::string(std::size_t)> make;
};

std::vector<Case> cases() {
  const std::string space_mix = utf8({0x20, 0x09, 0x3000, 0x2028, 0xA0, 0x0A, 0x2003, 0x85});
  return {
      {"prose", 100, prose},
      {"prose", 10, prose},
      // Prose again, but its first word carries a combining mark that
      // normalization must compose: one character off the fast path.
      {"prose with one combining mark", 10,
       [](std::size_t n) { return "e\xCC\x81" + prose(n - 3); }},
      {"one word repeated", 10, [](std::size_t n) { return repeat("", "lorem ", n); }},
      // The most words a text of this size can have: each one costs a view
      // and a shingle hash, both wider than the two bytes it takes in the text.
      {"one-letter words", 10, [](std::size_t n) { return repeat("", "a ", n); }},
      {"one 10 MB word", 10, [](std::size_t n) { return std::string(n, 'a'); }},
      {"NUL bytes", 10, [](std::size_t n) { return std::string(n, '\0'); }},
      {"white space only", 10, [](std::size_t n) { return std::string(n, ' '); }},
      {"mixed white space between two words", 10,
       [=](std::size_t n) { return repeat("x", space_mix, n, "y"); }},
      {"word then trailing U+3000", 10,
       [](std::size_t n) { return repeat("word", utf8({0x3000}), n); }},
      // One combining sequence: a base letter and millions of marks whose
      // classes (230, 1, 220, 202) are out of order and must be sorted.
      {"one mark run, unordered", 10,
       [](std::size_t n) {
         return repeat("a", utf8({0x301, 0x334, 0x316, 0x327}), n);
       }},
      {"one mark run, in order", 10, [](std::size_t n) { return repeat("a", utf8({0x301}), n); }},
      {"letter + two marks, repeated", 10,
       [](std::size_t n) {
         return repeat("", utf8({0x61, 0x316, 0x301}), n);
       }},
      {"U+0130 (lowercase grows)", 10, [](std::size_t n) { return repeat("", utf8({0x130}), n); }},
      {"U+023A (lowercase grows)", 10, [](std::size_t n) { return repeat("", utf8({0x23A}), n); }},
      {"U+1D160 (decomposition kept, 3x)", 10,
       [](std::size_t n) { return repeat("", utf8({0x1D160}), n); }},
      {"U+1F82 (four-character decomposition)", 10,
       [](std::size_t n) { return repeat("", utf8({0x1F82}), n); }},
      {"U+0344 U+0F73 U+FB2C (decompositions kept)", 10,
       [](std::size_t n) {
         return repeat("", utf8({0x344, 0xF73, 0xFB2C}), n);
       }},
      {"Hangul syllables", 10,
       [](std::size_t n) {
         return repeat("", utf8({0xD55C, 0xAE00, 0xAC00, 0x20}), n);
       }},
      {"conjoining jamo", 10,
       [](std::size_t n) {
         return repeat("", utf8({0x1112, 0x1161, 0x11AB, 0x1100, 0x1175}), n);
       }},
      {"capital sigmas between apostrophes", 10,
       [](std::size_t n) {
         return repeat(utf8({0x391}), utf8({0x3A3, 0x27, 0x27}), n);
       }},
      {"sigma after one long case-ignorable run", 10,
       [](std::size_t n) { return repeat(utf8({0x391}), "'", n, utf8({0x3A3})); }},
      {"mixed scripts", 10,
       [](std::size_t n) {
         return repeat("",
                       utf8({0x41, 0x3A3, 0x416, 0x5D0, 0x627, 0x915, 0x94D, 0x4E2D, 0x20, 0xC5,
                             0x1F600, 0x2C, 0x20}),
                       n);
       }},
  };
}

// The calling thread's CPU time (user and system), so that other processes on
// a busy machine do not count against the call.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Measure {
  double seconds;
  std::int64_t peak;  // heap bytes held beyond the input at the worst moment
  std::size_t canonical;
};

Measure measure(const std::string& input, int reps) {
  Measure m{1e300, 0, 0};
  for (int r = 0; r < reps; ++r) {
    std::uint8_t* blob = nullptr;
    std::size_t len = 0;
    hostile::reset_heap_peak();
    const std::int64_t before = hostile::live_heap_bytes();
    const double t0 = thread_seconds();
    const vorn_text_status st = vorn_text_fingerprint(
        reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), &blob, &len);
    const double t1 = thread_seconds();
    if (st != VORN_TEXT_OK) {
      std::fprintf(stderr, "unexpected status %d\n", st);
      std::exit(1);
    }
    m.peak = std::max(m.peak, hostile::heap_peak_bytes() - before);
    m.seconds = std::min(m.seconds, t1 - t0);
    m.canonical = len - VORN_TEXT_BLOB_OVERHEAD;
    vorn_text_free(blob, len);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1.0;
  int reps = 3;
  std::vector<std::string> filters;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else {
      filters.emplace_back(argv[i]);
    }
  }

  std::printf(
      "| case | input MB | canonical MB | CPU ms | MB/s | time vs prose | time at 2x input | peak "
      "heap MB | peak / input |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::map<std::size_t, double> prose_seconds;  // by input size
  for (const Case& c : cases()) {
    const bool is_prose = std::strcmp(c.name, "prose") == 0;
    bool wanted = filters.empty() || is_prose;
    for (const auto& f : filters) wanted = wanted || std::strstr(c.name, f.c_str()) != nullptr;
    if (!wanted) continue;

    const auto bytes = static_cast<std::size_t>(static_cast<double>(c.mb) * kMB * scale);
    const std::string input = c.make(bytes);
    const Measure full = measure(input, reps);
    const Measure half = measure(c.make(bytes / 2), reps);
    if (is_prose) prose_seconds[c.mb] = full.seconds;
    const double vs_prose = full.seconds / prose_seconds[c.mb];
    std::printf("| %s | %.1f | %.1f | %.1f | %.0f | %.2f | %.2f | %.1f | %.2f |\n", c.name,
                static_cast<double>(input.size()) / kMB, static_cast<double>(full.canonical) / kMB,
                full.seconds * 1e3, static_cast<double>(input.size()) / kMB / full.seconds,
                vs_prose, full.seconds / half.seconds, static_cast<double>(full.peak) / kMB,
                static_cast<double>(full.peak) / static_cast<double>(input.size()));
    std::fflush(stdout);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("\nprocess peak RSS: %.0f MB\n", static_cast<double>(ru.ru_maxrss) / 1e3);
  return 0;
}
