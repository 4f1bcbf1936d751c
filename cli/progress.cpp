/*
 * Formats the one-line progress texts of a long run: progress_line for the document walk, by bytes
 * for JSON lines and by documents otherwise, and phase_line for later phases. Both use bar, which
 * draws a 20-cell bar with a whole percentage, and clock_time, which prints the time left. The
 * time left is the remaining amount divided by the rate so far, and "?" is printed while that rate
 * is still 0.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

namespace vorn::cli {

namespace {

// "[#####---------------]  25%"
std::string bar(double share) {
  constexpr int WIDTH = 20;
  share = std::clamp(share, 0.0, 1.0);
  // Filling truncates: a share of 0.26 gives 5.2, so 5 of the 20 cells are filled; the percentage
  // truncates too, so 99.9% reads 99 until the share is exactly 1.
  const int filled = static_cast<int>(share * WIDTH);
  std::string out = "[";
  out.append(static_cast<std::size_t>(filled), '#');
  out.append(static_cast<std::size_t>(WIDTH - filled), '-');
  char pct[16];
  std::snprintf(pct, sizeof pct, "] %3d%%", static_cast<int>(share * 100));
  return out + pct;
}

// "1:05", or "2:03:04" past an hour.
std::string clock_time(double seconds) {
  // Rounds to the nearest whole second, with negative times clamped to 0: 3725.4 seconds becomes
  // 3725, printed as "1:02:05".
  const auto s = static_cast<long long>(std::max(0.0, seconds) + 0.5);
  char out[32];
  if (s >= 3600) {
    std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(out, sizeof out, "%lld:%02lld", s / 60, s % 60);
  }
  return out;
}

}  // namespace

std::string progress_line(const Progress& p, bool jsonl, double elapsed) {
  constexpr double MIB = 1024.0 * 1024.0;
  const std::size_t done = p.done.load();
  const bool walked = p.walked.load();
  char line[160];
  if (jsonl) {
    const double input = static_cast<double>(p.input.load());
    const double rate = elapsed > 0 ? input / elapsed : 0.0;
    // The sizes of the files met so far: the total once the walk is over, and
    // from the start when a single file is read.
    const double total = std::max(input, static_cast<double>(p.total.load()));
    // A zero total here means no bytes have been met yet, so only the count and the rate are
    // shown, with no bar.
    if (total == 0) {
      std::snprintf(line, sizeof line, "%zu documents, %.1f MiB, %.1f MiB/s", done, input / MIB,
                    rate / MIB);
      return line;
    }
    // The leading space keeps this text apart from the bar that is put in front of it.
    std::snprintf(line, sizeof line, " %zu documents, %.1f of %.1f%s MiB, %.1f MiB/s, %s left",
                  done, input / MIB, total / MIB, walked ? "" : "+", rate / MIB,
                  rate > 0 ? clock_time((total - input) / rate).c_str() : "?");
    return bar(total > 0 ? input / total : 1.0) + line;
  }
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  if (!walked) {
    std::snprintf(line, sizeof line, "%zu documents, %.0f/s", done, rate);
    return line;
  }
  // The max keeps total at least done, so total - done cannot wrap around when workers finish more
  // than the walk has counted.
  const std::size_t total = std::max(done, p.found.load());
  std::snprintf(line, sizeof line, " %zu of %zu documents, %.0f/s, %s left", done, total, rate,
                rate > 0 ? clock_time(static_cast<double>(total - done) / rate).c_str() : "?");
  return bar(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0) + line;
}

std::string phase_line(std::string_view phase, std::size_t done, std::size_t total,
                       double elapsed) {
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  char line[160];
  // A zero total means the count is unknown, so neither a bar nor a time left can be given.
  if (total == 0) {
    std::snprintf(line, sizeof line, " %zu, %.0f/s", done, rate);
    return std::string(phase) + line;
  }
  std::snprintf(line, sizeof line, " %zu of %zu, %.0f/s, %s left", done, total, rate,
                rate > 0 ? clock_time(static_cast<double>(total - done) / rate).c_str() : "?");
  return std::string(phase) + " " + bar(static_cast<double>(done) / static_cast<double>(total)) +
         line;
}

}  // namespace vorn::cli
