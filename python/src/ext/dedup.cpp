// The near-duplicate engine under vorn_text.dedup: the same search, the same
// pairs, clusters and removals as the command-line tool, read out into numpy
// arrays indexed by the caller's rows.
#include "dedup.h"

#include <vorn/neardup.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "arrow.h"
#include "report.h"
#include "text_source.h"

namespace vorn_py {

namespace nb = nanobind;
namespace nd = vorn::neardup;

namespace {

// Moves the values into a heap vector that the capsule deletes when numpy frees the array, so the
// array views that storage for as long as it lives.
template <typename T>
nb::ndarray<nb::numpy, T, nb::ndim<1>, nb::c_contig> array_of(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  nb::capsule owner(owned, [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
  return nb::ndarray<nb::numpy, T, nb::ndim<1>, nb::c_contig>(owned->data(), {owned->size()},
                                                              owner);
}

// A signature whose every slot has all bits set marks a row without words; such rows count for
// numbering but never go into the collection.
bool without_words(const std::uint64_t* row) {
  for (std::size_t i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) {
    if (row[i] != ~std::uint64_t{0}) return false;
  }
  return true;
}

// Confirms pairs by the exact similarity of the texts' shingle sets. The
// texts are looked up under the GIL, then encoded and hashed without it.
std::vector<nd::DocPair> confirm_exactly(nb::handle texts, const std::vector<std::size_t>& rows,
                                         std::size_t jobs, double threshold,
                                         std::vector<nd::DocPair> pairs, bool keep_all) {
  // Called from search while the GIL is released, so it takes the GIL back to look up the texts;
  // needed[k] is a compared document, and rows maps it to the caller's row.
  const std::vector<std::uint32_t> needed = nd::documents_of(pairs);
  std::vector<TextRef> refs(needed.size());
  // Keeps each looked-up text alive while refs is read without the GIL.
  std::vector<nb::object> alive(needed.size());
  {
    nb::gil_scoped_acquire locked;
    for (std::size_t k = 0; k < needed.size(); ++k) {
      alive[k] = texts[nb::int_(rows[needed[k]])];
      if (!text_ref(alive[k].ptr(), refs[k])) {
        throw nb::type_error("texts must stay str or bytes during the call");
      }
    }
  }
  std::vector<std::optional<std::vector<std::uint64_t>>> sets(needed.size());
  // Each worker encodes into its own buffer; a text that cannot be encoded leaves its set without
  // a value.
  nd::parallel_for(needed.size(), jobs, [&](std::size_t k) {
    std::string buffer;
    Utf8 utf8;
    std::size_t bad = 0;
    if (!to_utf8(refs[k], buffer, utf8, bad)) return;
    sets[k] =
        nd::shingle_set(std::string_view(reinterpret_cast<const char*>(utf8.data), utf8.size));
  });
  {
    // The references are dropped with the GIL held, which reference counting needs.
    nb::gil_scoped_acquire locked;
    alive.clear();
  }
  return nd::score_exactly(std::move(pairs), needed, sets, threshold, keep_all, jobs);
}

}  // namespace

nb::ndarray<nb::numpy, std::uint64_t, nb::ndim<1>, nb::c_contig> uint64_array(
    std::vector<std::uint64_t>&& values) {
  return array_of(std::move(values));
}

// The collection, the count of every row numbered so far, and whether the single allowed search
// has begun.
struct DedupEngine::State {
  explicit State(nd::Banding banding) : collection(banding) {}
  nd::Collection collection;
  std::size_t rows = 0;  // every row added, with words or not
  bool searched = false;
};

// An exhaustive engine takes a default Banding and ignores bands and rows.
DedupEngine::DedupEngine(std::uint32_t bands, std::uint32_t rows, bool exhaustive)
    : state_(new State(exhaustive ? nd::Banding{} : nd::Banding{bands, rows})) {}

DedupEngine::~DedupEngine() { delete state_; }

void DedupEngine::limit_memory(std::size_t bytes, const std::string& temp_dir) {
  // Once rows have gone in, the budget can no longer change.
  if (state_->rows > 0) throw nb::value_error("the memory budget comes before the first rows");
  state_->collection.set_memory_budget(bytes, temp_dir);
}

void DedupEngine::add(SignaturesIn signatures) {
  if (state_->searched) throw nb::value_error("the collection was searched already");
  const std::size_t n = signatures.shape(0);
  const std::uint64_t* data = signatures.data();
  nb::gil_scoped_release unlocked;
  nd::Signature signature;
  // Rows are numbered across batches: after 5 rows, a batch of 3 gives rows 5, 6 and 7, whether or
  // not each takes part.
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t* row = data + i * VORN_TEXT_SIGNATURE_LEN;
    if (!without_words(row)) {  // as in the tool, they take no part
      std::copy_n(row, VORN_TEXT_SIGNATURE_LEN, signature.begin());
      state_->collection.put(state_->rows + i, signature);
    }
  }
  state_->rows += n;
}

std::vector<std::pair<std::size_t, int>> DedupEngine::add_arrow(
    nb::handle column, unsigned threads, std::vector<std::uint64_t>* text_hashes) {
  if (state_->searched) throw nb::value_error("the collection was searched already");
  std::vector<ArrowFailure> failures;  // numbered from this column's first row
  std::size_t seen = 0;                // failures already skipped
  // Failures are numbered from this column's first row; base turns them into collection rows.
  const std::size_t base = state_->rows;
  // The chunk's signature buffer is reused from chunk to chunk and read into
  // the collection in place, never handed to Python.
  read_arrow_strings(
      column, threads,
      [&](std::vector<std::uint64_t>& chunk, std::size_t n) {
        const std::uint64_t* sigs = chunk.data();
        nb::gil_scoped_release unlocked;
        nd::Signature signature;
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t row = state_->rows + i;
          // Assumes failures are listed in row order before the callback for their chunk runs; a
          // failed row is left zero, so without this skip it would go in as a signature.
          if (seen < failures.size() && base + failures[seen].row == row) {
            ++seen;
            continue;
          }
          const std::uint64_t* from = sigs + i * VORN_TEXT_SIGNATURE_LEN;
          if (without_words(from)) continue;
          std::copy_n(from, VORN_TEXT_SIGNATURE_LEN, signature.begin());
          state_->collection.put(row, signature);
        }
        // Advances after the chunk, so the next chunk's rows follow on.
        state_->rows += n;
      },
      failures, text_hashes);
  std::vector<std::pair<std::size_t, int>> out;
  out.reserve(failures.size());
  // Status 0 marks a null row.
  for (const auto& f : failures) out.emplace_back(base + f.row, static_cast<int>(f.status));
  return out;
}

// Runs the search once with the GIL released, then spreads the engine's per-document results over
// the caller's n rows.
nb::dict DedupEngine::search(const DedupRequest& request, nb::object texts) {
  if (state_->searched) throw nb::value_error("the collection was searched already");
  // Set before any check, so even a search that throws cannot be run again.
  state_->searched = true;
  const std::size_t n = state_->rows;
  nd::Collection& collection = state_->collection;
  nd::SearchOptions o;
  o.threshold = request.threshold;
  o.banding = collection.banding();
  o.reach = static_cast<nd::Reach>(request.reach);
  o.keep.kind = static_cast<nd::SurvivorRule::Kind>(request.keep);
  o.pairs = request.pairs;
  // The cluster of each row comes with the removals; member lists only
  // for a report.
  o.removals = true;
  // Counting every candidate costs a pass the removals do not need; with
  // the pairs listed the counts come for free.
  o.count = request.pairs;
  o.jobs = std::max<std::size_t>(1, request.threads);
  const bool exact = !texts.is_none();
  if (request.report) nd::prepare_report(o);
  // Values are given per caller row, rows without words included, and are narrowed below to the
  // compared documents.
  if (request.values && request.values->size() != n) {
    throw nb::value_error("the survivor values must have one value per row");
  }

  nd::SearchResult found;
  std::vector<std::size_t> rows;  // the caller's row of each compared document
  {
    nb::gil_scoped_release unlocked;
    collection.finish();
    // indices() gives the caller's row of each compared document, in document order.
    rows.assign(collection.indices().begin(), collection.indices().end());
    if (request.values) {
      // The values go with the rows that take part.
      std::vector<double> mine(rows.size());
      for (std::size_t d = 0; d < rows.size(); ++d) mine[d] = (*request.values)[rows[d]];
      collection.set_values(mine);
    }
    // Captures texts and rows by reference; it is only used inside this block, while both live.
    const nd::ExactCheck check = [&](std::vector<nd::DocPair> pairs, bool keep_all) {
      return confirm_exactly(texts, rows, o.jobs, o.threshold, std::move(pairs), keep_all);
    };
    // Without texts the search gets no exact check.
    found = nd::search(collection, o, exact ? &check : nullptr);
  }

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rows not compared keep -1 and NaN; cluster also stays -1 for a compared row that the search
  // leaves without a cluster (SIZE_MAX).
  std::vector<std::int64_t> cluster(n, -1), kept_for(n, -1);
  std::vector<double> similarity(n, nan);
  for (std::size_t d = 0; d < rows.size(); ++d) {
    if (found.cluster_of[d] != SIZE_MAX) {
      cluster[rows[d]] = static_cast<std::int64_t>(found.cluster_of[d]);
    }
    // kept is a document index, mapped back to the caller's row.
    kept_for[rows[d]] = static_cast<std::int64_t>(rows[found.removals[d].kept]);
    similarity[rows[d]] = found.removals[d].similarity;
  }
  std::vector<std::int64_t> a, b;
  std::vector<double> s;
  for (const auto& p : found.pairs) {
    // Only pairs at or above the threshold are returned.
    if (p.similarity < o.threshold) continue;
    a.push_back(static_cast<std::int64_t>(rows[p.first]));
    b.push_back(static_cast<std::int64_t>(rows[p.second]));
    s.push_back(p.similarity);
  }
  nb::dict out;
  out["cluster"] = array_of(std::move(cluster));
  out["kept_for"] = array_of(std::move(kept_for));
  out["similarity"] = array_of(std::move(similarity));
  out["pair_a"] = array_of(std::move(a));
  out["pair_b"] = array_of(std::move(b));
  out["pair_similarity"] = array_of(std::move(s));
  out["copies"] = found.copies;
  out["candidates"] = found.candidates;
  out["confirmed"] = found.confirmed;
  out["removed"] = found.removed;
  out["clusters"] = found.cluster_count;
  // The documents that took part, fewer than n when rows lacked words or failed.
  out["compared"] = rows.size();
  if (request.report) {
    nd::ReportPage page = nd::report_page(o, found, exact);
    page.how_to_count = "pairs=True";
    page.inputs = {"a collection of " + std::to_string(n) + " rows"};
    // The rule as dedup's keep= names it.
    constexpr const char* KEEP[] = {"first", "longest", "max", "min"};
    page.keep = KEEP[o.keep.kind];
    page.documents = n;
    // Counts every row that was not compared, failed Arrow rows among them.
    page.without_words = n - rows.size();
    page.compared = rows.size();
    // rows is moved into the draft after its last use here.
    out["report"] = nb::cast(ReportDraft(std::move(page), std::move(rows)));
  }
  return out;
}

}  // namespace vorn_py
