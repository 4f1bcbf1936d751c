// The normalization conformance data of Unicode 15.1.0, every line of every
// section: NFC(c1) = NFC(c2) = NFC(c3) = c2 and NFC(c4) = NFC(c5) = c4. Code
// points that section 1 of the data (single code points) does not list must
// come back unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text_util.h"

namespace vorn::unicode {
namespace {

using test::Cps;
using test::hex;

// line_no is the line's place in the file and section is the last "@" header seen before it, both
// kept for failure messages.
struct ConformanceLine {
  int line_no;
  std::string section;
  Cps c[5];
};

Cps parse_sequence(const std::string& field) {
  Cps cps;
  std::istringstream in(field);
  std::string h;
  while (in >> h) cps.push_back(static_cast<std::uint32_t>(std::stoul(h, nullptr, 16)));
  return cps;
}

std::vector<ConformanceLine> load_conformance_data() {
  // EXPECT rather than ASSERT, because the function returns a value. A missing file yields no
  // lines, and the count check fails on that.
  std::ifstream file(VORN_NFC_CONFORMANCE_DATA);
  EXPECT_TRUE(file.is_open()) << VORN_NFC_CONFORMANCE_DATA;
  std::vector<ConformanceLine> lines;
  std::string section;
  std::string line;
  for (int line_no = 1; std::getline(file, line); ++line_no) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      section = line;
      continue;
    }
    ConformanceLine t{line_no, section, {}};
    std::istringstream fields(line);
    std::string field;
    // Only the first five ';' fields are read, so the trailing comment field is ignored.
    for (int i = 0; i < 5 && std::getline(fields, field, ';'); ++i) t.c[i] = parse_sequence(field);
    if (t.c[3].empty()) t.c[3] = t.c[1];  // stored empty when equal
    if (t.c[4].empty()) t.c[4] = t.c[2];
    EXPECT_FALSE(t.c[0].empty() || t.c[1].empty() || t.c[2].empty()) << "line " << line_no;
    lines.push_back(std::move(t));
  }
  return lines;
}

TEST(NfcConformance, EveryLineOfEverySection) {
  const std::vector<ConformanceLine> lines = load_conformance_data();
  // The line count is pinned to this version of the data file.
  ASSERT_EQ(lines.size(), 19074u);
  int failures = 0;
  for (const ConformanceLine& t : lines) {
    // c1, c2 and c3 must give c2 (index 1), and c4 and c5 must give c4 (index 3).
    const Cps* const want_for[5] = {&t.c[1], &t.c[1], &t.c[1], &t.c[3], &t.c[3]};
    for (int i = 0; i < 5; ++i) {
      const Cps got = test::nfc(t.c[i]);
      // failures counts every mismatch, but only the first 20 are reported.
      if (got != *want_for[i] && ++failures <= 20) {
        ADD_FAILURE() << t.section << " line " << t.line_no << ": NFC(c" << i + 1 << " = "
                      << hex(t.c[i]) << ") = " << hex(got) << ", expected " << hex(*want_for[i]);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(NfcConformance, CodePointsOutsideSection1AreUnchanged) {
  std::set<std::uint32_t> listed;
  for (const ConformanceLine& t : load_conformance_data()) {
    // Each line of section 1 lists one code point in its first column.
    if (t.section == "@Section1") listed.insert(t.c[0].at(0));
  }
  ASSERT_GT(listed.size(), 10000u);
  int failures = 0;
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are skipped, and every listed code point is already checked by the test above.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || listed.count(cp) != 0) continue;
    const Cps got = test::nfc({cp});
    if (got != Cps{cp} && ++failures <= 20) {
      ADD_FAILURE() << "NFC(" << hex({cp}) << ") = " << hex(got);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace vorn::unicode
