/*
 * Builds a dedup run's report page and writes it, showing each wanted document's text by walking
 * the operands a second time. write_dedup_report copies the run's counts and names into the page,
 * opens the output and gives write_report_page a lookup from document index to walk position and
 * name. write_report_page either notes why texts cannot be read again or has read_texts match the
 * documents the walk emits by position, checking each by name, before rendering the page.
 */
#include "dedup_report.h"

#include <algorithm>
#include <unordered_map>

#include "documents.h"
#include "output.h"
#include "report.h"

namespace vorn::cli {

namespace {

void read_texts(const std::vector<std::string>& operands, const PipelineOptions& options,
                const TextPlaces& places, const Output& page_file, ReportPage& page) {
  // Keyed by walk position, so each emitted document needs one lookup to tell whether the page
  // wants it.
  std::unordered_map<std::size_t, std::pair<std::uint32_t, std::string>> at_position;
  for (const std::uint32_t d : page.wanted_texts()) {
    if (auto place = places(d)) at_position.emplace(place->position, std::pair{d, place->name});
  }
  SourceOptions source = options.source;
  // An input that is the report file itself is refused rather than read.
  source.output = &page_file;
  InputFailures quiet;  // the first pass reported what failed
  std::size_t position = 0;
  enumerate_documents(operands, source, quiet, [&](PendingDocument&& doc) {
    // The position advances for every emitted document, wanted or not, so it stays equal to the
    // first pass's count.
    const auto found = at_position.find(position++);
    if (found == at_position.end()) return;
    auto loaded = load_document(std::move(doc), source, quiet);
    // A document renamed or replaced since the first pass is not shown as
    // another's text.
    if (!loaded || loaded->name != found->second.second) return;
    page.show_text(found->second.first, loaded->text);
  });
}

}  // namespace

bool write_report_page(Output& out, ReportPage& page, const std::vector<std::string>& operands,
                       const PipelineOptions& options, const TextPlaces& places) {
  const bool from_stdin = std::find(operands.begin(), operands.end(), "-") != operands.end();
  if (options.source.fingerprints) {
    page.texts_note = "texts not shown: the inputs were fingerprints";
  } else if (from_stdin) {
    page.texts_note = "texts not shown: standard input cannot be read again";
  } else {
    read_texts(operands, options, places, out, page);
  }
  out.write(render_report(page));
  return finish_output(out, InputFailures{}, 1) == EXIT_OK;
}

bool write_dedup_report(const std::string& path, const DedupRun& run) {
  // The last argument is true unless verify is "estimate".
  ReportPage page = report_page(run.search, run.found, run.verify != "estimate");
  page.producer = "vorn-text " VORN_TEXT_VERSION;
  page.how_to_count = "--stats";
  page.inputs = run.operands;
  page.verify = run.verify;
  page.keep = run.keep;
  page.documents = run.documents;
  page.failed = run.failed;
  page.without_words = run.without_words;
  page.compared = run.names.size();
  // Captures `run` by reference; the page is used only within this call.
  page.name = [&](std::uint32_t d) { return std::string(run.names[d]); };
  Output out(path, true);
  if (!out.ok()) {
    print_error(out.error());
    return false;
  }
  return write_report_page(out, page, run.operands, run.options, [&](std::uint32_t d) {
    return std::optional<TextPlace>(TextPlace{run.positions[d], std::string(run.names[d])});
  });
}

}  // namespace vorn::cli
