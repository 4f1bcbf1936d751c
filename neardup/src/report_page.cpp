// What a report page shows of a run, whichever front end writes it: the
// same counts, table and sample of clusters from the same result.
#include <vorn/neardup.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "html_text.h"

namespace vorn::neardup {

namespace {

// What keeps the page to a few hundred kilobytes whatever the collection.
constexpr std::size_t LARGEST = 5, SAMPLED = 20, ROWS = 4, TEXT_LIMIT = 1500;

}  // namespace

// Gives ten thresholds, 0.50, 0.55 … 0.95 (k/20 for k = 10 to 19). The run's threshold is added
// and the list re-sorted only if it is not within 1e-9 of one of them: 0.72 lands between 0.70 and
// 0.75, while 0.8 matches 16/20 and adds nothing.
std::vector<double> report_thresholds(double threshold) {
  std::vector<double> out;
  for (int k = 10; k <= 19; ++k) out.push_back(k / 20.0);
  if (std::none_of(out.begin(), out.end(),
                   [&](double t) { return std::fabs(t - threshold) < 1e-9; })) {
    out.push_back(threshold);
    std::sort(out.begin(), out.end());
  }
  return out;
}

// Call before search, so the result carries the histogram, the what-if table, clusters and
// removals that report_page reads.
void prepare_report(SearchOptions& search) {
  search.histogram = true;
  search.what_if = report_thresholds(search.threshold);
  search.clusters = true;
  search.removals = true;
}

// Returns the indices of the `largest` biggest clusters (ties go to the lower index), then up to
// total minus that many others, spread evenly by index. With 105 clusters, 5 and 20: rest is 100,
// room 15, step ceil(100/15) = 7, and the untaken clusters numbered 0, 7, … 98 in order give 15
// more, 20 in all.
std::vector<std::size_t> sample_clusters(const std::vector<std::vector<std::uint32_t>>& clusters,
                                         std::size_t largest, std::size_t total) {
  std::vector<std::size_t> by_size(clusters.size());
  std::iota(by_size.begin(), by_size.end(), std::size_t{0});
  const std::size_t top = std::min(largest, by_size.size());
  std::partial_sort(by_size.begin(), by_size.begin() + static_cast<std::ptrdiff_t>(top),
                    by_size.end(), [&](std::size_t a, std::size_t b) {
                      return clusters[a].size() != clusters[b].size()
                                 ? clusters[a].size() > clusters[b].size()
                                 : a < b;
                    });
  std::vector<std::size_t> out(by_size.begin(), by_size.begin() + static_cast<std::ptrdiff_t>(top));
  std::vector<bool> taken(clusters.size(), false);
  for (const std::size_t c : out) taken[c] = true;
  const std::size_t rest = clusters.size() - top, room = total > top ? total - top : 0;
  if (rest == 0 || room == 0) return out;
  // The step is rounded up, so the picks never exceed room.
  const std::size_t step = (rest + room - 1) / room;
  std::size_t seen = 0;
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    if (taken[c]) continue;
    if (seen++ % step == 0) out.push_back(c);
  }
  return out;
}

// The document numbers report_page left waiting in texts. The front end fetches each one's text
// and passes it to show_text.
std::vector<std::uint32_t> ReportPage::wanted_texts() const {
  std::vector<std::uint32_t> out;
  out.reserve(texts.size());
  for (const auto& [d, text] : texts) out.push_back(d);
  return out;
}

// The text is cut to text_limit, and the flag records whether anything was dropped, by comparing
// lengths.
void ReportPage::show_text(std::uint32_t d, std::string_view text) {
  const std::string_view kept = cut_text(text, text_limit);
  texts[d] = {std::string(kept), kept.size() < text.size()};
}

ReportPage report_page(const SearchOptions& search, const SearchResult& found, bool exact) {
  ReportPage page;
  page.threshold = search.threshold;
  // An exhaustive run uses no bands, so the page shows a default Banding.
  page.banding = search.reach == Reach::exhaustive ? Banding{} : search.banding;
  page.method = search.reach == Reach::exhaustive ? "comparing every pair"
                : search.reach == Reach::linear   ? "the bands, linear"
                                                  : "the bands";
  page.verify = exact ? "exact similarity" : "estimate";
  page.compared = found.cluster_of.size();
  page.copies = found.copies;
  page.candidates = found.candidates;
  page.confirmed = found.confirmed;
  page.clusters = found.clusters.size();
  page.removed = found.removed;
  page.similarities = found.similarities;
  page.counted =
      search.count || search.pairs || search.candidates || search.reach != Reach::bands || exact;
  // Bounded by both sizes, so a shorter removed_at leaves the remaining thresholds out of the
  // table.
  for (std::size_t k = 0; k < search.what_if.size() && k < found.removed_at.size(); ++k) {
    const double t = search.what_if[k];
    // The run's own threshold is the run, whatever the table's cost bound.
    page.what_if.emplace_back(t, t == search.threshold ? found.removed : found.removed_at[k]);
  }
  page.cluster_sizes.reserve(found.clusters.size());
  for (const auto& c : found.clusters) page.cluster_sizes.push_back(c.size());
  page.text_limit = TEXT_LIMIT;

  // Each sampled cluster keeps every member's fate but at most ROWS removed documents as rows.
  // Both documents of each row get an empty text entry, to be filled by show_text.
  for (const std::size_t number : sample_clusters(found.clusters, LARGEST, SAMPLED)) {
    ReportCluster c;
    c.number = number;
    c.members = found.clusters[number];
    for (const std::uint32_t d : c.members) {
      c.fates.push_back(found.removals[d]);
      if (found.removals[d].kept != d && c.rows.size() < ROWS) {
        c.rows.push_back({d, found.removals[d].kept, found.removals[d].similarity});
        page.texts[d];  // unread until shown
        page.texts[found.removals[d].kept];
      }
    }
    page.sample.push_back(std::move(c));
  }
  // sample_clusters puts the largest clusters first, so these leading entries are the ones shown
  // as largest.
  page.largest_shown = std::min(LARGEST, page.sample.size());
  return page;
}

}  // namespace vorn::neardup
