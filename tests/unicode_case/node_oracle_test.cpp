// Lowercasing against an independent implementation: the JavaScript engine's
// String.prototype.toLowerCase and its case properties, through oracle.mjs.
// Skipped, with the reason, where node is missing or its Unicode data is not
// 17.0.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "case_test_util.h"
#include "vorn_unicode.h"

namespace {

using vorn_case_test::append;
using vorn_case_test::code_points;
using vorn_case_test::lower;
using vorn_case_test::utf8;

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

bool is_surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs oracle.mjs with `args`; returns false (and why) when it could not run
// or its engine reports other Unicode data.
bool run_oracle(const std::string& args, std::string& output, std::string& why) {
  // VORN_NODE is fixed when the build is configured and is empty when node was not found.
  const std::string node = VORN_NODE;
  if (node.empty()) {
    why = "node was not found when the build was configured";
    return false;
  }
  // The script path is a string literal macro joined to the quoted command.
  const std::string cmd = "'" + node + "' '" VORN_CASE_ORACLE "' " + args;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    why = "could not start " + cmd;
    return false;
  }
  output.clear();
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = pclose(p);
  if (status != 0) {
    why = cmd + " failed with status " + std::to_string(status);
    return false;
  }
  // The first line must be the version line; with no newline, find gives npos and the whole output
  // is compared.
  const std::string first = output.substr(0, output.find('\n'));
  if (first != "unicode 17.0") {
    why = "node reports \"" + first + "\", not Unicode 17.0";
    return false;
  }
  return true;
}

std::string hex(std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", cp);
  return buf;
}

std::string hex(const std::vector<std::uint32_t>& cps) {
  std::string s;
  for (std::uint32_t cp : cps) {
    if (!s.empty()) s += ' ';
    s += hex(cp);
  }
  return s;
}

// Collects mismatches and reports the first few, so one broken page does not
// print a hundred thousand lines.
struct Mismatches {
  // count holds every mismatch, while first keeps the text of only the first 20.
  std::size_t count = 0;
  std::string first;
  void add(const std::string& what) {
    if (count++ < 20) first += what + "\n";
  }
};

TEST(NodeOracle, EveryCodePoint) {
  std::string out, why;
  if (!run_oracle("table", out, why)) GTEST_SKIP() << why;

  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> lowered;
  std::vector<bool> cased(kMaxCodePoint + 1), ignorable(kMaxCodePoint + 1);
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the version
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string tag;
    // std::hex stays set on the stream, so every later field is read as hex.
    fields >> tag >> std::hex;
    std::uint32_t a = 0, b = 0;
    fields >> a;
    if (tag == "L") {
      // operator[] creates the entry, and the remaining fields are the lowercase code points.
      std::vector<std::uint32_t>& m = lowered[a];
      while (fields >> b) m.push_back(b);
    } else {
      fields >> b;
      ASSERT_TRUE(tag == "C" || tag == "I") << line;
      // Keeping b at most kMaxCodePoint keeps the indexes in bounds and stops cp from wrapping in
      // the loop below.
      ASSERT_TRUE(a <= b && b <= kMaxCodePoint) << line;
      for (std::uint32_t cp = a; cp <= b; ++cp) (tag == "C" ? cased : ignorable)[cp] = true;
    }
  }
  // Guards against an empty or unparsed table passing the comparison vacuously.
  ASSERT_GT(lowered.size(), 1000u);

  Mismatches bad;
  std::size_t checked = 0;
  for (std::uint32_t cp = 0; cp <= kMaxCodePoint; ++cp) {
    if (is_surrogate(cp)) continue;
    ++checked;
    const auto it = lowered.find(cp);
    // A code point absent from the table lowercases to itself.
    const std::vector<std::uint32_t> want =
        it == lowered.end() ? std::vector<std::uint32_t>{cp} : it->second;
    std::string s;
    append(s, cp);
    const std::vector<std::uint32_t> got = code_points(lower(s));
    if (got != want) bad.add(hex(cp) + ": lowercase_full " + hex(got) + ", node " + hex(want));
    if (vorn::unicode::is_cased(cp) != cased[cp]) bad.add(hex(cp) + ": Cased differs");
    if (vorn::unicode::is_case_ignorable(cp) != ignorable[cp]) {
      bad.add(hex(cp) + ": Case_Ignorable differs");
    }
  }
  // Every code point except the 0x800 surrogates.
  EXPECT_EQ(checked, 0x110000u - 0x800u);
  EXPECT_EQ(bad.count, 0u) << bad.first;
  std::printf("compared %zu code points with node (%zu that change)\n", checked, lowered.size());
}

// Texts around U+03A3 built from characters on every side of the Final_Sigma
// rule, with ASCII runs long enough for the block-wise path, and the fixed
// contexts; each one is lowercased by both and compared.
std::vector<std::string> sigma_texts() {
  std::vector<std::string> texts;
  for (const auto& c : vorn_case_test::sigma_cases()) texts.push_back(c.in);

  // The groups are chosen by the two properties that the Final_Sigma scans look at.
  const std::vector<std::vector<char32_t>> groups = {
      // cased
      {'A', 'z', 0x391, 0x3C3, 0x3A3, 0x130, 0x1E9E, 0x1C5, 0x2160, 0x24B6, 0x10400, 0x1D400,
       0x16EA0, 0x10D50, 0x23A, 0x2C6F, 0xAA},
      // case-ignorable
      {'\'', '.', ':', '^', '`', 0x301, 0x307, 0xAD, 0x200D, 0x2019, 0xB7, 0x2B9, 0xE0100, 0x1F3FB,
       0xFE0F},
      // both
      {0x2B0, 0x345, 0x1D2C, 0xA770, 0x10780, 0x1E030},
      // neither
      {' ', '-', '1', '\t', 0xA0, 0x4E00, 0x2028, 0x3000, 0x10FFFF},
  };
  // A fixed seed makes the texts the same on every run.
  std::mt19937 rng(20250917);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int t = 0; t < 30000; ++t) {
    // One text in five is long (16 to 79 characters), and the rest are 1 to 8.
    const bool long_text = pick(5) == 0;
    const std::size_t len = long_text ? 16 + pick(64) : 1 + pick(8);
    std::string s;
    bool has_sigma = false;
    for (std::size_t i = 0; i < len; ++i) {
      // Out of 20 rolls, 5 give U+03A3 and 2 any code point. In long texts 7 give printable ASCII,
      // 0x20 to 0x7E, and the rest come from a random group.
      const std::size_t roll = pick(20);
      char32_t cp;
      if (roll < 5) {
        cp = 0x3A3;
      } else if (roll < 7) {
        // Anything at all, apart from surrogates and the line separator of
        // the exchange file.
        do {
          cp = static_cast<char32_t>(pick(kMaxCodePoint + 1));
        } while (is_surrogate(cp) || cp == '\n');
      } else if (long_text && roll < 14) {
        cp = static_cast<char32_t>(0x20 + pick(0x5F));
      } else {
        const auto& g = groups[pick(groups.size())];
        cp = g[pick(g.size())];
      }
      has_sigma |= cp == 0x3A3;
      append(s, cp);
    }
    // Every text holds at least one U+03A3.
    if (!has_sigma) append(s, 0x3A3);
    texts.push_back(s);
  }
  return texts;
}

TEST(NodeOracle, SigmaContexts) {
  const std::vector<std::string> texts = sigma_texts();
  const std::string dir = testing::TempDir();
  const std::string in_path = dir + "vorn_case_oracle_in.txt";
  const std::string out_path = dir + "vorn_case_oracle_out.txt";
  {
    std::ofstream f(in_path, std::ios::binary);
    // The texts are joined by newlines with none at the end, which is why no text may contain
    // '\n'.
    for (std::size_t i = 0; i < texts.size(); ++i) f << (i ? "\n" : "") << texts[i];
  }
  std::string out, why;
  if (!run_oracle("lower '" + in_path + "' '" + out_path + "'", out, why)) GTEST_SKIP() << why;

  std::vector<std::string> expected;
  std::istringstream lines(read_file(out_path));
  // node writes one lowercased line per input text, in order.
  for (std::string line; std::getline(lines, line);) expected.push_back(line);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  // A count mismatch would pair every later text with the wrong expectation.
  ASSERT_EQ(expected.size(), texts.size());

  Mismatches bad;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string got = lower(texts[i]);
    if (got != expected[i]) {
      bad.add(hex(code_points(texts[i])) + ": lowercase_full " + hex(code_points(got)) + ", node " +
              hex(code_points(expected[i])));
    }
  }
  EXPECT_EQ(bad.count, 0u) << bad.first;
  std::printf("compared %zu texts around U+03A3 with node\n", texts.size());
}

}  // namespace
