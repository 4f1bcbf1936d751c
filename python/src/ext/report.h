// The page of a vorn_text.dedup run (the engine's report page): kept from
// the search until the caller asks for it, then given the texts of the rows
// it shows.
#pragma once

#include <nanobind/nanobind.h>
#include <vorn/neardup.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vorn_py {

class ReportDraft {
 public:
  // `rows`: the caller's row of each compared document after the first
  // `indexed`, which are indexed documents named by their ids (an index's
  // page: kept, without a text).
  ReportDraft(vorn::neardup::ReportPage page, std::vector<std::size_t> rows,
              std::vector<std::string> indexed = {});
  // The rows whose texts the page shows, ascending.
  std::vector<std::size_t> wanted() const;
  // The whole page, with these texts ((row, UTF-8 bytes) for rows of
  // wanted(); any other row is an error) or, without them, `texts_note`
  // where each text would be.
  nanobind::bytes render(const std::vector<std::pair<std::size_t, nanobind::bytes>>& texts,
                         const std::string& texts_note, const std::string& producer) const;

 private:
  vorn::neardup::ReportPage page_;
  std::vector<std::size_t> rows_;
  std::vector<std::string> indexed_;
};

}  // namespace vorn_py
