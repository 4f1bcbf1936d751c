// The progress line of a long run: what is done, out of how much, how fast,
// and how long the rest will take.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::cli {

// Filled in by the walker and the workers while the ticker reads it.
struct Progress {
  std::atomic<std::size_t> done{0};     // documents through the library
  std::atomic<std::size_t> found{0};    // documents the walk has handed out
  std::atomic<std::uint64_t> input{0};  // bytes of JSON lines handled
  std::atomic<std::uint64_t> total{0};  // bytes of the JSON-lines files found
  std::atomic<bool> walked{false};      // the walk is over: the totals are known
};

// A bar with the share done, the total, the rate and the time left: for JSON
// lines by bytes, out of the files met so far ("+" until the walk is over);
// else by documents once the walk has counted them, counts and the rate
// before. `elapsed` is the seconds since the start.
std::string progress_line(const Progress& progress, bool jsonl, double elapsed);

// A later phase of a run ("merging bands", "clusters"...): the share done,
// the count, the rate and the time left, from `elapsed` seconds in the
// phase; the count alone when `total` is 0.
std::string phase_line(std::string_view phase, std::size_t done, std::size_t total, double elapsed);

}  // namespace vorn::cli
