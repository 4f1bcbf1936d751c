/*
 * A ReportDraft holds a finished report page and ties its document numbers to their sources.
 * Numbers below indexed_.size() name indexed documents by id, and a number d at or above it is run
 * row rows_[d - indexed_.size()]. Callers first ask wanted() for the run rows whose texts the page
 * shows, then pass those texts to render(), which fills a copy of the page and renders it as HTML
 * with the GIL released.
 */
#include "report.h"

#include <map>

namespace vorn_py {

namespace nb = nanobind;
namespace nd = vorn::neardup;

ReportDraft::ReportDraft(nd::ReportPage page, std::vector<std::size_t> rows,
                         std::vector<std::string> indexed)
    : page_(std::move(page)), rows_(std::move(rows)), indexed_(std::move(indexed)) {
  for (const std::uint32_t d : page_.wanted_texts()) {
    if (d < indexed_.size()) page_.text_notes[d] = "the index keeps no texts";
  }
}

std::vector<std::size_t> ReportDraft::wanted() const {
  std::vector<std::size_t> out;
  for (const std::uint32_t d : page_.wanted_texts()) {
    // With two indexed ids and rows_ of {5, 9}, document 3 maps to rows_[1], which is row 9.
    if (d >= indexed_.size()) out.push_back(rows_[d - indexed_.size()]);
  }
  return out;
}

nb::bytes ReportDraft::render(const std::vector<std::pair<std::size_t, nb::bytes>>& texts,
                              const std::string& texts_note, const std::string& producer) const {
  std::map<std::size_t, std::uint32_t> document_of;
  for (const std::uint32_t d : page_.wanted_texts()) {
    if (d >= indexed_.size()) document_of.emplace(rows_[d - indexed_.size()], d);
  }
  nd::ReportPage page = page_;
  for (const auto& [row, text] : texts) {
    const auto found = document_of.find(row);
    if (found == document_of.end())
      throw nb::value_error("a text for a row the page does not show");
    page.show_text(found->second, std::string_view(text.c_str(), text.size()));
  }
  page.texts_note = texts_note;
  page.producer = producer;
  page.name = [this](std::uint32_t d) {
    return d < indexed_.size() ? indexed_[d] + " (indexed)"
                               : "row " + std::to_string(rows_[d - indexed_.size()]);
  };
  std::string html;
  {
    nb::gil_scoped_release unlocked;
    html = nd::render_report(page);
  }
  return nb::bytes(html.data(), html.size());
}

}  // namespace vorn_py
