// The page a deduplication run leaves for a reader: its counts, how its
// candidates' similarities spread around the threshold, what other
// thresholds would remove, the bands' collision curve, the cluster sizes and
// a sample of clusters with their texts side by side. One self-contained
// file: no script, no request to anywhere, every text from the collection
// escaped (html_text.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"

namespace vorn::cli {

// A removed document beside the kept one it goes for.
struct ReportRow {
  std::uint32_t removed = 0, kept = 0;  // document numbers
  double similarity = 0.0;
};

struct ReportCluster {
  std::size_t number = 0;
  std::vector<std::uint32_t> members;  // all of them, in document order
  std::vector<Removal> fates;          // of each member
  std::vector<ReportRow> rows;         // the first few removals
};

struct ReportPage {
  // The run.
  std::vector<std::string> inputs;
  double threshold = 0.8;
  Banding banding{};  // bands = 0: every pair compared
  std::string method, verify, keep;
  // Its counts.
  std::size_t documents = 0, failed = 0, without_words = 0, compared = 0, copies = 0,
              candidates = 0, confirmed = 0, clusters = 0, removed = 0;
  // Whether candidates and pairs were counted (and every candidate binned):
  // a run that lists no pairs counts them only when asked (--stats).
  bool counted = true;
  std::array<std::size_t, VORN_TEXT_SIGNATURE_LEN + 1> similarities{};
  std::vector<std::pair<double, std::size_t>> what_if;  // threshold, removed
  std::vector<std::size_t> cluster_sizes;               // one per cluster
  // The sample, largest first, then the others in cluster order.
  std::vector<ReportCluster> sample;
  std::size_t largest_shown = 0;  // how many of the sample are the largest
  // Every compared document's name, by number, and the texts of the rows
  // read back, cut to `text_limit` bytes (nullopt: could not be read again).
  std::span<const std::string> names;
  struct Text {
    std::optional<std::string> text;
    bool cut = false;
  };
  std::map<std::uint32_t, Text> texts;
  std::size_t text_limit = 0;
  std::string texts_note;  // why no text is shown, when none is
};

// The whole page.
std::string render_report(const ReportPage& page);

}  // namespace vorn::cli
