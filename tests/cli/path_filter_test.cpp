// The patterns of --glob and --exclude.
#include "path_filter.h"

#include <gtest/gtest.h>

namespace vorn::cli {
namespace {

TEST(CliPathPattern, MatchesAsDocumented) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      // Without "/": the name, at any depth.
      {"*.txt", "a.txt", true},
      {"*.txt", "x/y/a.txt", true},
      {"*.txt", "a.txt/b.md", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"*", ".hidden", true},
      // With "/": the whole path, "*" and "?" stopping at "/".
      {"sub/*.txt", "sub/a.txt", true},
      {"sub/*.txt", "sub/deep/a.txt", false},
      {"sub/*.txt", "x/sub/a.txt", false},
      {"./sub/*", "sub/a", true},
      {"/sub/*", "sub/a", true},
      {"sub/**/*.txt", "sub/a.txt", true},
      {"sub/**/*.txt", "sub/d/e/a.txt", true},
      {"**/a.txt", "a.txt", true},
      {"**/a.txt", "x/y/a.txt", true},
      {"sub/**", "sub/x/y", true},
      {"a/**/b/**/c", "a/b/c", true},
      {"a/**/b/**/c", "a/x/c", false},
      // Sets, ranges, negation, and "]" first in a set.
      {"[ab].txt", "b.txt", true},
      {"[ab].txt", "c.txt", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      // A set never closed is a plain "[", and "\" makes the next plain.
      {"[ab", "[ab", true},
      {"\\*.txt", "*.txt", true},
      {"\\*.txt", "a.txt", false},
      {"[\\]]", "]", true},
      // Stars backtrack.
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybz", false},
      {"**", "", true},
      {"", "", true},
      {"a", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_matches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
  }
}

TEST(CliPathPattern, ExcludeWinsAndGlobAppliesToFilesOnly) {
  PathFilter filter;
  filter.include = {"*.txt"};
  filter.exclude = {"drafts", "*.tmp.txt"};
  EXPECT_FALSE(filter.skips_folder("docs"));  // folders are entered whatever --glob says
  EXPECT_TRUE(filter.skips_folder("docs/drafts"));
  EXPECT_FALSE(filter.skips_file("docs/a.txt"));
  EXPECT_TRUE(filter.skips_file("docs/a.md"));
  EXPECT_TRUE(filter.skips_file("docs/a.tmp.txt"));
  EXPECT_TRUE(filter.skips_hidden(".git"));
  filter.hidden = true;
  EXPECT_FALSE(filter.skips_hidden(".git"));
}

}  // namespace
}  // namespace vorn::cli
