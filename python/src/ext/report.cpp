#include "report.h"

#include <map>

namespace vorn_py {

namespace nb = nanobind;
namespace nd = vorn::neardup;

ReportDraft::ReportDraft(nd::ReportPage page, std::vector<std::size_t> rows)
    : page_(std::move(page)), rows_(std::move(rows)) {}

std::vector<std::size_t> ReportDraft::wanted() const {
  std::vector<std::size_t> out;
  for (const std::uint32_t d : page_.wanted_texts()) out.push_back(rows_[d]);
  return out;
}

nb::bytes ReportDraft::render(const std::vector<std::pair<std::size_t, nb::bytes>>& texts,
                              const std::string& texts_note, const std::string& producer) const {
  std::map<std::size_t, std::uint32_t> document_of;
  for (const std::uint32_t d : page_.wanted_texts()) document_of.emplace(rows_[d], d);
  nd::ReportPage page = page_;
  for (const auto& [row, text] : texts) {
    const auto found = document_of.find(row);
    if (found == document_of.end())
      throw nb::value_error("a text for a row the page does not show");
    page.show_text(found->second, std::string_view(text.c_str(), text.size()));
  }
  page.texts_note = texts_note;
  page.producer = producer;
  page.name = [this](std::uint32_t d) { return "row " + std::to_string(rows_[d]); };
  std::string html;
  {
    nb::gil_scoped_release unlocked;
    html = nd::render_report(page);
  }
  return nb::bytes(html.data(), html.size());
}

}  // namespace vorn_py
