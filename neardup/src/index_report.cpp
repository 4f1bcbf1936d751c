// The report page of an index dedup run: the engine's page of the run's
// documents and the indexed documents they duplicate, with the run's own
// verdicts as the removals.
#include <vorn/neardup.h>

#include <unordered_map>

namespace vorn::neardup {

IndexDedupReport::IndexDedupReport(IndexStore& store) : store_(store) {}

IndexDedupReport::~IndexDedupReport() = default;

void IndexDedupReport::add(const Signature& signature, const IndexVerdict& verdict) {
  signatures_.push_back(signature);
  verdicts_.push_back(verdict);
}

ReportPage IndexDedupReport::page(std::size_t jobs) {
  // The indexed documents first, so that the search's order (the first
  // stays) is the run's: an indexed document is never what goes.
  std::unordered_map<std::int64_t, std::uint32_t> number_of_row;
  std::vector<std::int64_t> rows;
  for (const IndexVerdict& v : verdicts_) {
    if (v.duplicate && v.indexed && number_of_row.emplace(v.of_doc, rows.size()).second) {
      rows.push_back(v.of_doc);
    }
  }
  const std::size_t indexed = rows.size();
  Collection collection(store_.settings().banding);
  indexed_ids_.clear();
  for (std::size_t i = 0; i < indexed; ++i) {
    IndexedDocument doc = store_.document(rows[i]);
    collection.put(i, doc.fingerprint.signature);
    indexed_ids_.push_back(std::move(doc.id));
  }
  // A text without words takes no part, as in a run without an index.
  std::vector<std::uint32_t> number_of_position(signatures_.size(), UINT32_MAX);
  run_positions_.clear();
  for (std::size_t k = 0; k < signatures_.size(); ++k) {
    if (is_empty_signature(signatures_[k])) continue;
    number_of_position[k] = static_cast<std::uint32_t>(indexed + run_positions_.size());
    collection.put(indexed + k, signatures_[k]);
    run_positions_.push_back(k);
  }
  std::vector<Signature>().swap(signatures_);

  SearchOptions options;
  options.threshold = store_.settings().threshold;
  options.banding = store_.settings().banding;
  options.jobs = jobs;
  options.count = true;
  prepare_report(options);
  SearchResult found = search(collection, options);

  found.removed = 0;
  for (std::uint32_t d = 0; d < indexed; ++d) found.removals[d] = {d, 1.0};
  for (std::size_t k = 0; k < verdicts_.size(); ++k) {
    const std::uint32_t d = number_of_position[k];
    if (d == UINT32_MAX) continue;
    const IndexVerdict& v = verdicts_[k];
    Removal fate{d, 1.0};
    if (v.duplicate) {
      fate = {v.indexed ? number_of_row.at(v.of_doc) : number_of_position[v.of_position],
              v.similarity};
      ++found.removed;
    }
    found.removals[d] = fate;
  }
  ReportPage page = report_page(options, found, false);
  page.method = "the bands of the index";
  page.keep = "indexed documents first, then the run's order";
  return page;
}

}  // namespace vorn::neardup
