// Which entries of a walked folder a run reads: hidden ones (a name starting
// with a dot, such as .git) only when asked, and files and folders chosen by
// patterns on their path below the folder given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::cli {

// Whether `path` matches the pattern: "*" any run of characters but "/",
// "?" one such character, "[abc]", "[a-z]" and "[!abc]" (or "[^abc]") one
// of a set, "\" makes the next character plain, and "**" as a whole part
// between slashes any number of folders (none included). A pattern without
// "/" is matched against the last part of `path` (the name), at any depth;
// one with "/" against the whole of `path`, from its start.
bool path_matches(std::string_view pattern, std::string_view path);

struct PathFilter {
  bool hidden = false;               // read hidden files and enter hidden folders
  std::vector<std::string> include;  // when any: a file is read only if it matches one
  std::vector<std::string> exclude;  // a file or folder that matches one is left out

  // Whether patterns are to be matched at all (hidden names are told apart
  // by their first byte alone).
  bool has_patterns() const { return !include.empty() || !exclude.empty(); }
  // `relative` is the entry's path below the folder given, `name` its last part.
  bool skips_hidden(std::string_view name) const { return !hidden && name.starts_with('.'); }
  bool skips_folder(std::string_view relative) const;
  bool skips_file(std::string_view relative) const;
};

}  // namespace vorn::cli
