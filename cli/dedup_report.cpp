#include "dedup_report.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "documents.h"
#include "html_text.h"
#include "output.h"
#include "report.h"
#include "report_html.h"

namespace vorn::cli {

namespace {

// What keeps the page to a few hundred kilobytes whatever the collection.
constexpr std::size_t LARGEST = 5, SAMPLED = 20, ROWS = 4, TEXT_LIMIT = 1500;

// Reads the texts of `wanted` documents (numbers, ascending) back by their
// place in the walk, cut to TEXT_LIMIT bytes.
void read_texts(const DedupRun& run, const Output& page_file, ReportPage& page,
                const std::vector<std::uint32_t>& wanted) {
  std::unordered_map<std::size_t, std::uint32_t> at_position;
  for (const std::uint32_t d : wanted) {
    at_position.emplace(run.positions[d], d);
    page.texts[d];  // unreadable until read
  }
  SourceOptions source = run.options.source;
  source.output = &page_file;
  InputFailures quiet;  // the first pass reported what failed
  std::size_t position = 0;
  enumerate_documents(run.operands, source, quiet, [&](PendingDocument&& doc) {
    const auto found = at_position.find(position++);
    if (found == at_position.end()) return;
    auto loaded = load_document(std::move(doc), source, quiet);
    // A document renamed or replaced since the first pass is not shown as
    // another's text.
    if (!loaded || loaded->name != run.names[found->second]) return;
    const std::string_view kept = cut_text(loaded->text, TEXT_LIMIT);
    page.texts[found->second] = {std::string(kept), kept.size() < loaded->text.size()};
  });
}

}  // namespace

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

void prepare_report(SearchOptions& search) {
  search.histogram = true;
  search.what_if = report_thresholds(search.threshold);
  search.clusters = true;
  search.removals = true;
}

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
  const std::size_t step = (rest + room - 1) / room;
  std::size_t seen = 0;
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    if (taken[c]) continue;
    if (seen++ % step == 0) out.push_back(c);
  }
  return out;
}

bool write_dedup_report(const std::string& path, const DedupRun& run) {
  const SearchResult& found = run.found;
  ReportPage page;
  page.inputs = run.operands;
  page.threshold = run.search.threshold;
  page.banding = run.search.reach == Reach::exhaustive ? Banding{} : run.search.banding;
  page.method = run.search.reach == Reach::exhaustive ? "comparing every pair"
                : run.search.reach == Reach::linear   ? "the bands, linear"
                                                      : "the bands";
  page.verify = run.verify;
  page.keep = run.keep;
  page.documents = run.documents;
  page.failed = run.failed;
  page.without_words = run.without_words;
  page.compared = run.names.size();
  page.copies = found.copies;
  page.candidates = found.candidates;
  page.confirmed = found.confirmed;
  page.clusters = found.clusters.size();
  page.removed = found.removed;
  page.similarities = found.similarities;
  page.counted = run.search.count || run.search.pairs || run.search.candidates ||
                 run.search.reach != Reach::bands || run.verify != "estimate";
  for (std::size_t k = 0; k < run.search.what_if.size() && k < found.removed_at.size(); ++k) {
    const double t = run.search.what_if[k];
    // The run's own threshold is the run, whatever the table's cost bound.
    page.what_if.emplace_back(t, t == run.search.threshold ? found.removed : found.removed_at[k]);
  }
  page.cluster_sizes.reserve(found.clusters.size());
  for (const auto& c : found.clusters) page.cluster_sizes.push_back(c.size());
  page.names = run.names;
  page.text_limit = TEXT_LIMIT;

  std::vector<std::uint32_t> wanted;
  for (const std::size_t number : sample_clusters(found.clusters, LARGEST, SAMPLED)) {
    ReportCluster c;
    c.number = number;
    c.members = found.clusters[number];
    for (const std::uint32_t d : c.members) {
      c.fates.push_back(found.removals[d]);
      if (found.removals[d].kept != d && c.rows.size() < ROWS) {
        c.rows.push_back({d, found.removals[d].kept, found.removals[d].similarity});
        wanted.push_back(d);
        wanted.push_back(found.removals[d].kept);
      }
    }
    page.sample.push_back(std::move(c));
  }
  page.largest_shown = std::min(LARGEST, page.sample.size());
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  Output out(path, true);
  if (!out.ok()) {
    print_error(out.error());
    return false;
  }
  const bool from_stdin =
      std::find(run.operands.begin(), run.operands.end(), "-") != run.operands.end();
  if (run.options.source.fingerprints) {
    page.texts_note = "texts not shown: the inputs were fingerprints";
  } else if (from_stdin) {
    page.texts_note = "texts not shown: standard input cannot be read again";
  } else {
    read_texts(run, out, page, wanted);
  }
  out.write(render_report(page));
  return finish_output(out, InputFailures{}, 1) == EXIT_OK;
}

}  // namespace vorn::cli
