/*
 * Matches entry paths against glob patterns and decides which walked files and folders a run
 * skips. path_matches splits a slashed pattern and path into parts, and parts_match walks them,
 * trying every count of skipped parts at each "**". Each part goes to part_matches, which hands
 * "[...]" sets to match_set. PathFilter applies this: any exclude match skips a folder or file,
 * and a file must also match an include pattern when there are any.
 */
#include "path_filter.h"

#include <cstddef>

namespace vorn::cli {

namespace {

// One "[...]" set at `p` (just past the "["), against `c`. Moves `p` past
// the closing "]"; false for a set that is never closed, which then stands
// for a plain "[".
bool match_set(std::string_view pattern, std::size_t& p, char c, bool& matched) {
  std::size_t i = p;
  bool negate = false;
  // A leading "!" or "^" inverts the set, so "[!ab]" matches any byte but "a" and "b".
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  for (; i < pattern.size(); first = false) {
    char lo = pattern[i];
    // A "]" right after the opening (or after the "!") is a member, not the end: "[]a]" matches
    // "]" or "a".
    if (lo == ']' && !first) {
      p = i + 1;
      matched = found != negate;
      return true;
    }
    if (lo == '\\' && i + 1 < pattern.size()) lo = pattern[++i];
    ++i;
    char hi = lo;
    // A "-" just before the closing "]" is plain: "[a-]" matches "a" or "-".
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      hi = pattern[++i];
      if (hi == '\\' && i + 1 < pattern.size()) hi = pattern[++i];
      ++i;
    }
    const auto u = static_cast<unsigned char>(c);
    // Ranges compare bytes as unsigned, so bytes above 127 fall in ranges by their byte value.
    if (static_cast<unsigned char>(lo) <= u && u <= static_cast<unsigned char>(hi)) found = true;
  }
  return false;
}

// One part of a path (no "/") against one part of a pattern: the greedy
// match with one point to come back to, linear but for the sets.
bool part_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        while (p < pattern.size() && pattern[p] == '*') ++p;
        star = p;
        star_t = t;
        continue;
      }
      std::size_t next = p + 1;
      bool ok;
      if (pc == '?') {
        ok = true;
      } else if (pc == '[') {
        bool matched = false;
        if (match_set(pattern, next, text[t], matched)) {
          ok = matched;
        } else {
          ok = text[t] == '[';
        }
      } else if (pc == '\\' && p + 1 < pattern.size()) {
        ok = text[t] == pattern[p + 1];
        next = p + 2;
      } else {
        ok = text[t] == pc;
      }
      if (ok) {
        p = next;
        ++t;
        continue;
      }
    }
    // On a mismatch, the last star takes one more character and matching resumes after it: "*b"
    // against "ab" fails at "a", then retries with the star holding "a".
    if (star == std::string_view::npos) return false;
    p = star;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    // Empty parts from "//" or a leading "/" are dropped, though a trailing "/" still yields a
    // last empty part.
    if (slash > start) parts.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

bool parts_match(const std::vector<std::string_view>& pattern, std::size_t p,
                 const std::vector<std::string_view>& path, std::size_t t) {
  for (; p < pattern.size(); ++p, ++t) {
    if (pattern[p] == "**") {
      for (std::size_t skip = t; skip <= path.size(); ++skip) {
        if (parts_match(pattern, p + 1, path, skip)) return true;
      }
      return false;
    }
    if (t == path.size() || !part_matches(pattern[p], path[t])) return false;
  }
  return t == path.size();
}

}  // namespace

bool path_matches(std::string_view pattern, std::string_view path) {
  if (pattern.find('/') == std::string_view::npos) {
    const std::size_t slash = path.rfind('/');
    return part_matches(pattern, slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  while (pattern.starts_with("./")) pattern.remove_prefix(2);
  if (pattern.starts_with('/')) pattern.remove_prefix(1);
  return parts_match(split(pattern), 0, split(path), 0);
}

bool PathFilter::skips_folder(std::string_view relative) const {
  for (const auto& p : exclude) {
    if (path_matches(p, relative)) return true;
  }
  return false;
}

bool PathFilter::skips_file(std::string_view relative) const {
  // Exclusion wins over inclusion.
  if (skips_folder(relative)) return true;
  if (include.empty()) return false;
  for (const auto& p : include) {
    if (path_matches(p, relative)) return false;
  }
  return true;
}

}  // namespace vorn::cli
