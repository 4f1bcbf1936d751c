// The names of a run's documents, held in blocks.
#include "name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::cli {
namespace {

// Names put out of order, with gaps, of every length class (one length
// byte, two, a name larger than a block), then renumbered.
TEST(CliNameTable, ReadsBackWhatWasPutAndKeepsTheChosen) {
  const std::vector<std::string> names = {"a.txt",
                                          "",
                                          std::string(127, 'x'),
                                          std::string(128, 'y'),
                                          std::string(3 << 20, 'z'),
                                          "crawl.jsonl:123456",
                                          std::string("nul\0inside", 10)};
  NameTable table;
  // Position 2k for name k, put backwards; odd positions stay unnamed.
  for (std::size_t k = names.size(); k-- > 0;) table.put(2 * k, names[k]);
  // Enough small names to fill several blocks after the large one.
  for (std::size_t k = 0; k < 200000; ++k) table.put(100 + k, "doc-" + std::to_string(k));
  ASSERT_EQ(table.size(), 200100u);
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(table[2 * k], names[k]) << k;
    EXPECT_EQ(table[2 * k + 1], "");
  }
  EXPECT_EQ(table[100 + 199999], "doc-199999");

  const std::vector<std::size_t> kept = {0, 6, 8, 12, 150, 200099};
  table.keep_only(kept);
  ASSERT_EQ(table.size(), kept.size());
  EXPECT_EQ(table[0], names[0]);
  EXPECT_EQ(table[1], names[3]);
  EXPECT_EQ(table[2], names[4]);
  EXPECT_EQ(table[3], names[6]);
  EXPECT_EQ(table[4], "doc-50");
  EXPECT_EQ(table[5], "doc-199999");
}

}  // namespace
}  // namespace vorn::cli
