#include "kept.h"

#include "documents.h"
#include "output.h"
#include "report.h"

namespace vorn::cli {

bool write_kept_records(const std::string& path, const std::vector<std::string>& operands,
                        const PipelineOptions& options, const std::vector<bool>& gone) {
  Output kept(path, true);
  if (!kept.ok()) {
    print_error(kept.error());
    return false;
  }
  SourceOptions source = options.source;
  source.output = &kept;  // never read back the file being written
  InputFailures again;    // the first pass reported what failed
  std::size_t position = 0;
  std::string buf;
  enumerate_documents(operands, source, again, [&](PendingDocument&& doc) {
    if (position >= gone.size() || !gone[position]) {
      buf += doc.json_line;
      buf += '\n';
      if (buf.size() > (1 << 16)) {
        kept.write(buf);
        buf.clear();
      }
    }
    ++position;
  });
  kept.write(buf);
  // What failed to be read was reported and counted by the first pass; here
  // only whether anything was read decides.
  return finish_output(kept, InputFailures{}, position) == EXIT_OK;
}

}  // namespace vorn::cli
