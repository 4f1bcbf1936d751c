// vorn_text.dedup's way into the near-duplicate engine.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn_py {

using SignaturesIn = nanobind::ndarray<const std::uint64_t, nanobind::ndim<2>, nanobind::c_contig,
                                       nanobind::device::cpu>;

struct DedupRequest {
  double threshold = 0.8;
  int reach = 0;  // the engine's Reach: bands, linear, exhaustive
  int keep = 0;   // the engine's SurvivorRule::Kind
  std::optional<std::vector<double>> values;
  bool pairs = true;
  unsigned threads = 1;
  bool report = false;  // collect what the report page shows (report.h)
};

nanobind::ndarray<nanobind::numpy, std::uint64_t, nanobind::ndim<1>, nanobind::c_contig>
uint64_array(std::vector<std::uint64_t>&& values);

// A collection taking signatures batch by batch, so that a caller never
// holds more than one batch besides what the engine keeps (1 KiB a
// document); then searched once.
class DedupEngine {
 public:
  DedupEngine(std::uint32_t bands, std::uint32_t rows, bool exhaustive);
  ~DedupEngine();
  // Rows without words take no part; every row counts for numbering.
  void add(SignaturesIn signatures);
  // The rows of an Arrow string column (arrow.h), fingerprinted chunk by
  // chunk; rows that are null or refused take no part. Returns those rows
  // as (row, status), status 0 for a null. With `text_hashes`, also appends
  // a hash of each row's canonical text (read_arrow_strings).
  std::vector<std::pair<std::size_t, int>> add_arrow(
      nanobind::handle column, unsigned threads, std::vector<std::uint64_t>* text_hashes = nullptr);
  // Before the first add: past `bytes` the signatures and band keys go to
  // temporary files in `temp_dir` (the system's when empty), with the same
  // answers (vorn::neardup::Collection::set_memory_budget).
  void limit_memory(std::size_t bytes, const std::string& temp_dir);
  // With `texts` (a sequence of every row's text), candidates are confirmed
  // by the exact similarity of their shingle sets. Returns a dict of numpy
  // arrays indexed by row (cluster, kept_for, similarity), the confirmed
  // pairs (pair_a, pair_b, pair_similarity) and the run's counts; with
  // `report`, a ReportDraft of the run too.
  nanobind::dict search(const DedupRequest& request, nanobind::object texts);

 private:
  struct State;
  State* state_;
};

}  // namespace vorn_py
